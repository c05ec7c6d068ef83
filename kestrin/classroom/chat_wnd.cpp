/*
 * Runs the lesson's chat window: typed, pasted, captured and received content becomes bubbles,
 * stored records and outgoing messages. AddChatMessage is where these paths meet, with flags that
 * say whether to store and to send. HTTP replies, download results and capture results reach the
 * window as posted messages, and its handlers act on them. Heap records travel with those messages
 * and belong to the handler that takes them. The workers have to stop before the queue is drained
 * at WM_DESTROY, and the object deletes itself in OnFinalMessage.
 */
#include "classroom/chat_wnd.h"

#include <glog/logging.h>
#include <win32/ole.h>
#include <win32/shell.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>

#include "BiReporter.h"
#include "JsonRead.h"
#include "PictureInfo.h"
#include "SessionRecords.h"
#include "chat/CRichEditUIPlus.h"
#include "chat/RichEditHelper.h"
#include "classroom/ChatListItem.h"
#include "file_name.h"
#include "http-helper/HttpBusiness.h"
#include "path_util.h"
#include "string_util.h"
#include "whiteboard/ui_view_picture.h"
#include "zone/zone_wrapper_instance.h"

namespace {

constexpr const wchar_t* kPictureOpen = L"/c[\"";
constexpr const wchar_t* kPictureClose = L"\"]";

std::wstring PictureMarkup(const std::wstring& path) { return kPictureOpen + path + kPictureClose; }

// The path of a text that is one picture markup and nothing else; "" for
// any other text.
std::wstring WholePictureMarkup(const std::wstring& text) {
  const size_t open = std::wcslen(kPictureOpen);
  if (text.size() <= open + 2 || text.compare(0, open, kPictureOpen) != 0) return std::wstring();
  // The closing has to be the last two characters. In /c["a.png"], 11 long, it is found at 9, so
  // a.png is returned; with more text behind it the position no longer equals size - 2 and the
  // result is empty.
  const size_t close = text.find(kPictureClose, open);
  if (close != text.size() - 2) return std::wstring();
  return text.substr(open, close - open);
}

bool IsHttpUrl(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (scheme == "http" || scheme == "https") && url.compare(scheme.size(), 3, "://") == 0;
}

// A received file's name: one plain component that cannot end a picture
// markup early.
std::string ChatFileName(const std::string& url) {
  const std::string name = FileNameFromUrl(url);
  return name.find('"') == std::string::npos ? name : UrlDigest8(url);
}

// Posted records that found no window are the sender's to free.
template <class T>
void PostOrFree(HWND hwnd, UINT msg, WPARAM wparam, T* record) {
  if (!::IsWindow(hwnd) || !::PostMessageW(hwnd, msg, wparam, reinterpret_cast<LPARAM>(record))) delete record;
}

}  // namespace

// A quick test before parsing: true once the brace that opens the text is closed. {"a":{}} goes to
// depth 2, 1 and then 0 at its last character, while {"a":{} ends at depth 1 and is refused. What
// follows the closing brace is not looked at.
bool IsJsonObjectText(const std::string& text) {
  if (text.empty() || text[0] != '{') return false;
  int depth = 1;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return true;
  }
  return false;
}

ui_chat_wnd::ui_chat_wnd() {
  ScreenShotTool* tool = ScreenShotTool::GetInstance();
  tool->AddDelegate(this);
  if (tool->GetScreenShot()) tool->GetScreenShot()->SetMode(0);
  if (Kavmo::CTrack* track = Kavmo::CTrack::GetInstance())
    track->SetOrderInfo(g_course_info.course_id.c_str(), static_cast<unsigned int>(g_classroom_info.roomid));
  publisher_ = g_zone_wrapper.publisher;
}

ui_chat_wnd::~ui_chat_wnd() {
  ScreenShotTool::GetInstance()->RemoveDelegate(this);
  download_.StopAll();
  if (rich_recv_) rich_recv_->RemoveAll();
  if (viewer()) ::DestroyWindow(viewer_hwnd_);
  if (quick_talk()) ::DestroyWindow(quick_talk_hwnd_);
}

std::string ui_chat_wnd::PictureFolder() const {
  const std::string& course = g_course_info.course_id;
  // The id becomes a folder name, so one that PlainFileName would change is refused. Callers check
  // for the empty result, which means there is no folder to save to.
  if (course.empty() || PlainFileName(course) != course) return std::string();
  const std::string folder = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + course + "/";
  if (!DirectoryExists(folder)) CreateDirectories(folder);
  return folder;
}

void ui_chat_wnd::Report(const std::string& event, std::map<std::string, std::string> args) {
  args["cid"] = g_course_info.course_id;
  BiReporter::GetInstance().ReportWithArgs(event, args);
}

DuiLib::CControlUI* ui_chat_wnd::CreateControl(LPCTSTR name) {
  if (name && std::wcscmp(name, L"RichEditPlus") == 0) return new DuiLib::CRichEditUIPlus;
  return nullptr;
}

// The order matters: the controls are looked up first, since the input and history steps work
// through rich_send_ and rich_recv_ and do nothing while these are null. The two requests come
// last and are answered later through WM_HTTP_RESPONSE.
void ui_chat_wnd::InitWindow() {
  download_.Start(2);
  auto find = [this](const wchar_t* name) { return m_PaintManager.FindControl(name); };
  btn_min_ = find(L"btnMinSys");
  btn_max_ = find(L"btnMaxSys");
  btn_restore_ = find(L"btnRestoreSys");
  btn_close_sys_ = find(L"btnCloseSys");
  btn_close_ = find(L"btnClose");
  btn_send_ = find(L"btnSend");
  wnd_name_ = find(L"wnd_name");
  if (DuiLib::CControlUI* edit = find(L"richSend"))
    rich_send_ = static_cast<DuiLib::CRichEditUI*>(edit->GetInterface(L"RichEdit"));
  if (DuiLib::CControlUI* list = find(L"richRecv"))
    rich_recv_ = static_cast<DuiLib::CListUI*>(list->GetInterface(L"List"));
  screenshot_ = find(L"screenshot");
  quick_reply_ = find(L"quick_reply");
  if (rich_send_) rich_send_->SetEnabled(false);

  InstallInputCallback();
  if (rich_send_ && rich_send_->GetTextServices()) {
    IDropTarget* target = nullptr;
    if (rich_send_->GetTextServices()->TxGetDropTarget(reinterpret_cast<void**>(&target)) == S_OK && target) {
      // RegisterDragDrop takes a reference of its own, so the one from TxGetDropTarget is released
      // whether or not it succeeded. drop_registered_ keeps the outcome, so that OnClose revokes
      // only a registration that was made.
      drop_registered_ = RegisterDragDrop(m_hWnd, target) == S_OK;
      target->Release();
    }
  }
  LoadChatHistory();
  g_http_business.getAvatarAndName(g_classroom_info.uid, g_classroom_info.tid, m_hWnd);
  g_http_business.getQuickTalk(g_classroom_info.uid, g_classroom_info.tid, m_hWnd);
}

void ui_chat_wnd::InstallInputCallback() {
  if (!rich_send_ || !rich_send_->GetTextServices()) return;
  IImageOleCallback* callback = nullptr;
  if (CoCreateInstance(CLSID_ImageOle, nullptr, CLSCTX_INPROC_SERVER, IID_IImageOleCallback,
                       reinterpret_cast<void**>(&callback)) != S_OK ||
      !callback) {
    LOG(WARNING) << "chat input without picture handling: no image control";
    return;
  }
  callback->SetNotifyWindow(m_hWnd);
  callback->SetTextServices(rich_send_->GetTextServices());
  IRichEditOleCallback* ole_callback = nullptr;
  if (callback->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&ole_callback)) == S_OK) {
    LRESULT ok = 0;
    // The rich edit adds its own reference to the callback on EM_SETOLECALLBACK, so both local
    // references can be released afterwards.
    rich_send_->TxSendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(ole_callback), &ok);
    ole_callback->Release();
  }
  callback->Release();
}

bool ui_chat_wnd::IsInputFocused() const { return rich_send_ && m_PaintManager.GetFocus() == rich_send_; }

LRESULT ui_chat_wnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_LBUTTONDBLCLK:
      OpenPictureAt(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      break;
    case WM_KEYDOWN:
      if (IsInputFocused() && wparam == 'V' && lparam == 17) {
        PasteAsPlainText(rich_send_);
        return 1;
      }
      if (IsInputFocused() && wparam == VK_RETURN) {
        SendInput();
        return 1;
      }
      break;
    case WM_NOTIFY: {
      auto* notify = reinterpret_cast<IMAGEOLE_NOTIFY*>(lparam);
      if (notify && rich_send_ && notify->hdr.code == IMAGEOLE_NOTIFY_INSERT &&
          notify->hdr.idFrom == reinterpret_cast<UINT_PTR>(rich_send_->GetTextServices()) && notify->markup) {
        InsertMarkupIntoRichEdit(rich_send_, notify->markup);
        LRESULT ignored = 0;
        rich_send_->TxSendMessage(WM_VSCROLL, SB_BOTTOM, 0, &ignored);
        return 1;
      }
      break;
    }
    case WM_DESTROY:
      // No worker may post after the drain: its record would be lost with
      // the window.
      download_.StopAll();
      FreeQueuedRecords();
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wparam, lparam);
}

LRESULT ui_chat_wnd::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // Assumed handled from the start; the cases that the base class must also see set it back to
  // FALSE, and so does the end of the function for unknown messages and timers.
  handled = TRUE;
  switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
      PlaceQuickTalkWindow();
      handled = FALSE;
      return 0;
    case WM_SHOWWINDOW:
      // A window hidden again within the second loses its timer, so the phrase popup does not open
      // beside a hidden chat window.
      if (wparam) {
        ::SetTimer(m_hWnd, TIMER_QUICK_TALK_POPUP, 1000, nullptr);
      } else {
        ::KillTimer(m_hWnd, TIMER_QUICK_TALK_POPUP);
      }
      handled = FALSE;
      return 0;
    case WM_TIMER:
      if (wparam == TIMER_CHAT_SCROLL || wparam == TIMER_QUICK_TALK_POPUP || wparam == TIMER_CAPTURE_PASTE) {
        OnTimer(wparam);
        return 0;
      }
      break;
    case WM_HTTP_RESPONSE:
      OnHttpResponse(reinterpret_cast<HttpRequestResult*>(lparam));
      return 0;
    case WM_CHAT_DOWNLOAD_RESULT:
      OnDownloadResult(static_cast<int>(wparam), reinterpret_cast<DownloadResult*>(lparam));
      return 0;
    case WM_CHAT_PICTURE_URL:
      DownloadChatPicture(reinterpret_cast<char*>(lparam));
      return 0;
    case WM_CHAT_CAPTURE_DONE:
      // A wparam of 1 means the capture ended without a picture, so the button comes back at once.
      // After a success it stays disabled until TIMER_CAPTURE_PASTE fires 500 ms later and the
      // paste is made.
      if (wparam == 1) {
        if (screenshot_) screenshot_->SetEnabled(true);
      } else {
        ::SetTimer(m_hWnd, TIMER_CAPTURE_PASTE, 500, nullptr);
      }
      return 0;
    default:
      break;
  }
  handled = FALSE;
  return 0;
}

LRESULT ui_chat_wnd::OnClose(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  if (drop_registered_) RevokeDragDrop(m_hWnd);
  drop_registered_ = false;
  return WindowImplBase::OnClose(msg, wparam, lparam, handled);
}

LRESULT ui_chat_wnd::OnSysCommand(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const BOOL zoomed = ::IsZoomed(m_hWnd);
  const LRESULT result = WindowImplBase::OnSysCommand(msg, wparam, lparam, handled);
  // The buttons swap only when the base class really changed the state. A window that was zoomed
  // and no longer is shows the maximize button and hides the restore button.
  if (zoomed != ::IsZoomed(m_hWnd) && btn_max_ && btn_restore_) {
    btn_max_->SetVisible(zoomed != FALSE);
    btn_restore_->SetVisible(zoomed == FALSE);
  }
  return result;
}

// Records still queued for this window die with it otherwise.
void ui_chat_wnd::FreeQueuedRecords() {
  // Each message number carries its own record type, so each is drained with the matching delete;
  // the picture address is a char array and needs delete[]. The filter on one window and one
  // number leaves other messages in the queue.
  MSG queued;
  while (::PeekMessageW(&queued, m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE, PM_REMOVE))
    delete reinterpret_cast<HttpRequestResult*>(queued.lParam);
  while (::PeekMessageW(&queued, m_hWnd, WM_CHAT_DOWNLOAD_RESULT, WM_CHAT_DOWNLOAD_RESULT, PM_REMOVE))
    delete reinterpret_cast<DownloadResult*>(queued.lParam);
  while (::PeekMessageW(&queued, m_hWnd, WM_CHAT_PICTURE_URL, WM_CHAT_PICTURE_URL, PM_REMOVE))
    delete[] reinterpret_cast<char*>(queued.lParam);
}

void ui_chat_wnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // DuiLib calls this as the last step of a window's life, so the object has to come from new and
  // nothing may touch it after this line.
  delete this;
}

void ui_chat_wnd::OnTimer(UINT_PTR id) {
  if (id == TIMER_CHAT_SCROLL) {
    if (!rich_recv_) return;
    // The list is scrolled on six ticks, with scroll_ticks_ going from 0 to 6, and the seventh
    // tick stops the timer and resets the counter. At 100 ms a tick, a scroll range that still
    // grows during the first 600 ms is followed to its end.
    if (scroll_ticks_ > 5) {
      ::KillTimer(m_hWnd, TIMER_CHAT_SCROLL);
      scroll_ticks_ = 0;
      return;
    }
    const SIZE pos = rich_recv_->GetScrollPos();
    rich_recv_->SetScrollPos(SIZE{pos.cx, rich_recv_->GetScrollRange().cy});
    ++scroll_ticks_;
  } else if (id == TIMER_QUICK_TALK_POPUP) {
    ::KillTimer(m_hWnd, TIMER_QUICK_TALK_POPUP);
    if (!quick_talk()) return;
    // Set by LoadChatHistory when it found rows: the popup opens by itself only in a chat without
    // history.
    if (history_shown_) {
      quick_talk()->ShowWindow(false);
    } else {
      quick_talk()->ShowWindow(true, false);
      PlaceQuickTalkWindow();
    }
  } else if (id == TIMER_CAPTURE_PASTE) {
    ::KillTimer(m_hWnd, TIMER_CAPTURE_PASTE);
    if (screenshot_) screenshot_->SetEnabled(true);
    if (rich_send_) {
      rich_send_->SetText(L"");
      PasteAsPlainText(rich_send_);
    }
  }
}

void ui_chat_wnd::PlaceQuickTalkWindow() {
  if (!quick_talk() || !::IsWindowVisible(quick_talk_hwnd_)) return;
  RECT client{};
  ::GetClientRect(quick_talk_hwnd_, &client);
  // The point is in client coordinates and is turned into screen coordinates: with the client
  // origin at 100,200 it becomes 114,662, and the popup's top left corner goes to 119,502.
  POINT pt{14, 462};
  ::ClientToScreen(m_hWnd, &pt);
  ::MoveWindow(quick_talk_hwnd_, pt.x + 5, pt.y - 160, client.right - client.left, client.bottom - client.top, TRUE);
  if (DuiLib::CShadowUI* shadow = quick_talk_->m_PaintManager.GetShadow()) shadow->Update();
}

void ui_chat_wnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    DuiLib::CControlUI* sender = msg.pSender;
    if (!sender) return;
    if (sender == btn_min_) {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == btn_max_) {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (sender == btn_restore_) {
      SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (sender == btn_close_sys_) {
      ShowWindow(false);
    } else if (sender == btn_close_) {
      if (quick_talk()) quick_talk()->ShowWindow(false);
      if (viewer()) viewer()->ShowWithChildren(false);
      ShowWindow(false);
      Report("chat.close.click");
    } else if (sender == btn_send_) {
      SendInput();
    } else if (sender == screenshot_) {
      // Disabled for the whole capture, so that a second one cannot be started from this button
      // meanwhile. A capture that does not start enables it again right here.
      screenshot_->SetEnabled(false);
      if (ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot()) {
        if (!shot->Start(nullptr, 0)) screenshot_->SetEnabled(true);
      } else {
        screenshot_->SetEnabled(true);
      }
      Report("chat.screenshot.click");
    } else if (sender == quick_reply_) {
      if (!quick_talk()) return;
      if (::IsWindowVisible(quick_talk_hwnd_)) {
        quick_talk()->ShowWindow(false);
      } else {
        quick_talk()->ShowWindow(true, false);
        PlaceQuickTalkWindow();
        Report("chat.quick_message.click");
      }
    } else {
      OnPictureClick(sender);
    }
  } else if (msg.sType == L"menu_msg") {
    auto* item = reinterpret_cast<DuiLib::CControlUI*>(msg.lParam);
    const std::wstring name = item ? item->GetName().GetData() : L"";
    if (!rich_send_) return;
    if (name == L"Menu_Cut") {
      LRESULT ignored = 0;
      rich_send_->TxSendMessage(WM_CUT, 0, 0, &ignored);
    } else if (name == L"Menu_Paste") {
      PasteAsPlainText(rich_send_);
    }
  }
}

void ui_chat_wnd::OnPictureClick(DuiLib::CControlUI* sender) {
  const std::wstring path = sender->GetBkImage() ? sender->GetBkImage() : L"";
  LOG(INFO) << "点击图片放大按键：pic_path" << WideToUtf8(path);
  if (path.empty()) return;
  if (viewer()) {
    viewer_->LoadPicture(path);
    viewer_->ShowWithChildren(true);
    if (viewer_->surface) viewer_->surface->FitPicture();
    return;
  }
  auto* viewer = new ui_view_picture(path, 0);
  // Kept for the next picture: its close button hides it.
  viewer->hide_on_close = 1;
  HWND hwnd = viewer->Create(nullptr, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | WS_DLGFRAME | WS_SYSMENU,
                             0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  if (!hwnd) {
    delete viewer;
    return;
  }
  viewer_ = viewer;
  viewer_hwnd_ = hwnd;
  viewer_->CenterWindow();
  viewer_->ShowWindow(true, true);
}

void ui_chat_wnd::OpenPictureAt(POINT pt) {
  // Only pictures in the input field open this way; the bubbles in the list go through
  // OnPictureClick.
  if (!rich_send_ || m_PaintManager.FindControl(pt) != rich_send_) return;
  IImageOle* object = nullptr;
  if (!FindImageObjectAt(rich_send_->GetTextServices(), &object, pt.x, pt.y) || !object) return;
  BSTR path = nullptr;
  if (object->GetFilePath(&path) == S_OK && path && *path) ::ShellExecuteW(nullptr, L"open", path, nullptr, nullptr, SW_SHOWNORMAL);
  SysFreeString(path);
  object->Release();
}

void ui_chat_wnd::OnCaptureComplete(bool success, int, const char*, int) {
  if (success) {
    Report("chat.screenshot.send.click");
    PostMessageW(m_hWnd, WM_CHAT_CAPTURE_DONE, 0, 0);
    LOG(INFO) << "OnCaptureComplete success";
    OutputDebugStringA("success\r\n");
  } else {
    PostMessageW(m_hWnd, WM_CHAT_CAPTURE_DONE, 1, 0);
    Report("chat.screenshot.cancel.click");
    LOG(INFO) << "OnCaptureComplete file";
    OutputDebugStringA("failed\r\n");
  }
}

void ui_chat_wnd::OnDownloadProgress(int, int, int task_id, std::string url, std::string local_path) {
  // The wparam tells the kinds of result apart: 0 finished, 1 failed, 2 progress. OnDownloadResult
  // does nothing with a progress record except free it.
  PostOrFree(m_hWnd, WM_CHAT_DOWNLOAD_RESULT, 2, new DownloadResult{task_id, std::move(url), std::move(local_path)});
}

void ui_chat_wnd::OnDownloadFailed(int, const char* message, int task_id, std::string url, std::string local_path) {
  LOG(ERROR) << "dowload picture err, notify_error:" << task_id << ", err:" << (message ? message : "")
             << ", url=" << url << ", local=" << local_path;
  PostOrFree(m_hWnd, WM_CHAT_DOWNLOAD_RESULT, 1, new DownloadResult{task_id, std::move(url), std::move(local_path)});
}

void ui_chat_wnd::OnDownloadFinished(int task_id, std::string url, std::string local_path) {
  PostOrFree(m_hWnd, WM_CHAT_DOWNLOAD_RESULT, 0, new DownloadResult{task_id, std::move(url), std::move(local_path)});
  LOG(INFO) << "download success:" << task_id;
}

// ---- The message pipeline ---------------------------------------------------

void ui_chat_wnd::AddChatMessage(const std::wstring& text, bool from_teacher, bool store, bool send) {
  if (text.empty() || text == kPlaceholder) return;
  const std::wstring avatar = AnsiToWide(from_teacher ? teacher_avatar_file_ : student_avatar_file_);
  const int kind = from_teacher ? 1 : 0;
  const std::string role = from_teacher ? "tc" : "st";
  const std::string& course = g_course_info.course_id;
  std::wstring text_part;
  size_t i = 0;
  // Pictures become bubbles as they are met, while the text around them is gathered and added as
  // one bubble at the end. The input one/c["p.png"]two//three gives a picture bubble for p.png and
  // then the text onetwo/three. Storing and sending follow the same split, one record for each
  // part.
  while (i < text.size()) {
    // The doubled slash is tested first, so //c["x"] stays text and shows as /c["x"] instead of
    // opening a picture.
    if (text[i] == L'/' && i + 1 < text.size() && text[i + 1] == L'/') {
      text_part += L'/';
      i += 2;
      continue;
    }
    if (text.compare(i, 4, kPictureOpen) == 0) {
      const size_t close = text.find(kPictureClose, i + 4);
      if (close != std::wstring::npos && close > i + 4) {
        const std::wstring path = text.substr(i + 4, close - i - 4);
        // The markup is built again from the path, so the stored row is exactly one picture and
        // LoadChatHistory can recognise it with WholePictureMarkup.
        if (store) InsertChatRecord(ChatRecord{role, course, PictureMarkup(path)});
        if (rich_recv_) {
          const bool tip = !picture_tip_shown_;
          rich_recv_->Add(new DuiLib::ChatPicListItem(kind, path, avatar, tip));
          if (tip) picture_tip_shown_ = true;
        }
        if (send) {
          if (g_http_business.req_upload_picture(WideToAnsi(path), m_hWnd, 0)) {
            LOG(INFO) << "发送图片上传成功";
          } else {
            LOG(INFO) << "发送图片上传失败";
          }
        }
        i = close + 2;
        continue;
      }
    }
    // Any other "/c" is text, like every other character.
    text_part += text[i++];
  }
  if (!text_part.empty()) {
    if (store) InsertChatRecord(ChatRecord{role, course, text_part});
    if (rich_recv_) rich_recv_->Add(new DuiLib::ChatListItem(kind, text_part, avatar));
    if (send) {
      const std::string ansi = WideToAnsi(text_part);
      // At most kMaxMessageBytes - 1 bytes go out, which leaves room for a closing zero. The
      // bubble and the record are made before this test, so a longer text still shows in this
      // window.
      if (ansi.size() >= kMaxMessageBytes) {
        LOG(WARNING) << "chat text of " << ansi.size() << " bytes kept, not sent";
      } else if (publisher_) {
        publisher_->send_information(g_classroom_info.tid, 0, g_classroom_info.uid, 1, ansi);
      }
    }
  }
  ::SetTimer(m_hWnd, TIMER_CHAT_SCROLL, 100, nullptr);
}

void ui_chat_wnd::SendInput() {
  if (!rich_send_) return;
  std::wstring markup;
  RichEditToMarkup(rich_send_->GetTextServices(), markup);
  if (markup.empty()) return;
  rich_send_->SetText(L"");
  rich_send_->SetFocus();
  AddChatMessage(markup, false, true, true);
}

void ui_chat_wnd::ReceiveChatMessage(const Json::Value& message) {
  if (!message.isObject() || !message.isMember("msg") || message["msg"].isNull()) return;
  const Json::Value& msg = message["msg"];
  int type = 0;
  std::string text;
  if (!msg.isObject() || !json_read::Int(msg, "type", &type) || !json_read::Text(msg, "msg", &text)) {
    LOG(WARNING) << "chat message of a bad form ignored";
    return;
  }
  text = Utf8ToAnsi(text);
  if (type == 0) {
    // A peer's text is text: its slashes never start a picture.
    std::wstring wide = AnsiToWide(text);
    // AddChatMessage reads two slashes as one, which undoes the escaping, so the bubble and the
    // stored row hold the text as it came.
    EscapeSlashes(wide);
    AddChatMessage(wide, true, true, false);
    return;
  }
  if (text.size() >= kMaxMessageBytes) {
    LOG(WARNING) << "chat picture address of " << text.size() << " bytes dropped";
    return;
  }
  // The address travels in a zeroed array of fixed size; the length check above leaves room for
  // the terminator that the copy of size() + 1 bytes includes. After a successful post the array
  // belongs to DownloadChatPicture, or to FreeQueuedRecords if the window is destroyed first.
  auto* buffer = new char[kMaxMessageBytes]();
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  if (!::PostMessageW(m_hWnd, WM_CHAT_PICTURE_URL, 0, reinterpret_cast<LPARAM>(buffer))) delete[] buffer;
}

void ui_chat_wnd::DownloadChatPicture(char* buffer) {
  // The text is copied out before the array is freed, so the early returns below have nothing to
  // release. A null buffer becomes an empty address, which fails the http test.
  const std::string url = buffer ? buffer : "";
  delete[] buffer;
  if (!IsHttpUrl(url)) {
    LOG(WARNING) << "chat picture not over http: " << url;
    return;
  }
  const std::string folder = PictureFolder();
  if (folder.empty()) {
    LOG(WARNING) << "no picture folder for course " << g_course_info.course_id;
    return;
  }
  std::string local = folder + ChatFileName(url);
  if (local.find(".jpg") == std::string::npos) local += ".jpg";
  // The count includes this first download, and failures raise it in OnDownloadResult until it
  // reaches kPictureTries. A new message with the same address starts the count again.
  picture_tries_[url] = 1;
  download_.AddTask(this, 1, true, url, local);
}

// Owns the record and frees it at the end, whichever branch ran. The task id says what was
// fetched: 1 a chat picture, 2 the student's avatar, 3 the teacher's. A failed avatar is not
// fetched again, and the avatar file in use stays as it was.
void ui_chat_wnd::OnDownloadResult(int kind, DownloadResult* record) {
  if (!record) return;
  if (kind == 1 && record->task_id == 1) {
    // Each picture is fetched again a bounded number of times.
    int& tries = picture_tries_[record->url];
    if (tries < kPictureTries) {
      ++tries;
      const std::string folder = PictureFolder();
      if (!folder.empty()) download_.AddTask(this, 1, true, record->url, folder + ChatFileName(record->url));
    } else {
      LOG(ERROR) << "chat picture given up after " << tries << " downloads: " << record->url;
    }
  } else if (kind == 0 && record->task_id == 1) {
    // Only a picture becomes a picture bubble.
    PictureInfo info;
    if (GetPictureInfo(&info, record->local_path) && info.type != 0) {
      AddChatMessage(PictureMarkup(AnsiToWide(record->local_path)), true, true, false);
    } else {
      LOG(ERROR) << "chat picture is no picture: " << record->url;
      std::error_code ignored;
      std::filesystem::remove(record->local_path, ignored);
    }
  } else if (kind == 0 && (record->task_id == 2 || record->task_id == 3)) {
    AvatarDownloaded(record->task_id, record->local_path);
  }
  delete record;
}

void ui_chat_wnd::AvatarDownloaded(int task_id, const std::string& local_path) {
  std::string& file = task_id == 2 ? student_avatar_file_ : teacher_avatar_file_;
  const size_t dot = local_path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : local_path.substr(dot + 1);
  // Picture kinds go by the extension in any case.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "png" || ext == "bmp" || ext == "jpeg") {
    file = local_path;
    return;
  }
  PictureInfo info;
  if (!GetPictureInfo(&info, local_path)) return;
  // A file with none of the four extensions is judged by its content: /img/ab12 of type 3 is
  // renamed to /img/ab12.png. Type 0 clears the avatar, and a type outside 0 to 3 changes nothing.
  const char* suffix = info.type == 2 ? ".bmp" : info.type == 3 ? ".png" : info.type == 1 ? ".jpg" : nullptr;
  if (suffix) {
    const std::string renamed = local_path + suffix;
    std::error_code error;
    std::filesystem::rename(local_path, renamed, error);
    if (error) {
      LOG(ERROR) << "avatar not renamed: " << local_path << " " << error.message();
      return;
    }
    file = renamed;
  } else if (info.type == 0) {
    file.clear();
  }
}

void ui_chat_wnd::LoadChatHistory() {
  if (!rich_recv_) return;
  const std::string& course = g_course_info.course_id;
  if (!FindChatRecord(course)) return;
  FetchChatRecords(records_, course);
  if (!records_.empty()) history_shown_ = true;
  const std::string folder = PictureFolder();
  for (const ChatRecord& row : records_) {
    if (row.chat_content.empty()) continue;
    const bool from_teacher = row.role_type != "st";
    // A row is a picture only as one whole markup; a teacher's picture only
    // from the course's own folder, where this window saved it.
    std::wstring shown = row.chat_content;
    // A teacher's path that starts with the right folder could still climb out of it through /..,
    // so the test below looks for that as well as for the prefix.
    const std::wstring path = WholePictureMarkup(shown);
    const bool picture =
        !path.empty() && (!from_teacher || (!folder.empty() && WideToAnsi(path).rfind(folder, 0) == 0 &&
                                            WideToAnsi(path).find("/..") == std::string::npos));
    // Rows hold the text after double slashes were reduced, so it is escaped again before it
    // passes through the parser in AddChatMessage. Without this a stored a//b would show as a/b.
    if (!picture) EscapeSlashes(shown);
    // Neither stored nor sent: the rows are already in the store, and sending them would repeat
    // the old conversation.
    AddChatMessage(shown, from_teacher, false, false);
  }
}

void ui_chat_wnd::OnQuickTalkSelected(int index) {
  if (!quick_talk()) return;
  // The index counts from 1 and the array from 0: index 3 takes texts[2] and is reported as pos 2.
  if (index >= 1 && index <= 5 && rich_send_) rich_send_->SetText(quick_texts_.texts[index - 1].c_str());
  Report("chat.quick_message.send", {{"pos", std::to_string(index - 1)}});
  quick_talk()->ShowWindow(false);
  SendInput();
}

void ui_chat_wnd::OnHttpResponse(HttpRequestResult* result) {
  if (!result) {
    LOG(WARNING) << "why get here???";
    return;
  }
  std::unique_ptr<HttpRequestResult> owned(result);
  if (!IsJsonObjectText(result->body)) return;
  LOG(INFO) << "http Rsp :" << result->body;
  Json::Value reply;
  const bool parsed = json_read::Parse(result->body, &reply) && reply.isObject();
  switch (result->request_id) {
    case RSP_FLAG_UPLOAD_LOCAL_PICTURE: {
      std::string message, url;
      bool success = false;
      // The conditions run from left to right, so a reply that did not parse to an object is never
      // indexed. read is true only when all three fields could be read.
      const bool read = parsed && json_read::Text(reply, "msg", &message) && json_read::Bool(reply, "success", &success) &&
                        json_read::Text(reply["data"], "url", &url);
      if (read) LOG(INFO) << "upload local picture:" << Utf8ToAnsi(message);
      if (read && success && !url.empty()) {
        LOG(INFO) << "图片上传成功返回url：" << url;
        // The second half of sending a picture: AddChatMessage started the upload, and the address
        // the server returned now goes out, with 1 in the place where a text carries 0.
        if (publisher_) publisher_->send_information(g_classroom_info.tid, 1, g_classroom_info.uid, 1, url);
      } else {
        LOG(INFO) << "图片上传失败";
      }
      break;
    }
    case RSP_FLAG_GET_STUAVATAR: {
      if (!parsed) break;
      std::string message;
      if (json_read::Has(reply, "msg") && json_read::Has(reply, "success") && !json_read::Text(reply, "msg", &message)) {
        LOG(WARNING) << "RSP_FLAG_GET_STUAVATAR: bad msg";
        break;
      }
      const Json::Value& data = reply["data"];
      const char* keys[] = {"student_avatar", "student_name", "teacher_avatar", "teacher_name"};
      std::string* targets[] = {&student_avatar_url_, &student_name_, &teacher_avatar_url_, &teacher_name_};
      std::string values[4];
      bool good = data.isNull() || data.isObject();
      // All four values are read into a local array first, so one bad field leaves the members as
      // they were. The second loop then copies only the keys that are present, and a missing one
      // keeps its earlier value.
      for (int k = 0; good && k < 4; ++k) good = json_read::Text(data, keys[k], &values[k]);
      if (!good) {
        LOG(WARNING) << "RSP_FLAG_GET_STUAVATAR: bad data";
        break;
      }
      for (int k = 0; k < 4; ++k)
        if (json_read::Has(data, keys[k])) *targets[k] = values[k];
      if (wnd_name_)
        wnd_name_->SetText(teacher_name_.empty() ? L"Zorbel老师" : AnsiToWide(Utf8ToAnsi(teacher_name_)).c_str());
      const std::string folder = PictureFolder();
      if (!folder.empty()) {
        if (!student_avatar_url_.empty())
          download_.AddTask(this, 2, true, student_avatar_url_, folder + ChatFileName(student_avatar_url_));
        if (!teacher_avatar_url_.empty())
          download_.AddTask(this, 3, true, teacher_avatar_url_, folder + ChatFileName(teacher_avatar_url_));
      }
      LOG(INFO) << "RSP_FLAG_GET_STUAVATAR:" << Utf8ToAnsi(message);
      break;
    }
    case RSP_FLAG_GET_QUICK_TALK: {
      bool success = false;
      if (!parsed || !json_read::Bool(reply, "success", &success) || !success) break;
      // Indexing a value that is neither an object nor null is an error in jsoncpp, so other kinds
      // are replaced by the shared null value, which the array test then refuses.
      const Json::Value& list = reply["data"].isObject() ? reply["data"]["student"] : Json::Value::nullSingleton();
      if (!list.isArray()) {
        LOG(WARNING) << "quick talk without phrases";
        break;
      }
      QuickTalkTexts texts;
      // At most five phrases are taken. One that cannot be read leaves its slot empty and the
      // later ones keep their places: a list of a phrase, an unreadable entry and a phrase fills
      // slots 0 and 2.
      for (Json::ArrayIndex k = 0; k < 5 && k < list.size(); ++k) {
        std::string phrase;
        if (json_read::AsText(list[k], &phrase)) texts.texts[k] = Utf8ToWide(phrase);
      }
      if (quick_talk()) ::DestroyWindow(quick_talk_hwnd_);
      // Kept here as well, since OnQuickTalkSelected receives only a position and takes the text
      // from this copy.
      quick_texts_ = texts;
      quick_talk_ = new quick_talk_wnd(texts, this);
      quick_talk_hwnd_ = quick_talk_->Create(m_hWnd, L"", WS_POPUP | WS_BORDER | WS_SYSMENU, 0, CW_USEDEFAULT,
                                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
      if (!quick_talk_hwnd_) {
        delete quick_talk_;
        quick_talk_ = nullptr;
        break;
      }
      LOG(INFO) << "quick_talk_wnd create success";
      break;
    }
    default:
      break;
  }
}
