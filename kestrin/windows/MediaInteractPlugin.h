// The media interaction page of the first-generation classroom: teacher and
// student work on one web page. It looks like a small browser but the
// classroom drives it: the teacher's commands navigate and click, and a
// writing area lies exactly over the page, taking the student's input,
// which goes into the page and, as pointer messages (812), to the teacher.
// Every loading start and stop goes to the teacher too (816).
//
// Made with new and created by the classroom on the kit's thread; frees
// itself once its window has had its final message and its browser ended.
#pragma once

#include <json/json.h>

#include <string>

#include "Configure.h"
#include "web_browser/WebView.h"
#include "web_browser/WebWindowEnds.h"
#include "whiteboard/SuperClassView.h"
#include "windows/skin_window.h"

class MessagePubliser;

class MediaInteractPlugin : public DuiLib::WindowImplBase,
                            public WebView::Delegate,
                            public SuperClassView::view_class_interface {
 public:
  // The start page is the environment's setting.
  explicit MediaInteractPlugin(std::string start_page = Configure::Instance().GetMediaUrl());

  // The teacher's navigation: "option" 0 loads "url", 1 back, 2 forward,
  // 3 reload; anything else does nothing. Kit's thread.
  void ApplyOption(const Json::Value& command);
  // The teacher's pointer action: "message", "x", "y", "modifiers".
  void ForwardMouseEvent(const Json::Value& event);
  void LoadUrl(std::string url);

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string&, CefRefPtr<CefListValue>) override {}
  void OnBrowserClosed() override;
  void OnBrowserCreated() override;
  void OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, bool* no_javascript_access) override;

  // SuperClassView::view_class_interface: the writing area's input, on the
  // kit's thread. The tools stay off here.
  void OnDrawArrow(float, float, float, float) override {}
  void OnDrawEraser(float, float, float, float) override {}
  void OnEraseArea(float, float, float, float) override {}
  void OnMouseMessage(int msg, int wParam, int x, int y) override;
  void OnKeyRelay(int message, int wParam, int lParam) override;

 protected:
  ~MediaInteractPlugin() override = default;
  LPCTSTR GetWindowClassName() const override { return L"media_interact_plugin"; }
  DuiLib::CDuiString GetSkinFile() override { return L"media_interact_plugin.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  friend class MediaInteractPluginTestAccess;
  // lParam a heap std::string (UTF-8), freed by the receiver.
  static constexpr UINT kAddressMessage = WM_APP + 0x281;
  static constexpr UINT kTitleMessage = WM_APP + 0x282;
  static constexpr UINT kPopupMessage = WM_APP + 0x283;
  // wParam: bit 0 loading, bit 1 can go back, bit 2 can go forward.
  static constexpr UINT kLoadingMessage = WM_APP + 0x284;

  void LayOut();
  void ShowLoadingState(bool loading, bool can_go_back, bool can_go_forward);
  void Free();

  WebView* m_pWebView = nullptr;
  SuperClassView* m_pWritingArea = nullptr;
  MessagePubliser* m_pPublisher;
  DuiLib::CControlUI* m_pMinBtn = nullptr;
  DuiLib::CControlUI* m_pMaxBtn = nullptr;
  DuiLib::CControlUI* m_pRestoreBtn = nullptr;
  DuiLib::CControlUI* m_pCloseBtn = nullptr;
  DuiLib::CControlUI* m_pBackBtn = nullptr;
  DuiLib::CControlUI* m_pForwardBtn = nullptr;
  DuiLib::CControlUI* m_pReloadBtn = nullptr;
  DuiLib::CControlUI* m_pOpenBrowserBtn = nullptr;
  DuiLib::CControlUI* m_pTitle = nullptr;
  DuiLib::CControlUI* m_pUrlEdit = nullptr;
  const std::string m_strStartPage;
  std::string m_strCurrentUrl;  // kit's thread
  WebWindowEnds m_ends;
};
