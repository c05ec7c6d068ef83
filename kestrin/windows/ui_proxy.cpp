/*
 * Lets the user pick a proxy host, stores it in the ini file and restarts the program through a
 * helper. InitWindow finds the controls, then the window-init notification fills the combo and
 * LoadSetting selects the stored host. After that Notify drives everything: a selection refreshes
 * address and port, and the buttons test, save or close. Saving either quits the program or, if
 * the helper does not start, asks the user to restart by hand.
 */
#include "windows/ui_proxy.h"

#include <glog/logging.h>

#include "HttpRequestWrapper.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "utils/config_ini.h"
#include "windows/signin_hosts.h"
#include "windows/ui_msg_box.h"

using namespace DuiLib;

ui_proxy::ui_proxy() : m_eastHost(signin_hosts::EastProxy()), m_southHost(signin_hosts::SouthProxy()) {}

std::wstring ui_proxy::HelperParameters(const std::wstring& program, DWORD pid) {
  // The quotes keep a path with spaces in one piece: program C:\My App/kestrin and pid 1234 give
  // file_path="C:\My App/kestrin" pid=1234.
  return FormatWide(L"file_path=\"%ls\" pid=%d", program.c_str(), static_cast<int>(pid));
}

void ui_proxy::InitWindow() {
  SetIcon(107);
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pBtnCancel = m_PaintManager.FindControl(L"btnCancle");
  m_pBtnOK = m_PaintManager.FindControl(L"btnOK");
  m_pTestButton = m_PaintManager.FindControl(L"test_button");
  m_pCombo = static_cast<CComboUI*>(m_PaintManager.FindControl(L"proxy_combo"));
  m_pAddress = m_PaintManager.FindControl(L"proxy_add");
  m_pPort = m_PaintManager.FindControl(L"proxy_port");
  m_pTime = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"time"));
}

void ui_proxy::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    if (m_pCombo) {
      // The order fixes the indexes used by the other methods: 0 for no proxy, 1 for m_eastHost, 2
      // for m_southHost. The combo owns the items once they are added.
      for (const wchar_t* text : {L"不使用代理", L"华东区", L"华南区"}) {
        CListLabelElementUI* item = new CListLabelElementUI();
        item->SetText(text);
        m_pCombo->Add(item);
      }
      m_pCombo->SelectItem(0, false, false);
    }
    LoadSetting();
    return;
  }
  if (!msg.pSender) return;
  if (msg.sType == DUI_MSGTYPE_ITEMSELECT && msg.pSender == m_pCombo) {
    ShowChoice(m_pCombo->GetCurSel());
  } else if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == m_pBtnCancel) Close(kCancelled);
    else if (msg.pSender == m_pBtnClose) Close(kClosed);
    else if (msg.pSender == m_pTestButton) TestConnection();
    else if (msg.pSender == m_pBtnOK) SaveAndRestart();
  }
}

void ui_proxy::LoadSetting() {
  wchar_t buffer[1024] = {};
  GetPrivateProfileStringW(L"Proxy", L"host", L"", buffer, 1024, AnsiToWide(GetConfigIniPath()).c_str());
  const std::wstring host = buffer;
  int index = 0;
  // The ini file holds the host, not the index, so a stored host that matches neither region is
  // shown as index 0, and saving then replaces it.
  if (host == m_eastHost) index = 1;
  else if (host == m_southHost) index = 2;
  if (m_pCombo) m_pCombo->SelectItem(index, false, false);
  // Called directly, so the address and port do not depend on a selection notification.
  ShowChoice(index);
}

void ui_proxy::ShowChoice(int index) {
  const std::wstring host = index == 1 ? m_eastHost : index == 2 ? m_southHost : std::wstring();
  if (m_pAddress) m_pAddress->SetText(host.c_str());
  if (m_pPort) m_pPort->SetText(host.empty() ? L"" : L"80");
}

void ui_proxy::TestConnection() {
  const DWORD started = GetTickCount();
  std::string reply, message;
  const bool ok = g_http_business.req_check_version(GetClientVersionString(), reply, message);
  if (!m_pTime) return;
  if (ok) {
    // The unsigned subtraction stays right when the tick count wraps after about 49.7 days: from
    // 0xFFFFFFF0 to 0x10 is 32 ms.
    const int elapsed = static_cast<int>(GetTickCount() - started);
    LOG(INFO) << "Connection Test Case : " << elapsed << " ms";
    m_pTime->SetText(FormatWide(L"延时 %d ms", elapsed).c_str());
    m_pTime->SetTextColor(kDelayColour);
  } else {
    m_pTime->SetText(L"连接失败");
    m_pTime->SetTextColor(kFailureColour);
  }
}

void ui_proxy::SaveAndRestart() {
  const int index = m_pCombo ? m_pCombo->GetCurSel() : 0;
  const std::wstring host = index == 1 ? m_eastHost : index == 2 ? m_southHost : std::wstring();
  // Written before the helper starts, so the restarted program finds the new host.
  WritePrivateProfileStringW(L"Proxy", L"host", host.c_str(), AnsiToWide(GetConfigIniPath()).c_str());
  LOG(INFO) << "Start jorvohelper";
  const std::wstring folder = AnsiToWide(GetExeDirectory());
  const std::wstring program = folder + L"/kestrin";
  const std::wstring helper = folder + L"/jorvohelper";
  const std::wstring parameters = HelperParameters(program, GetCurrentProcessId());
  LOG(INFO) << "param : " << WideToAnsi(parameters) << "exe path: " << WideToAnsi(helper);
  HINSTANCE started = ShellExecuteW(nullptr, L"open", helper.c_str(), parameters.c_str(), nullptr, SW_HIDE);
  // ShellExecute reports success with a value above 32; a file that is not found, for example,
  // gives 2.
  if (reinterpret_cast<intptr_t>(started) <= 32) {
    // Without the helper nobody would start the program again: it stays.
    LOG(ERROR) << "jorvohelper did not start";
    MsgBoxOptions options;
    options.parent = m_hWnd;
    options.tip = L"提示";
    options.content = L"网络设置已保存，请重新启动客户端后生效。";
    options.ok_text = L"知道了";
    options.cancel_text = L"";
    ui_msg_box box;
    // Show is modal here and returns after the box has closed, so a local object is enough. The
    // answer is ignored because the host is already stored.
    box.Show(options);
    Close(kSaved);
    return;
  }
  PostQuitMessage(0);
}

void ui_proxy::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
