// The first-generation classroom's chat: the conversation with the teacher
// (text and picture bubbles with avatars), the input box with pictures,
// screenshots and the five quick phrases. Messages are shown, kept in the
// chat store of the course and sent to the teacher as classroom message
// 811; the teacher's pictures are downloaded into the course's picture
// folder. The classroom window makes one and keeps it for its own life.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "http-helper/HttpDownLoad.h"
#include "chat/ScreenShotTool.h"
#include "classroom/quick_talk_wnd.h"
#include "kestrin/HttpRequestWrapper.h"
#include "record_db.h"
#include "windows/skin_window.h"

class MessagePubliser;
class ui_view_picture;

namespace DuiLib {
class CRichEditUI;
}

#define WM_CHAT_DOWNLOAD_RESULT 6025
#define WM_CHAT_PICTURE_URL 17772
#define WM_CHAT_CAPTURE_DONE 17775
#define TIMER_CHAT_SCROLL 17773
#define TIMER_QUICK_TALK_POPUP 17774
#define TIMER_CAPTURE_PASTE 17776

// Posted with WM_CHAT_DOWNLOAD_RESULT; the window deletes it.
struct DownloadResult {
  int task_id = 0;  // 1 chat picture, 2 student avatar, 3 teacher avatar
  std::string url;
  std::string local_path;
};

// True when the text starts with "{" and its braces, counted from the
// second character on, close before its end.
bool IsJsonObjectText(const std::string& text);

class ui_chat_wnd : public DuiLib::WindowImplBase,
                    public ScreenShotTool::Delegate,
                    public HttpDownloadNotify,
                    public quick_talk_wnd::delegate {
 public:
  static constexpr const wchar_t* kPlaceholder = L"你遇到了什么问题？";
  // Texts of this many bytes or more are not sent, pictures URLs of this
  // length not downloaded.
  static constexpr size_t kMaxMessageBytes = 1024;
  // Downloads of one chat picture, the first one included.
  static constexpr int kPictureTries = 4;

  ui_chat_wnd();
  ~ui_chat_wnd() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnClose(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnSysCommand(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override;

  // The classroom's side.
  void ReceiveChatMessage(const Json::Value& message);
  void PlaceQuickTalkWindow();

  // The message pipeline.
  void AddChatMessage(const std::wstring& text, bool from_teacher, bool store, bool send);
  void SendInput();
  void LoadChatHistory();
  void OnQuickTalkSelected(int index) override;
  void OnHttpResponse(HttpRequestResult* result);
  void OnDownloadResult(int kind, DownloadResult* record);
  void DownloadChatPicture(char* buffer);

  // ScreenShotTool::Delegate, on the capture library's thread.
  void OnCaptureComplete(bool success, int operation, const char* path, int fourth) override;
  // HttpDownloadNotify, on the download workers.
  void OnDownloadProgress(int total, int now, int task_id, std::string url, std::string local_path) override;
  void OnDownloadFailed(int code, const char* message, int task_id, std::string url,
                        std::string local_path) override;
  void OnDownloadFinished(int task_id, std::string url, std::string local_path) override;

  // For the classroom and the tests.
  DuiLib::CRichEditUI* input() const { return rich_send_; }
  DuiLib::CListUI* conversation() const { return rich_recv_; }
  quick_talk_wnd* quick_talk() const { return ::IsWindow(quick_talk_hwnd_) ? quick_talk_ : nullptr; }
  ui_view_picture* viewer() const { return ::IsWindow(viewer_hwnd_) ? viewer_ : nullptr; }
  int scroll_ticks() const { return scroll_ticks_; }
  const std::string& student_avatar_file() const { return student_avatar_file_; }
  const std::string& teacher_avatar_file() const { return teacher_avatar_file_; }
  // "Images/<course id>/" of the user's data folder; "" when the course id
  // is no plain folder name.
  std::string PictureFolder() const;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tavrin_chat_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ChatWin_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;

 private:
  void OnTimer(UINT_PTR id);
  void OpenPictureAt(POINT pt);
  void OnPictureClick(DuiLib::CControlUI* sender);
  void Report(const std::string& event, std::map<std::string, std::string> args = {});
  void InstallInputCallback();
  void AvatarDownloaded(int task_id, const std::string& local_path);
  bool IsInputFocused() const;
  void FreeQueuedRecords();

  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_sys_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* btn_send_ = nullptr;
  DuiLib::CControlUI* wnd_name_ = nullptr;
  DuiLib::CRichEditUI* rich_send_ = nullptr;
  DuiLib::CListUI* rich_recv_ = nullptr;
  DuiLib::CControlUI* screenshot_ = nullptr;
  DuiLib::CControlUI* quick_reply_ = nullptr;

  std::vector<ChatRecord> records_;
  HttpDownLoad download_;
  std::string student_name_, teacher_name_;
  std::string student_avatar_url_, teacher_avatar_url_;
  std::string student_avatar_file_, teacher_avatar_file_;
  quick_talk_wnd* quick_talk_ = nullptr;
  QuickTalkTexts quick_texts_;
  int scroll_ticks_ = 0;
  bool history_shown_ = false;
  bool picture_tip_shown_ = false;
  MessagePubliser* publisher_ = nullptr;
  ui_view_picture* viewer_ = nullptr;
  HWND viewer_hwnd_ = nullptr;  // both windows delete themselves with their window
  HWND quick_talk_hwnd_ = nullptr;
  // Downloads so far of each chat picture, by URL.
  std::map<std::string, int> picture_tries_;
  bool drop_registered_ = false;
};
