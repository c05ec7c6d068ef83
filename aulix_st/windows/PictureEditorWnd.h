// The modal dialog in which the student prepares pictures for the lesson's
// courseware: each picture laid on a white 1600 x 1160 board, shown as a
// thumbnail, placed (zoom, drag, quarter turns) in the preview, and the
// results uploaded. It closes with kResultUploaded once every picture has
// its URL, with kResultClosed from its close button.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"
#include "UIMessage.h"
#include "controls/PictureUI.h"
#include "windows/AulixSkin.h"
#include "windows/ImageDisplayer.h"

// One chosen picture; the caller's vector is edited in place.
struct PictureRecord {
  int id = 0;                 // index in the chosen list, the upload's request id
  std::string source_path;    // as chosen
  std::string url;            // empty until its upload succeeded
  std::string prepared_path;  // the board-shaped file in "imgtmp"
};

class PictureEditorWnd : public DuiLib::WindowImplBase,
                         public HttpClientTvr::Delegate,
                         public UIMessageReciver,
                         public ImageDisplayer::Delegate {
 public:
  static constexpr UINT kResultUploaded = 1, kResultClosed = 2;
  static constexpr const char* kUploadModule = "pic_eidt_module";
  static constexpr DWORD kSelectedBorder = 0xFF2A89FF;

  explicit PictureEditorWnd(std::vector<PictureRecord>* records);
  ~PictureEditorWnd() override;

  // "image/png" and the like for a name's ending (".png", ".JPEG", ...);
  // "image/png" for any other ending.
  static const wchar_t* MimeTypeForExtension(const std::string& extension);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

  void OnHttpResponse(httpclientDll::Response response) override;
  void OnUIMessage(UIMessage* message) override;
  void OnPictureEdited(const ZoomInfo& info) override;

  void PreparePictures();
  void UploadPictures();

  // Answers of the last press are outstanding.
  bool uploading() const { return answers_ < expected_; }
  ImageDisplayer* preview() const { return preview_; }
  const std::list<CPictureUI*>& thumbnails() const { return thumbnails_; }
  CPictureUI* selected() const { return selected_; }

  HttpHandler1V1Impl* api = nullptr;  // set by the caller, not owned

 protected:
  LPCTSTR GetWindowClassName() const override { return L"picture_editor"; }
  DuiLib::CDuiString GetSkinFile() override { return L"picture_edit.xml"; }
  AULIX_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;

 private:
  void BuildThumbnails();
  void Select(CPictureUI* thumbnail, bool select_option);
  void DeleteThumbnail(int id);
  void OnUploadAnswer(const Json::Value& params);
  void PlacePreview();
  void RemoveTempFiles();
  bool AllUploaded() const;

  std::vector<PictureRecord>* records_;
  const std::wstring group_ = L"group_name";
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* left_button_ = nullptr;
  DuiLib::CControlUI* zoom_in_btn_ = nullptr;
  DuiLib::CControlUI* zoom_out_btn_ = nullptr;
  DuiLib::CControlUI* add_pic_btn_ = nullptr;
  DuiLib::CContainerUI* pic_list_layout_ = nullptr;
  ImageDisplayer* preview_ = nullptr;
  std::list<CPictureUI*> thumbnails_;
  CPictureUI* selected_ = nullptr;
  int answers_ = 0;
  int successes_ = 0;
  int expected_ = 0;
};
