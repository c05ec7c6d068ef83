/*
 * Lets the user place chosen pictures on fixed-size boards and uploads the results.
 * PreparePictures writes a board file for each readable record, BuildThumbnails shows those files,
 * and Select hands a thumbnail's placement to the preview window, whose edits come back through
 * OnPictureEdited. UploadPictures sends the files; the answers are posted to this window and
 * counted in OnUploadAnswer, which closes it once every record has a url. The records belong to
 * the caller, are changed in place and must outlive the window. Pictures are matched by id
 * throughout, since records and thumbnails can be deleted while work is pending.
 */
#include "windows/PictureEditorWnd.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "common/JsonRead.h"
#include "common/image_encoder.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"

using namespace DuiLib;

namespace {

// Deleting a thumbnail waits for the click that asked for it to unwind:
// the click comes from the thumbnail's own button.
constexpr UINT kDeleteThumbnail = WM_APP + 112;
constexpr int kPreviewWidth = 476, kPreviewHeight = 344;

}  // namespace

// Registered for the object's whole life; the destructor takes it out again so that the client
// does not call a deleted object.
PictureEditorWnd::PictureEditorWnd(std::vector<PictureRecord>* records) : records_(records) {
  HttpClientTvr::GetInstance()->AddDelegate(this);
}

PictureEditorWnd::~PictureEditorWnd() { HttpClientTvr::GetInstance()->RemoveDelegate(this); }

// The extension includes its dot. An empty or unlisted one falls through to PNG.
const wchar_t* PictureEditorWnd::MimeTypeForExtension(const std::string& extension) {
  if (extension == ".png" || extension == ".PNG") return L"image/png";
  if (extension == ".jpg" || extension == ".JPG" || extension == ".jpeg" || extension == ".JPEG") return L"image/jpeg";
  if (extension == ".bmp" || extension == ".BMP") return L"image/bmp";
  return L"image/png";
}

void PictureEditorWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"编辑图片");
  SetIcon(107);
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  left_button_ = m_PaintManager.FindControl(L"left_button");
  zoom_in_btn_ = m_PaintManager.FindControl(L"zoom_in_btn");
  zoom_out_btn_ = m_PaintManager.FindControl(L"zoom_out_btn");
  add_pic_btn_ = m_PaintManager.FindControl(L"add_pic_btn");
  pic_list_layout_ = static_cast<CContainerUI*>(m_PaintManager.FindControl(L"pic_list_layout"));
  // The files must be written first, because the thumbnails load them as their background.
  PreparePictures();
  BuildThumbnails();
  if (records_->size() == 1) {
    if (pic_list_layout_) pic_list_layout_->SetVisible(false);
    for (const wchar_t* name : {L"pic_list_control", L"pic_list_control_1"})
      if (CControlUI* spacer = m_PaintManager.FindControl(name)) spacer->SetVisible(true);
  }
  preview_ = new ImageDisplayer(true, L"");
  preview_->delegate = this;
  // Nothing shows before a picture is applied.
  preview_->SetOffset(-480, -348);
  // Created with this window as owner, not as a child: it does not move along by itself, so
  // PlacePreview positions it in screen coordinates.
  preview_->Create(m_hWnd, L"", WS_OVERLAPPED | WS_VISIBLE, 0);
  PlacePreview();
}

void PictureEditorWnd::PreparePictures() {
  const std::string folder = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  for (PictureRecord& record : *records_) {
    const std::string name = GetFileName(record.source_path);
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    // The record's id keeps two chosen files of one name apart.
    record.prepared_path = folder + std::to_string(record.id) + "_" + name;
    std::unique_ptr<Gdiplus::Image> picture(Gdiplus::Image::FromFile(AnsiToWide(record.source_path).c_str()));
    // prepared_path is already set when a picture is skipped here, so it may name a file that was
    // never written; the deletions test FileExists for that reason.
    if (!picture || picture->GetLastStatus() != Gdiplus::Ok || picture->GetWidth() == 0 || picture->GetHeight() == 0) {
      LOG(WARNING) << "picture editor: cannot read " << record.source_path;
      continue;
    }
    const float W = float(picture->GetWidth()), H = float(picture->GetHeight());
    // The smaller ratio makes the whole picture fit. 3200 x 1160 gives min(1160 / 1160, 1600 /
    // 3200) = 0.5, so it is drawn as 1600 x 580 at the top left and the rest stays white. Small
    // pictures are enlarged: 400 x 290 is scaled by 4.
    const float scale = std::min(float(ImageDisplayer::kBoardHeight) / H, float(ImageDisplayer::kBoardWidth) / W);
    Gdiplus::Bitmap board(ImageDisplayer::kBoardWidth, ImageDisplayer::kBoardHeight, PixelFormat32bppARGB);
    {
      // The inner block ends the Graphics before Save, so drawing is finished when the bitmap is
      // written.
      Gdiplus::Graphics graphics(&board);
      graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
      graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
      graphics.DrawImage(picture.get(), 0, 0, int(W * scale), int(H * scale));
    }
    CLSID encoder;
    if (!FindImageEncoder(MimeTypeForExtension(extension), &encoder) ||
        board.Save(AnsiToWide(record.prepared_path).c_str(), &encoder) != Gdiplus::Ok)
      LOG(WARNING) << "picture editor: cannot write " << record.prepared_path;
  }
}

void PictureEditorWnd::BuildThumbnails() {
  if (!pic_list_layout_) return;
  for (const PictureRecord& record : *records_) {
    auto* thumbnail = new CPictureUI(group_, record.id);
    pic_list_layout_->Add(thumbnail);
    thumbnail->SetBkImage(AnsiToWide(record.prepared_path));
    // A first placement with zoom -1, replaced when OnPictureEdited stores a real one. The edited
    // file is the prepared file itself, so edits go into the file that UploadPictures sends.
    ZoomInfo info;
    info.zoom = -1;
    info.source_path = record.source_path;
    info.edited_path = record.prepared_path;
    thumbnail->SetZoomInfo(info);
    thumbnails_.push_back(thumbnail);
  }
}

// selected_ is set before the preview gets the placement, because OnPictureEdited writes the
// preview's reports to whichever thumbnail is selected. select_option is false when the user's
// click has already chosen the option.
void PictureEditorWnd::Select(CPictureUI* thumbnail, bool select_option) {
  selected_ = thumbnail;
  for (CPictureUI* each : thumbnails_)
    each->SetOptBorderColor(each == thumbnail ? kSelectedBorder : CPictureUI::kBorderColor);
  if (select_option) thumbnail->Selected(true);
  if (preview_) preview_->ApplyZoomInfo(thumbnail->GetZoomInfo());
}

void PictureEditorWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // InitWindow has created the preview by now, so the first picture can be shown in it.
    if (!thumbnails_.empty()) Select(thumbnails_.front(), true);
    return;
  }
  if (msg.sType == L"pic_option_click") {
    if (auto* thumbnail = static_cast<CPictureUI*>(msg.pSender)) Select(thumbnail, false);
    return;
  }
  if (msg.sType == L"pic_option_delete") {
    // Posts the id rather than the pointer, as the thumbnail may be gone when the message is
    // handled.
    if (thumbnails_.size() > 1)
      PostMessage(kDeleteThumbnail, WPARAM(static_cast<CPictureUI*>(msg.pSender)->GetPicId()), 0);
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  if (msg.pSender == btn_close_) {
    RemoveTempFiles();
    Close(kResultClosed);
  } else if (msg.pSender == add_pic_btn_) {
    UploadPictures();
  } else if (!preview_) {
    return;
  } else if (msg.pSender == left_button_) {
    preview_->Rotate(0, true);
  } else if (msg.pSender == zoom_in_btn_) {
    preview_->ZoomIn(-1, -1);
  } else if (msg.pSender == zoom_out_btn_) {
    preview_->ZoomOut(-1, -1);
  }
}

void PictureEditorWnd::DeleteThumbnail(int id) {
  // Checked again because several deletions can be queued before the first one runs: with two
  // thumbnails and two requests, the second must leave the last one alone.
  if (thumbnails_.size() <= 1) return;
  auto it = std::find_if(thumbnails_.begin(), thumbnails_.end(), [id](CPictureUI* t) { return t->GetPicId() == id; });
  if (it == thumbnails_.end()) return;
  CPictureUI* thumbnail = *it;
  // Must be read before Remove, after which the thumbnail may no longer be used. It leaves
  // thumbnails_ first so that no stale pointer stays in the list.
  const bool was_selected = thumbnail == selected_;
  thumbnails_.erase(it);
  if (pic_list_layout_) pic_list_layout_->Remove(thumbnail);
  // Its prepared file goes with it: the closing clean-up only sees records.
  auto record = std::find_if(records_->begin(), records_->end(), [id](const PictureRecord& r) { return r.id == id; });
  if (record != records_->end()) {
    if (record->prepared_path != record->source_path && FileExists(record->prepared_path))
      RemoveFile(record->prepared_path);
    // Erasing moves the later records, so pointers and iterators into the vector do not survive
    // this. The caller ends up with only the pictures that were kept.
    records_->erase(record);
  }
  if (was_selected) {
    selected_ = nullptr;
    Select(thumbnails_.front(), true);
  }
}

void PictureEditorWnd::OnPictureEdited(const ZoomInfo& info) {
  if (!selected_) return;
  selected_->SetBkImage(AnsiToWide(info.edited_path));
  selected_->SetZoomInfo(info);
}

bool PictureEditorWnd::AllUploaded() const {
  // Also true for an empty list.
  return std::all_of(records_->begin(), records_->end(), [](const PictureRecord& r) { return !r.url.empty(); });
}

void PictureEditorWnd::UploadPictures() {
  // A second press while answers are outstanding would count them twice.
  if (answers_ < expected_) return;
  // Reached with nothing to send when, for example, the only picture that failed has since been
  // deleted.
  if (AllUploaded()) {
    RemoveTempFiles();
    Close(kResultUploaded);
    return;
  }
  if (!api) {
    LOG(WARNING) << "picture editor: no classroom API to upload with";
    return;
  }
  // A new round counts only what it sends. If one of three uploads failed, the first round ended
  // at 3 of 3 with the window open, and the next press expects 1.
  answers_ = 0;
  expected_ = 0;
  for (const PictureRecord& record : *records_) {
    if (!record.url.empty()) continue;
    ++expected_;
    api->CommonUploadFile(record.id, kUploadModule, record.prepared_path);
  }
}

// Only copies the answer into a message, so counting and closing happen in the window's message
// handling, after the sending loop has set expected_. The tag keeps out uploads started for other
// modules.
void PictureEditorWnd::OnHttpResponse(httpclientDll::Response response) {
  if (response.name != "commonUploadFile" || response.tag != kUploadModule) return;
  auto* message = new UIMessage;
  message->name = "commonUploadFile";
  message->params["response"] = response.body;
  message->params["code"] = response.code;
  message->params["id"] = response.id;
  message->receiver = this;
  PostUIMessage(m_hWnd, message);
}

void PictureEditorWnd::OnUIMessage(UIMessage* message) {
  if (message->name == "commonUploadFile") OnUploadAnswer(message->params);
  // OnUploadAnswer reads params by reference from the message, so it is freed only afterwards.
  delete message;
}

void PictureEditorWnd::OnUploadAnswer(const Json::Value& params) {
  // Every answer counts, a failed one too, so the expected count is met.
  ++answers_;
  const int id = params["id"].asInt();
  Json::Value reply;
  std::string url;
  // Success takes all of the checks below: code 200, a body that parses, statusCode 0 and a url
  // that is not empty. A failure is logged and leaves the record's url empty, so the next press
  // sends it again.
  int status = -1;
  if (params["code"].asInt() != 200) {
    LOG(WARNING) << "picture editor: upload " << id << " failed with " << params["code"].asInt();
  } else if (!json_read::Parse(params["response"].asString(), &reply) || !json_read::Int(reply, "statusCode", &status)) {
    LOG(WARNING) << "picture editor: upload " << id << " answered no reply";
  } else if (status != 0) {
    std::string text;
    json_read::Text(reply, "msg", &text);
    LOG(WARNING) << " upload fail: " << text;
  } else if (!reply["data"].isObject() || !json_read::Text(reply["data"], "url", &url) || url.empty()) {
    LOG(WARNING) << "picture editor: upload " << id << " answered no url";
  } else {
    // The picture may have been deleted while its upload ran; its answer is then counted but
    // stored nowhere.
    auto record = std::find_if(records_->begin(), records_->end(), [id](const PictureRecord& r) { return r.id == id; });
    if (record != records_->end()) {
      record->url = url;
      ++successes_;
    }
  }
  // Both conditions are needed: with three answers of three and one failed, the window stays open
  // for another try.
  if (answers_ >= expected_ && AllUploaded()) {
    RemoveTempFiles();
    Close(kResultUploaded);
  }
}

void PictureEditorWnd::RemoveTempFiles() {
  // The comparison keeps the user's own picture from being deleted should both paths be the same.
  for (const PictureRecord& record : *records_)
    if (record.prepared_path != record.source_path && FileExists(record.prepared_path)) RemoveFile(record.prepared_path);
}

void PictureEditorWnd::PlacePreview() {
  if (!preview_ || !preview_->GetHWND()) return;
  POINT origin{0, 0};
  ClientToScreen(m_hWnd, &origin);
  // Two or more pictures leave room for the thumbnail list on the left. With the client area at
  // (100, 50) on screen, the preview then goes to (392, 150).
  const int x = records_->size() < 2 ? 162 : 292;
  MoveWindow(preview_->GetHWND(), origin.x + x, origin.y + 100, kPreviewWidth, kPreviewHeight, TRUE);
}

LRESULT PictureEditorWnd::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM, BOOL& handled) {
  // Stays FALSE for WM_MOVE, so the base class still handles the move after the preview has
  // followed it.
  handled = FALSE;
  switch (msg) {
    case WM_UI_MESSAGE:
      DispatchUIMessage(reinterpret_cast<UIMessage*>(wparam));
      handled = TRUE;
      break;
    case kDeleteThumbnail:
      DeleteThumbnail(int(wparam));
      handled = TRUE;
      break;
    case WM_MOVE:
      PlacePreview();
      break;
    default:
      break;
  }
  return 0;
}

void PictureEditorWnd::OnFinalMessage(HWND hwnd) {
  // Answers still queued own heap messages that OnUIMessage will no longer receive, so they are
  // freed here. Deleting the object comes last, as nothing may touch its members afterwards.
  FreeQueuedRecords(hwnd, WM_UI_MESSAGE, WM_UI_MESSAGE,
                    [](const MSG& m) { delete reinterpret_cast<UIMessage*>(m.wParam); });
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}
