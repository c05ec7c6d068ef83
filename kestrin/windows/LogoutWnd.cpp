/*
 * Walks the user from the explanation page to the reason page, posts the application as JSON and
 * acts on the service's answer. InitWindow fills the page from a copy of the signed-in user taken
 * at construction, and Notify routes clicks to the page switch, the agreement or Submit. The
 * answer comes back to this window as WM_HTTP_RESPONSE and ends in OnReply. Only an accepted
 * application writes the record and tells the owner.
 */
#include "windows/LogoutWnd.h"

#include <glog/logging.h>

#include <algorithm>
#include <memory>

#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/XmlDocument.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "windows/signin_hosts.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_webViewWrapper.h"

using namespace DuiLib;

namespace {

// The first five options pair with kReasons by index; the sixth has no fixed reason and takes its
// text from the input box.
constexpr const wchar_t* kOptionNames[6] = {L"opt1", L"opt2", L"opt3", L"opt4", L"opt5", L"opt6"};
constexpr const char* kReasons[5] = {"需要解绑手机", "不想再使用Zorbel、Zorbel1对1学生端、Zorbel1对1老师端、Zorbel家长",
                                     "安全／隐私", "这是多余的账户", "客服拨打电话过于频繁"};
constexpr int kSubmitTimeout = 10;

}  // namespace

LogoutWnd::LogoutWnd(HWND owner)
    : m_phone(g_user_info.phone_no), m_uid(g_user_info.uid), m_nickName(g_user_info.nick_name), m_owner(owner) {}

// "12345678901" gives "123****8901" and "12345" gives "123****". The size test before the second
// substr matters, because a start beyond the end of the string throws.
std::string LogoutWnd::MaskPhone(const std::string& phone) {
  const std::string head = phone.substr(0, std::min<size_t>(3, phone.size()));
  const std::string tail = phone.size() > 7 ? phone.substr(7) : std::string();
  return head + "****" + tail;
}

std::wstring LogoutWnd::RecordPath() { return GetUserDataPath(L"tvrjorvo_st/config/") + L"logout-record.xml"; }

void LogoutWnd::WriteRecord(const std::string& phone) {
  const std::wstring path = RecordPath();
  XmlDocument doc;
  bool found = false;
  // The search enters root and stops on LogOut, so the SetAttribute after the fallback block
  // changes the element already in the file and the loaded document is what gets saved.
  if (doc.Load(path) && doc.FindElement(L"root")) {
    doc.EnterElement();
    found = doc.FindElement(L"LogOut");
  }
  if (!found) {
    // Unreadable, or without the element: a fresh document.
    XmlDocument fresh;
    fresh.AddElement(L"root");
    fresh.EnterElement();
    fresh.AddElement(L"LogOut");
    fresh.SetAttribute(L"phonenumber", AnsiToWide(phone));
    fresh.Save(path);
    return;
  }
  doc.SetAttribute(L"phonenumber", AnsiToWide(phone));
  doc.Save(path);
}

void LogoutWnd::InitWindow() {
  SetIcon(107);
  m_pBtnClose = m_PaintManager.FindControl(L"btnClose");
  m_pBtnMin = m_PaintManager.FindControl(L"btnMin");
  m_pSwitch = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"mainSwitch"));
  m_pApply1 = m_PaintManager.FindControl(L"apply_logout1");
  m_pApply2 = m_PaintManager.FindControl(L"apply_logout2");
  m_pAgreement = m_PaintManager.FindControl(L"logout_agreement");
  m_pInputBox = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"input_box"));
  for (int i = 0; i < 6; ++i) m_pOptions[i] = static_cast<COptionUI*>(m_PaintManager.FindControl(kOptionNames[i]));
  if (CControlUI* layout = m_PaintManager.FindControl(L"user_name_layout")) {
    if (m_nickName.empty()) layout->SetVisible(false);
    else if (CControlUI* name = m_PaintManager.FindControl(L"user_name")) name->SetText(AnsiToWide(m_nickName).c_str());
  }
  if (CControlUI* phone = m_PaintManager.FindControl(L"user_phone")) phone->SetText(AnsiToWide(MaskPhone(m_phone)).c_str());
}

void LogoutWnd::Notify(TNotifyUI& msg) {
  // The null test also guards the comparisons below: a null sender would equal the pointer of any
  // control the skin lacks, and could close the window.
  if (!msg.pSender || msg.sType != DUI_MSGTYPE_CLICK) return;
  if (msg.pSender == m_pBtnClose) {
    Close(kClosed);
  } else if (msg.pSender == m_pBtnMin) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (msg.pSender == m_pApply1) {
    if (m_pSwitch && m_pSwitch->GetCurSel() == 0) m_pSwitch->SelectItem(1);
  } else if (msg.pSender == m_pApply2) {
    Submit();
  } else if (msg.pSender == m_pAgreement) {
    OpenAgreement();
  } else {
    for (int i = 0; i < 6; ++i) {
      // The kit selects the option before the click arrives: the last
      // chosen one tells whether it was already selected.
      if (msg.pSender != m_pOptions[i] || m_chosen == i) continue;
      m_chosen = i;
      // Index 5 is the free-text option; choosing another one hides the box again.
      if (m_pInputBox) m_pInputBox->SetVisible(i == 5);
      if (m_pApply2) m_pApply2->SetEnabled(true);
    }
  }
}

void LogoutWnd::OpenAgreement() {
  auto* page = new ui_webViewWrapper(ui_webViewWrapper::kKindPlain, AnsiToWide(signin_hosts::AgreementPage()),
                                     L"用户注销协议");
  if (!page->Create(m_hWnd, L"", WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                    0)) {
    // No window exists after a failed Create, so no final message will come and the page is freed
    // by hand.
    delete page;
    return;
  }
  page->CenterWindow();
  page->ShowModal();
}

void LogoutWnd::Submit() {
  std::string reason;
  // Stops at the first selected option: with only opt3 selected, the reason is kReasons[2]. The
  // input box is read only when none of the five is selected.
  for (int i = 0; i < 5 && reason.empty(); ++i)
    if (m_pOptions[i] && m_pOptions[i]->IsSelected()) reason = kReasons[i];
  if (reason.empty() && m_pOptions[5] && m_pOptions[5]->IsSelected() && m_pInputBox)
    reason = WideToAnsi(m_pInputBox->GetText().str());
  Json::Value body;
  // The texts are held in the system code page, while the request body needs UTF-8.
  body["username"] = AnsiToUtf8(m_nickName);
  body["iphone"] = AnsiToUtf8(m_phone);
  body["reason"] = AnsiToUtf8(reason);
  body["type"] = m_type;
  body["uid"] = m_uid;
  body["terminal_name"] = AnsiToUtf8(m_terminalName);
  // Passing m_hWnd brings the answer back as a window message, handled in HandleCustomMessage.
  g_http_business.req_user_cancellation(kSubmitTimeout, m_hWnd, 0, WriteJsonCompact(body, false));
}

LRESULT LogoutWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
  if (uMsg != WM_HTTP_RESPONSE) return 0;
  bHandled = TRUE;
  OnReply(reinterpret_cast<HttpRequestResult*>(lParam));
  return 0;
}

void LogoutWnd::OnReply(HttpRequestResult* result) {
  if (!result) {
    LOG(ERROR) << "why get here???";
    return;
  }
  // The message hands over ownership of the result, so it is freed on each return below, also when
  // it answers another request.
  std::unique_ptr<HttpRequestResult> owned(result);
  if (result->request_id != RSP_FLAG_USER_CANCELLATION) return;
  Json::Value reply;
  // The object test has to come before the lookup by name, which JsonCpp does not allow on other
  // value types such as arrays.
  if (!json_read::Parse(result->body, &reply) || !reply.isObject() || !reply["statusCode"].isIntegral())
    return;
  // A refusal shows the service's message. A nonzero result from the box closes this window too; 0
  // leaves it open for another try.
  if (reply["statusCode"].asInt64() != 0) {
    MsgBoxOptions options;
    options.parent = m_hWnd;
    options.tip = L"提交失败";
    options.content = reply["msg"].isString() ? Utf8ToWide(reply["msg"].asString().c_str()) : std::wstring();
    options.ok_text = L"知道了";
    options.cancel_text = L"";
    ui_msg_box box;
    if (box.Show(options) != 0) Close(kClosed);
    return;
  }
  WriteRecord(m_phone);
  // Posted rather than sent, so the owner's handling does not hold up the Close below.
  if (m_owner) ::PostMessageW(m_owner, kRefreshMessage, 0, 0);
  Close(kClosed);
}

void LogoutWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
