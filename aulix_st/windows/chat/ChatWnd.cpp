/*
 * Runs the chat window: it sends typed text, pictures and quick phrases, and lists what both sides
 * wrote. Outgoing and incoming content meet in AddMessage, which splits markup into picture and
 * text bubbles and, for own messages, also uploads or sends them. Results of captures, uploads and
 * downloads are packed into UIMessage records, posted to the window and acted on in OnUIMessage.
 * Timers handle scrolling to the newest bubble and pasting a finished screenshot. The object
 * deletes itself after its window's final message.
 */
#include "windows/chat/ChatWnd.h"

#include <ImageOle.h>
#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <cwctype>

#include "BiReporter.h"
#include "common/chat/CRichEditUIPlus.h"
#include "common/chat/RichEditHelper.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "windows/PictureViewerWnd.h"
#include "windows/chat/ChatListItemNew.h"

using namespace DuiLib;

namespace {

// The send button treats this text in the box as if the box were empty.
constexpr const wchar_t kPlaceholder[] = L"请输入信息";
// AddMessage drops a message that is exactly this text, whichever side it comes from.
constexpr const wchar_t kIgnoredText[] = L"你遇到了什么问题？";
constexpr const wchar_t kSendFailed[] = L"发送失败";

bool IsHttpAddress(const std::string& url) {
  std::string head = url.substr(0, 8);
  for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// The high bit of the key state means "down" and makes the SHORT negative. GetKeyState gives the
// state as of the message being handled, so a late release of Ctrl does not change the answer.
bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

// The zone object's class and its type information belong to the main
// program; the library only reads the member, so the sanitizer's check of
// the object's dynamic type (which needs that information) is left out.
__attribute__((no_sanitize("vptr"))) MessagePubliser* PublisherOf(ZoneWrapper* zone) {
  return zone ? zone->publisher : nullptr;
}

}  // namespace

// Registers for screenshot results; the destructor must take the registration back, as the tool is
// a shared instance that outlives this window.
ChatWnd::ChatWnd(ZoneWrapper* zone) : publisher_(PublisherOf(zone)), chat_data_(new ChatData) {
  chat_data_->delegate = this;
  ScreenShotTool* tool = ScreenShotTool::GetInstance();
  tool->AddDelegate(this);
  if (tool->GetScreenShot()) tool->GetScreenShot()->SetMode(0);
}

ChatWnd::~ChatWnd() {
  ScreenShotTool::GetInstance()->RemoveDelegate(this);
  // No answer reaches this object once its data has left the broadcasters.
  chat_data_.reset();
  if (recv_) recv_->RemoveAll();
}

// The layout names a control class the builder does not know itself, and this supplies it.
CControlUI* ChatWnd::CreateControl(LPCTSTR name) {
  if (name && std::wstring(name) == L"RichEditPlus") return new CRichEditUIPlus;
  return nullptr;
}

void ChatWnd::InitWindow() {
  btn_send_ = m_PaintManager.FindControl(L"btnSend");
  CControlUI* send = m_PaintManager.FindControl(L"richSend");
  send_ = send ? static_cast<CRichEditUI*>(send->GetInterface(L"RichEdit")) : nullptr;
  CControlUI* recv = m_PaintManager.FindControl(L"richRecv");
  recv_ = recv ? static_cast<CListUI*>(recv->GetInterface(L"List")) : nullptr;
  screenshot_ = m_PaintManager.FindControl(L"screenshot");
  quick_reply_ = m_PaintManager.FindControl(L"quick_reply");
  ITextServices* services = send_ ? send_->GetTextServices() : nullptr;
  if (services) {
    LRESULT ignored = 0;
    // A rich edit control reports changes only when its event mask asks for them; the send
    // button's state in Notify depends on these reports.
    send_->TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE, &ignored);
    // Pasted and dropped pictures come back from the image object server
    // as markup (WM_NOTIFY); without the server the box takes text only.
    IImageOleCallback* callback = nullptr;
    if (CoCreateInstance(CLSID_ImageOle, nullptr, CLSCTX_INPROC_SERVER, IID_IImageOleCallback,
                         reinterpret_cast<void**>(&callback)) == S_OK &&
        callback) {
      callback->SetNotifyWindow(m_hWnd);
      callback->SetTextServices(services);
      IRichEditOleCallback* ole = nullptr;
      if (callback->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void**>(&ole)) == S_OK && ole) {
        send_->TxSendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(ole), &ignored);
        // The control holds its own reference to the callback after EM_SETOLECALLBACK, so the
        // local one is given back here.
        ole->Release();
      }
      callback->Release();
    } else {
      LOG(WARNING) << "chat: no image object server, the send box takes text only";
    }
    IDropTarget* target = nullptr;
    if (services->TxGetDropTarget(reinterpret_cast<void**>(&target)) == S_OK && target) {
      // The result is remembered so that WM_DESTROY revokes only a registration that succeeded.
      // OLE keeps its own reference to the target, which is why the local one can be released
      // next.
      drop_registered_ = RegisterDragDrop(m_hWnd, target) == S_OK;
      target->Release();
    }
  }
  if (btn_send_) btn_send_->SetEnabled(false);
}

void ChatWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    if (HttpHandler1V1Impl* api = chat_data_->api) {
      api->GetQuickTalk(room.uid, room.tid);
      api->GetAvatarAndName(room.uid, room.tid);
    }
    return;
  }
  if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && send_ && msg.pSender == send_) {
    const std::wstring text = send_->GetText().GetData();
    if (btn_send_) btn_send_->SetEnabled(!text.empty() && text != kPlaceholder);
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  if (msg.pSender == btn_send_) {
    Send();
    btn_send_->SetEnabled(false);
  } else if (msg.pSender == screenshot_) {
    // The button stays disabled while a capture runs, so a second one cannot be started.
    // OnUIMessage enables it again when the capture ends, and the line below does so at once if it
    // never began.
    screenshot_->SetEnabled(false);
    ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
    if (!shot || !shot->Start(nullptr, 0)) screenshot_->SetEnabled(true);
  } else if (msg.pSender == quick_reply_) {
    ToggleQuickTalk();
  } else if (send_ && msg.pSender == send_) {
    return;
  } else {
    // Any other clicked control counts as a picture if it has a background image, whose name is
    // then taken as the file path. Controls without one do nothing.
    const std::wstring path = msg.pSender->GetBkImage();
    LOG(INFO) << "点击图片放大按键：pic_path" << ::WideToUtf8(path);
    if (!path.empty()) OpenPicture(path);
  }
}

void ChatWnd::Send() {
  if (!send_) return;
  std::wstring text;
  if (send_->GetTextServices()) {
    // Both branches must yield markup, because AddMessage reads "//" as one slash and "/c[" as the
    // start of a picture. Plain text is therefore escaped before it goes there.
    RichEditToMarkup(send_->GetTextServices(), text);
  } else {
    text = send_->GetText().GetData();
    EscapeSlashes(text);
  }
  if (text.empty()) return;
  send_->SetText(L"");
  send_->SetFocus();
  AddMessage(text, 1, true);
}

// Walks the text once, adding a picture bubble for each accepted /c["path"] and gathering
// everything else into one text bubble added at the end. For example, a//b/c["p.jpg"]c, when sent,
// shows the picture p.jpg first and then the text a/bc. A picture mark that is unclosed, empty or
// refused falls through and stays in the text as it was written.
void ChatWnd::AddMessage(const std::wstring& text, int role, bool send) {
  if (text.empty() || text == kIgnoredText) return;
  std::wstring plain;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == L'/' && i + 1 < text.size() && text[i + 1] == L'/') {
      plain += L'/';
      i += 2;
      continue;
    }
    if (text.compare(i, 4, L"/c[\"") == 0) {
      const size_t close = text.find(L"\"]", i + 4);
      const std::wstring path = close == std::wstring::npos ? std::wstring() : text.substr(i + 4, close - i - 4);
      // A received text only shows pictures the lesson's chat downloaded:
      // the teacher's text never makes the client open a file of its choice.
      if (!path.empty() && (send || InChatFolder(path))) {
        AddPictureBubble(path, role);
        // A non-zero result means the upload did not start, and the failure note appears at once.
        // Failures that come later arrive through OnChatImageUploadFailed.
        if (send && chat_data_->UploadFile(::WideToAnsi(path)) != 0) AddTextBubble(kSendFailed, -1);
        i = close + 2;
        continue;
      }
    }
    plain += text[i++];
  }
  if (!plain.empty()) {
    AddTextBubble(plain, role);
    if (send) SendText(plain);
  }
  if (recv_ && m_hWnd) {
    // The scrolling waits for the timer, because the new bubbles count in the list's scroll range
    // only once it has been laid out again.
    SetTimer(m_hWnd, kScrollTimer, 100, nullptr);
    scroll_timer_on_ = true;
  }
}

void ChatWnd::SendText(const std::wstring& text) {
  const std::string ansi = ::WideToAnsi(text);
  // The limit counts bytes in the system code page, not characters, and a text of exactly
  // kMaxSendBytes is already refused. The bubble is in the list by then, so a failure adds a
  // system note below it.
  if (ansi.size() >= kMaxSendBytes || !publisher_) {
    LOG(WARNING) << "chat: text of " << ansi.size() << " bytes not sent";
    AddTextBubble(kSendFailed, -1);
    return;
  }
  BiReporter::GetInstance()->Report("v2_chat_send_text_success");
  publisher_->send_information(room.tid, 0, room.uid, 1, ansi);
}

// Roles are 0 for the teacher, 1 for the student, 2 for a parent and -1 for system notes; any
// other role adds nothing. The names are UTF-8, as the bubble's constructor expects. The list owns
// the bubble once it is added.
void ChatWnd::AddTextBubble(const std::wstring& text, int role) {
  if (!recv_) return;
  CControlUI* bubble = nullptr;
  switch (role) {
    case 0:
      bubble = new ChatListItemNew(false, text, chat_data_->GetTeacherName());
      break;
    case 1:
      bubble = new ChatListItemNew(true, text, "我");
      break;
    case 2:
      bubble = new ChatListItemNew(false, text, "家长");
      break;
    case -1:
      bubble = new ChatListItemNew(false, text, "系统提示");
      break;
    default:
      return;
  }
  recv_->Add(bubble);
}

void ChatWnd::AddPictureBubble(const std::wstring& path, int role) {
  if (!recv_) return;
  if (role == 0) {
    recv_->Add(new ChatPicListItem(true, path, ::Utf8ToWide(chat_data_->GetTeacherName()), true));
  } else {
    recv_->Add(new ChatPicListItem(false, path, L"我", false));
  }
}

std::string ChatWnd::ChatFolder() const {
  return NormalizePath(::WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + FileNameFromUrl(room.course_id);
}

// The folder is compared with its closing slash, so for folder 42 a file in 421 does not match.
// What remains must be a single plain name: "a.jpg" passes, while "sub/a.jpg", ".." and an empty
// rest are refused.
bool ChatWnd::InChatFolder(const std::wstring& path) const {
  const std::string file = NormalizePath(::WideToAnsi(path));
  const std::string folder = ChatFolder() + "/";
  if (file.compare(0, folder.size(), folder) != 0) return false;
  const std::string name = file.substr(folder.size());
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Type 0 carries the text itself in the system code page; any other type carries a picture's
// address. A picture gets no bubble here: it is downloaded first and returns through
// OnChatImageDownloaded.
void ChatWnd::OnRecvMessage(int type, int role, std::string msg) {
  const std::wstring sound = ::Utf8ToWide(GetExeDirectory() + "/sound/message.wav");
  PlaySoundW(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
  if (type == 0) {
    AddMessage(::AnsiToWide(msg), role, false);
    return;
  }
  if (!IsHttpAddress(msg)) {
    LOG(WARNING) << "chat: picture address refused: " << msg.substr(0, 200);
    return;
  }
  std::string name = FileNameFromUrl(msg);
  // The test is case-sensitive and looks anywhere in the name: "a.jpg" stays, "a.png" becomes
  // "a.png.jpg" and "a.JPG" becomes "a.JPG.jpg".
  if (name.find(".jpg") == std::string::npos) name += ".jpg";
  const std::string folder = ChatFolder();
  if (!CreateDirectories(folder)) {
    LOG(WARNING) << "chat: cannot make " << folder;
    return;
  }
  // The target must lie directly in ChatFolder, because AddMessage later shows a received picture
  // only if InChatFolder accepts its path.
  chat_data_->DownloadFile(role, msg, folder + "/" + name);
}

// The record belongs to the message queue from here on. OnUIMessage deletes it after use, and
// OnFinalMessage frees those still waiting when the window goes.
void ChatWnd::Post(UIMessage* message) {
  message->receiver = this;
  PostUIMessage(m_hWnd, message);
}

void ChatWnd::OnCaptureComplete(bool success, int, const char*, int) {
  auto* message = new UIMessage;
  message->name = "CaptureComplete";
  message->params["success"] = success;
  Post(message);
}

void ChatWnd::OnChatImageDownloaded(const std::string& path, int role) {
  auto* message = new UIMessage;
  message->name = "ChatImageDownload";
  message->params["file_path"] = path;
  message->params["role"] = role;
  Post(message);
}

void ChatWnd::OnChatImageUploaded(const std::string& url) {
  auto* message = new UIMessage;
  message->name = "UploadChatImage";
  message->params["url"] = url;
  Post(message);
}

void ChatWnd::OnChatImageUploadFailed() {
  auto* message = new UIMessage;
  message->name = "UploadChatImageFailed";
  Post(message);
}

void ChatWnd::OnUIMessage(UIMessage* message) {
  const Json::Value& p = message->params;
  if (message->name == "CaptureComplete") {
    // The screenshot is fetched from the clipboard half a second later by the paste timer. The
    // button is enabled again whether or not the capture succeeded.
    if (p["success"].asBool()) SetTimer(m_hWnd, kPasteTimer, 500, nullptr);
    if (screenshot_) screenshot_->SetEnabled(true);
  } else if (message->name == "ChatImageDownload") {
    // The path is wrapped in the picture markup so that a download takes the same way through
    // AddMessage, folder check included, as any received text.
    AddMessage(L"/c[\"" + ::AnsiToWide(p["file_path"].asString()) + L"\"]", p["role"].asInt(), false);
  } else if (message->name == "UploadChatImage") {
    BiReporter::GetInstance()->Report("v2_chat_send_picture_success");
    if (publisher_) publisher_->send_information(room.tid, 1, room.uid, 1, p["url"].asString());
  } else if (message->name == "UploadChatImageFailed") {
    AddTextBubble(kSendFailed, -1);
    SetTimer(m_hWnd, kScrollTimer, 100, nullptr);
    scroll_timer_on_ = true;
  }
  delete message;
}

// Goes to the bottom on several ticks rather than once, since the range can still grow as bubbles
// are laid out. After kScrollTicks moves the next tick stops the timer and clears the count for
// the next message. The horizontal position is kept.
void ChatWnd::OnScrollTick() {
  if (!recv_ || scroll_count_ >= kScrollTicks) {
    KillTimer(m_hWnd, kScrollTimer);
    scroll_timer_on_ = false;
    scroll_count_ = 0;
    return;
  }
  const SIZE pos = recv_->GetScrollPos(), range = recv_->GetScrollRange();
  recv_->SetScrollPos(SIZE{pos.cx, range.cy});
  ++scroll_count_;
}

void ChatWnd::OnQuickTalk(int index) {
  const std::vector<std::string> phrases = chat_data_->GetQuickTalks();
  // The popup only shows the phrases there are; anything else is ignored.
  if (phrases.empty() || index < 1 || size_t(index) > phrases.size() || !send_) return;
  // The index counts from 1, so 1 picks the first phrase. The phrase replaces whatever was typed
  // and is sent at once.
  send_->SetText(::Utf8ToWide(phrases[size_t(index) - 1]).c_str());
  if (IsWindow(quick_talk_hwnd_)) quick_talk_->ShowWindow(false);
  Send();
}

void ChatWnd::OnQuickTalkHidden() {
  // The press that activates this window hides the popup before its
  // click: within the press here, or on X before it with the pointer
  // already on the button.
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(m_hWnd, &at);
  RECT button = quick_reply_ ? quick_reply_->GetPos() : RECT{};
  closed_by_press_ = pressing_ || PtInRect(&button, at);
}

LRESULT ChatWnd::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONUP) return WindowImplBase::HandleMessage(msg, wparam, lparam);
  // pressing_ is true only while the base class handles the button press. If the popup hides in
  // that time, OnQuickTalkHidden sets closed_by_press_, and the click that follows on release
  // finds it in ToggleQuickTalk. The flag is dropped after the release so that it cannot affect a
  // later click.
  pressing_ = msg == WM_LBUTTONDOWN;
  const LRESULT result = WindowImplBase::HandleMessage(msg, wparam, lparam);
  pressing_ = false;
  // The click, if any, has come with the release.
  if (msg == WM_LBUTTONUP) closed_by_press_ = false;
  return result;
}

void ChatWnd::ToggleQuickTalk() {
  // The handle is checked because the popup deletes itself with its window, which can leave
  // quick_talk_ pointing at a dead object.
  if (!quick_talk_ || !IsWindow(quick_talk_hwnd_)) {
    quick_talk_ = new QuickTalkWnd(chat_data_->GetQuickTalks(), this);
    quick_talk_hwnd_ = quick_talk_->Create(m_hWnd, L"", WS_POPUPWINDOW, 0);
    if (!quick_talk_hwnd_) {
      quick_talk_ = nullptr;
      return;
    }
  }
  // A press on the button may already have hidden the popup by the time its click arrives. Without
  // closed_by_press_ that click would open it again, and the button could never close it.
  if (IsWindowVisible(quick_talk_hwnd_) || closed_by_press_) {
    quick_talk_->ShowWindow(false);
    closed_by_press_ = false;
    return;
  }
  quick_talk_->ShowWindow(true);
  PlaceQuickTalk();
}

void ChatWnd::PlaceQuickTalk() {
  if (!IsWindow(quick_talk_hwnd_)) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT r{};
  GetWindowRect(quick_talk_hwnd_, &r);
  // Placed by the mouse pointer, not the button, with its size unchanged: a pointer at (400, 500)
  // puts the corner at (405, 340).
  MoveWindow(quick_talk_hwnd_, cursor.x + 5, cursor.y - 160, r.right - r.left, r.bottom - r.top, TRUE);
}

void ChatWnd::OpenPicture(const std::wstring& path) {
  // One viewer serves all pictures. Its handle is checked before the pointer is used, since the
  // window may have gone in the meantime.
  if (viewer_ && IsWindow(viewer_hwnd_)) {
    viewer_->SetPicture(path);
    viewer_->ShowViewer(SW_SHOWNORMAL);
    if (viewer_->displayer()) viewer_->displayer()->FitToWindow();
    return;
  }
  viewer_ = new PictureViewerWnd(path, 0);
  // Created without an owner, so Windows does not destroy it along with the chat; WM_DESTROY does
  // that explicitly.
  viewer_hwnd_ = viewer_->Create(nullptr, L"", WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  if (!viewer_hwnd_) {
    viewer_ = nullptr;
    return;
  }
  viewer_->hide_on_close = true;
  viewer_->CenterWindow();
  viewer_->ShowViewer(SW_SHOWNORMAL);
}

void ChatWnd::InsertMarkup(const std::wstring& markup) {
  if (!send_) return;
  InsertMarkupIntoRichEdit(send_, markup);
  LRESULT ignored = 0;
  // Scrolls to the end so that the inserted content is in view.
  send_->TxSendMessage(WM_VSCROLL, SB_BOTTOM, 0, &ignored);
}

// WM_KEYDOWN sends through here, and WM_CHAR repeats the same test to swallow the character that
// follows. Send puts the focus back on the box, so the second test still holds. Change both
// together.
LRESULT ChatWnd::ResponseDefaultKeyEvent(WPARAM wparam) {
  // Return in the send box sends; Escape does not close the chat.
  if (wparam == VK_RETURN && send_ && send_->IsFocused() && !CtrlDown()) {
    Send();
    if (btn_send_) btn_send_->SetEnabled(false);
    return TRUE;
  }
  return FALSE;
}

LRESULT ChatWnd::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  handled = FALSE;
  switch (msg) {
    case WM_UI_MESSAGE:
      DispatchUIMessage(reinterpret_cast<UIMessage*>(wparam));
      handled = TRUE;
      return 0;
    case WM_TIMER:
      if (wparam == kScrollTimer) {
        OnScrollTick();
        handled = TRUE;
      } else if (wparam == kPasteTimer) {
        // Windows timers repeat until killed, and the paste must happen once. The box is cleared
        // first, so the screenshot replaces any unsent text.
        KillTimer(m_hWnd, kPasteTimer);
        if (send_) {
          send_->SetText(L"");
          REPASTESPECIAL special{0, 0};
          LRESULT ignored = 0;
          send_->TxSendMessage(EM_PASTESPECIAL, CF_BITMAP, reinterpret_cast<LPARAM>(&special), &ignored);
        }
        handled = TRUE;
      }
      return 0;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const IMAGEOLE_NOTIFY*>(lparam);
      // The sender is recognised by the text services pointer given to the image server in
      // InitWindow; notifications from elsewhere are left unhandled.
      if (n && send_ && n->hdr.code == IMAGEOLE_NOTIFY_INSERT &&
          n->hdr.idFrom == reinterpret_cast<UINT_PTR>(send_->GetTextServices()) && n->markup) {
        InsertMarkup(n->markup);
        handled = TRUE;
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN && ResponseDefaultKeyEvent(wparam)) handled = TRUE;
      return 0;
    case WM_CHAR:
      // The Return that sent never reaches the box as a line break.
      if (wparam == L'\r' && send_ && send_->IsFocused() && !CtrlDown()) handled = TRUE;
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      if (IsWindowVisible(quick_talk_hwnd_)) PlaceQuickTalk();
      return 0;
    case WM_DESTROY:
      // The drop target is revoked while the window handle is still valid.
      if (drop_registered_) RevokeDragDrop(m_hWnd);
      drop_registered_ = false;
      KillTimer(m_hWnd, kScrollTimer);
      KillTimer(m_hWnd, kPasteTimer);
      if (viewer_ && IsWindow(viewer_hwnd_)) DestroyWindow(viewer_hwnd_);
      viewer_ = nullptr;
      // The popup is owned by the classroom window, which destroys it (and
      // it deletes itself) before its children: only its handle is asked.
      if (IsWindow(quick_talk_hwnd_)) DestroyWindow(quick_talk_hwnd_);
      quick_talk_ = nullptr;
      quick_talk_hwnd_ = nullptr;
      return 0;
    default:
      return 0;
  }
}

void ChatWnd::OnFinalMessage(HWND hwnd) {
  // Posted records still in the queue will no longer be dispatched, so they are freed here.
  // Deleting the object comes last, as no member may be touched afterwards.
  FreeQueuedRecords(hwnd, WM_UI_MESSAGE, WM_UI_MESSAGE,
                    [](const MSG& m) { delete reinterpret_cast<UIMessage*>(m.wParam); });
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}
