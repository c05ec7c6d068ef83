#include "windows/ui_login.h"

#include <glog/logging.h>

#include <cstdio>
#include <memory>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/digest.h"
#include "common/json_writer.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "web_browser/cookie_helper.h"
#include "windows/signin_hosts.h"
#include "windows/ui_proxy.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

namespace {

constexpr size_t kTipLimit = 511;
constexpr Kavmo::TrackStep kLoginStep = static_cast<Kavmo::TrackStep>(800);

// The reply's "msg" as text; anything else reads as missing.
std::string MessageOf(const Json::Value& reply) {
  const Json::Value& msg = reply["msg"];
  return msg.isString() ? Utf8ToAnsi(msg.asString()) : std::string();
}

}  // namespace

ui_login::ui_login() {
  m_track = Kavmo::CTrack::GetInstance();
  // The session cookie comes from the list the login request captured.
  SetCookieListSource(&CopyCookieList);
}

bool ui_login::IsValidPhoneNumber(const std::string& phone) {
  if (phone.size() != 11) return false;
  for (char c : phone)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string ui_login::CutText(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void ui_login::InitWindow() {
  SetWindowTextW(m_hWnd, L"Zorbel1对1-学生端登录");
  SetIcon(107);
  m_pAccount = static_cast<CEditUI*>(m_PaintManager.FindControl(L"account"));
  m_pPwd = static_cast<CEditUI*>(m_PaintManager.FindControl(L"pwd"));
  m_pBtnLogin = m_PaintManager.FindControl(L"btnLogin");
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pBtnMin = m_PaintManager.FindControl(L"btnMin");
  m_pBtnProxy = m_PaintManager.FindControl(L"btnProxy");
  m_pBtnRegister = m_PaintManager.FindControl(L"btnRegister");
  m_pBtnForget = m_PaintManager.FindControl(L"btnFogetPwd");
  m_pErrTip = m_PaintManager.FindControl(L"errTip");
  m_pRemember = static_cast<COptionUI*>(m_PaintManager.FindControl(L"remember"));
  if (m_pPwd) {
    m_pPwd->SetPasswordMode(true);
    m_pPwd->SetPasswordChar(L'*');
    m_pPwd->SetText(m_cfg.remember ? m_cfg.GetPassword().c_str() : L"");
  }
  if (m_pRemember) m_pRemember->Selected(m_cfg.remember, false);
  if (m_pAccount) {
    m_pAccount->SetText(m_cfg.GetAccount().c_str());
    // Typing starts in the phone field.
    m_pAccount->SetFocus();
  }
}

void ui_login::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == m_pBtnRegister) OpenPage("register_click", signin_hosts::SignupPage());
    else if (msg.pSender == m_pBtnForget) OpenPage("forget_password_click", signin_hosts::ForgetPasswordPage());
    else if (msg.pSender == m_pBtnClose) Close(kClosed);
    else if (msg.pSender == m_pBtnLogin) DoLogin();
    else if (msg.pSender == m_pBtnMin) SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (msg.pSender == m_pBtnProxy) ShowProxyWindow();
  } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && msg.pSender == m_pAccount) {
    OnAccountChanged();
  } else if (msg.sType == DUI_MSGTYPE_RETURN && msg.pSender == m_pPwd) {
    if (m_pBtnLogin && m_pBtnLogin->IsEnabled()) DoLogin();
  }
}

LRESULT ui_login::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_HTTP_RESPONSE) {
    bHandled = TRUE;
    OnHttpResponse(wParam, reinterpret_cast<HttpRequestResult*>(lParam));
    return 0;
  }
  if (uMsg == WM_TIMER) {
    bHandled = TRUE;
    OnRetryTimer();
    return 0;
  }
  return 0;
}

void ui_login::OnAccountChanged() {
  if (!m_pAccount || !m_pPwd) return;
  if (m_pAccount->GetText().str() != m_cfg.GetAccount()) {
    m_pPwd->SetText(L"");
  } else if (m_pRemember && m_pRemember->IsSelected()) {
    m_pPwd->SetText(m_cfg.GetPassword().c_str());
  }
}

void ui_login::OpenPage(const char* event, const std::string& url) {
  BiReporter::GetInstance().Report(event);
  ShellExecuteW(nullptr, L"open", AnsiToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void ui_login::ShowTip(const std::string& text) {
  if (m_pErrTip) m_pErrTip->SetText(AnsiToWide(CutText(text, kTipLimit)).c_str());
}

void ui_login::EnableLogin() {
  if (!m_pBtnLogin) return;
  m_pBtnLogin->SetEnabled(true);
  m_pBtnLogin->SetText(L"登录");
}

void ui_login::TrackLoginState(int code, const std::string& reason) {
  if (!m_track) return;
  // Phone numbers stay out of tracking.
  Json::Value text(Json::objectValue);
  if (!reason.empty()) text["reason"] = AnsiToUtf8(reason);
  m_track->TrackOrderState(kLoginStep, static_cast<Kavmo::TrackCode>(code), 0, WriteJsonCompact(text, false).c_str());
}

void ui_login::DoLogin() {
  if (!m_pAccount || !m_pPwd) return;
  const std::string typed = WideToAnsi(m_pAccount->GetText().str());
  const std::wstring password_wide = m_pPwd->GetText().str();
  std::string password = WideToAnsi(password_wide);
  const bool remember = m_pRemember && m_pRemember->IsSelected();
  BiReporter::GetInstance().ReportWithArgs("login_click", {{"phone_no", typed}});

  const std::string phone = TrimString(typed, " ");
  const char* refusal = nullptr;
  if (phone.empty()) refusal = "请填写手机号";
  else if (password.empty()) refusal = "请填写密码";
  else if (!IsValidPhoneNumber(phone)) refusal = "手机号填写错误";
  else if (password.size() < 6) refusal = "密码填写错误";
  if (refusal) {
    ShowTip(refusal);
    return;
  }
  const std::string digest = Md5Hex(password.data(), password.size());
  if (m_pBtnLogin) {
    m_pBtnLogin->SetText(L"登录中...");
    m_pBtnLogin->SetEnabled(false);
  }
  m_loginPhone = phone;
  if (g_zone_wrapper.zone_frame) g_zone_wrapper.zone_frame->SetPhoneNumber(phone.c_str());
  if (m_track) m_track->SetUserPhoneNumber(phone.c_str());
  g_user_info.phone_no = phone;
  // The earlier session ends here: a refused or unreadable reply must not
  // find its cookie, and no request carries it meanwhile.
  ForgetLoginCookies();
  SetSessionValue("");
  g_http_business.req_login(phone, digest, m_hWnd);
  g_course_info.Reset();
  g_classroom_info.Reset();

  m_cfg.remember = remember;
  m_cfg.WriteXml();
  m_cfg.SetAccount(AnsiToWide(phone));
  m_cfg.SetPassword(password_wide);
  std::fill(password.begin(), password.end(), '\0');
}

void ui_login::OnHttpResponse(WPARAM wParam, HttpRequestResult* result) {
  if (!result) {
    LOG(ERROR) << "why get here???";
    return;
  }
  std::unique_ptr<HttpRequestResult> owned(result);
  if (wParam == RSP_FLAG_LOGIN) {
    SaveSessionCookie();
    OnLoginReply(result->body);
  } else if (wParam == RSP_FLAG_GET_INIT_DATA) {
    OnInitDataReply(*result);
  }
}

void ui_login::SaveSessionCookie() {
  const std::string value = GetCookieValue("tavrin_session");
  if (value.empty()) {
    LOG(ERROR) << "tavrin_session empty!";
    LogCookieList();
  }
  SetSessionValue(value);
}

void ui_login::OnLoginReply(const std::string& body) {
  Json::Value reply;
  UserInfo user = g_user_info;
  const bool readable = json_read::Parse(body, &reply) && reply.isObject() && reply["success"].isBool() &&
                        (!reply["success"].asBool() || ParseUserInfo(reply["data"], &user));
  std::string reason;
  if (!readable) {
    if (m_retryCount < kMaxRetries) {
      ++m_retryCount;
      ShowTip("请检查网络，30秒后自动重试");
      SetTimer(m_hWnd, kRetryTimer, 1000, nullptr);
      return;
    }
    m_retryCount = 0;
    reason = "登录接口异常，重启应用重试";
    TrackLoginState(1, reason);
  } else if (reply["success"].asBool()) {
    g_user_info = user;
    BiReporter::GetInstance().SetUserId(g_user_info.uid);
    if (g_zone_wrapper.zone_frame) g_zone_wrapper.zone_frame->SetUserId(g_user_info.uid);
    ShowTip("正在获取初始化数据，请稍后...");
    if (g_http_business.req_get_init_data(m_hWnd)) {
      if (m_pBtnLogin) m_pBtnLogin->SetEnabled(false);
    } else {
      ShowTip("获取初始化数据失败");
    }
    return;
  } else {
    reason = MessageOf(reply);
  }
  ShowTip(reason);
  EnableLogin();
}

void ui_login::OnRetryTimer() {
  char text[64];
  std::snprintf(text, sizeof text, "请检查网络，%d秒后自动重试", kCountdownSeconds - m_ticks);
  ShowTip(text);
  if (++m_ticks > kCountdownSeconds) {
    KillTimer(m_hWnd, kRetryTimer);
    m_ticks = 0;
    DoLogin();
  }
}

void ui_login::OnInitDataReply(const HttpRequestResult& result) {
  Json::Value reply;
  CourseInfo course;
  course.Reset();
  const bool parsed = json_read::Parse(result.body, &reply) && reply.isObject() && reply["success"].isBool();
  if (parsed && reply["success"].asBool() && ParseCourseInfo(reply["data"], &course)) {
    if (!course.question_templates[0].url.empty()) {
      HttpClient client;
      client.set_session_value(GetSessionValue());
      std::string error_text, page;
      client.Get(course.question_templates[0].url, error_text, page);
      for (auto& slot : course.question_templates) slot.text = page;
    }
    if (m_track) m_track->SetUid(g_user_info.uid);
    TrackLoginState(0, std::string());
    g_course_info = course;
    Close(kSignedIn);
    return;
  }
  std::string text;
  if (parsed && !reply["success"].asBool()) {
    text = MessageOf(reply);
  } else {
    text = "初始化数据异常，点击登录重试";
    if (m_track) m_track->SetUid(g_user_info.uid);
    TrackLoginState(1, text);
  }
  LOG(ERROR) << "get init data:" << text << " rsp body:" << result.body;
  char number[32];
  std::snprintf(number, sizeof number, " (%d)", result.http_status);
  ShowTip(CutText(text, kTipLimit - std::char_traits<char>::length(number)) + number);
  EnableLogin();
}

void ui_login::ShowProxyWindow() {
  ui_proxy* proxy = new ui_proxy();
  if (!proxy->Create(m_hWnd, L"网络设置", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) {
    delete proxy;
    return;
  }
  proxy->CenterWindow();
  proxy->ShowModal();
}

void ui_login::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
