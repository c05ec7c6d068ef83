// The classroom's text chat with the teacher: the bubble list, a send box
// that holds text and pictures, the screenshot and quick-phrase buttons and
// the send button. A child of the right panel. Messages go out as
// classroom message 811 through the zone's publisher; received ones come
// in through OnRecvMessage. Pictures travel as addresses: own pictures are
// uploaded first, received ones downloaded into the lesson's chat folder.
#pragma once

#include <memory>
#include <string>

#include "UIMessage.h"
#include "common/chat/ScreenShotTool.h"
#include "common/zone/ZoneWrapper.h"
#include "data/ChatData.h"
#include "tools/RoomInfo.h"
#include "windows/AulixSkin.h"
#include "windows/chat/QuickTalkWnd.h"

struct IImageOleCallback;
class PictureViewerWnd;

class ChatWnd : public DuiLib::WindowImplBase,
                public ScreenShotTool::Delegate,
                public QuickTalkWnd::Delegate,
                public UIMessageReciver,
                public ChatData::Delegate {
 public:
  static constexpr UINT_PTR kScrollTimer = 0, kPasteTimer = 1;
  static constexpr int kScrollTicks = 6;
  static constexpr size_t kMaxSendBytes = 1024;

  explicit ChatWnd(ZoneWrapper* zone);
  ~ChatWnd() override;

  // One received message 811; `msg` in the ANSI code page.
  void OnRecvMessage(int type, int role, std::string msg);

  // ScreenShotTool::Delegate, on the capture library's thread.
  void OnCaptureComplete(bool success, int operation, const char* path, int fourth) override;
  // QuickTalkWnd::Delegate: button 1 to 5.
  void OnQuickTalk(int index) override;
  void OnQuickTalkHidden() override;
  // ChatData::Delegate, on HTTP workers.
  void OnChatImageDownloaded(const std::string& path, int role) override;
  void OnChatImageUploaded(const std::string& url) override;
  void OnChatImageUploadFailed() override;
  // UIMessageReciver, on the UI thread.
  void OnUIMessage(UIMessage* message) override;

  void Send();
  // `text` in the chat markup; role as in message 811, -1 a notice.
  void AddMessage(const std::wstring& text, int role, bool send);
  void InsertMarkup(const std::wstring& markup);

  // The lesson's chat pictures: "Images/<course>" in the per-user folder.
  std::string ChatFolder() const;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wparam) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override;

  ChatData* chat_data() const { return chat_data_.get(); }
  DuiLib::CListUI* bubbles() const { return recv_; }
  DuiLib::CRichEditUI* send_box() const { return send_; }
  QuickTalkWnd* quick_talk() const { return quick_talk_; }
  PictureViewerWnd* viewer() const { return viewer_; }
  bool scrolling() const { return scroll_timer_on_; }
  int scroll_count() const { return scroll_count_; }

  // Assigned by the classroom before the window's first paint.
  RoomInfo room;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tavrin_chat_wnd_new"; }
  DuiLib::CDuiString GetSkinFile() override { return L"chat_wnd_st.xml"; }
  AULIX_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;

 private:
  void AddPictureBubble(const std::wstring& path, int role);
  void AddTextBubble(const std::wstring& text, int role);
  void SendText(const std::wstring& text);
  void ToggleQuickTalk();
  void PlaceQuickTalk();
  void OpenPicture(const std::wstring& path);
  void OnScrollTick();
  void Post(UIMessage* message);
  // A received picture form names a file of the lesson's chat folder.
  bool InChatFolder(const std::wstring& path) const;

  MessagePubliser* publisher_;
  std::unique_ptr<ChatData> chat_data_;
  DuiLib::CControlUI* btn_send_ = nullptr;
  DuiLib::CRichEditUI* send_ = nullptr;
  DuiLib::CListUI* recv_ = nullptr;
  DuiLib::CControlUI* screenshot_ = nullptr;
  DuiLib::CControlUI* quick_reply_ = nullptr;
  QuickTalkWnd* quick_talk_ = nullptr;
  HWND quick_talk_hwnd_ = nullptr;
  // A press that took the popup's activation closes it: the toggle's
  // click that follows does not open it again.
  bool pressing_ = false;
  bool closed_by_press_ = false;
  PictureViewerWnd* viewer_ = nullptr;
  HWND viewer_hwnd_ = nullptr;
  bool drop_registered_ = false;
  bool scroll_timer_on_ = false;
  int scroll_count_ = 0;
};
