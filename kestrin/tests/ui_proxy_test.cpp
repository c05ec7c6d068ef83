// The network settings box, headless: the stored choice selects its item,
// the labels follow the choice, the connection test against the stand-in
// and a refused address, the buttons' results, and "确定" writing the host,
// starting the helper and ending the login window's loop; its picture.
// It runs from a folder of its own, beside a recording helper.
#include "windows/ui_proxy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "utils/config_ini.h"
#include "windows/signin_hosts.h"
#include "windows/ui_login.h"

using namespace DuiLib;
using kit_test::Text;

namespace {

namespace fs = std::filesystem;

const std::string kEast = KESTRIN_HOST_PROXY_EAST;
const std::string kSouth = KESTRIN_HOST_PROXY_SOUTH;

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = (fs::path(root_.path()) / "helper.txt").string();
    // The variable is set in this process, so a helper started from it inherits the path. The path
    // lies under this test's own root, so no test reads what another one's helper wrote.
    setenv("FAKE_JORVOHELPER_LOG", log_.c_str(), 1);
  }
  // The tests end the box with DestroyWindow or with a button that closes it, and never delete the
  // pointer. The checks are EXPECT and not ASSERT because ASSERT cannot be used in a function that
  // returns a value.
  static ui_proxy* Open(HWND parent = nullptr) {
    auto* wnd = new ui_proxy();
    EXPECT_NE(wnd->Create(parent, L"网络设置", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
    return wnd;
  }
  static CComboUI* Combo(ui_proxy* wnd) {
    return static_cast<CComboUI*>(wnd->m_PaintManager.FindControl(L"proxy_combo"));
  }
  // Gives "" for a missing key as well as for an empty one, so an expected "" does not tell the
  // two apart.
  std::string StoredHost() { return ReadConfigIniString(GetConfigIniPath(), "Proxy", "host"); }
  // A log that does not exist yet reads as "", which is what lets the tests poll until the helper
  // has written something.
  std::string HelperLog() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing_support::TempDataRoot root_;
  std::string log_;
};

TEST_F(ProxyTest, TheStoredHostSelectsItsItemAndTheLabelsFollowTheChoice) {
  // The row without a key must come first: the later rows write the key and nothing removes it
  // again. A host that is neither of the two known ones falls back to item 0 with blank labels.
  struct Case {
    const char* stored;  // nullptr: no key
    int item;
    std::string address;
    std::wstring port;
  } cases[] = {
      {nullptr, 0, "", L""},
      {"", 0, "", L""},
      {"unknown.example", 0, "", L""},
      {kEast.c_str(), 1, kEast, L"80"},
      {kSouth.c_str(), 2, kSouth, L"80"},
  };
  for (const Case& c : cases) {
    if (c.stored) WriteConfigIniString(GetConfigIniPath(), "Proxy", "host", c.stored);
    ui_proxy* wnd = Open();
    ASSERT_EQ(Combo(wnd)->GetCount(), 3);
    EXPECT_EQ(Combo(wnd)->GetCurSel(), c.item) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(Text(wnd, L"proxy_add"), AnsiToWide(c.address));
    EXPECT_EQ(Text(wnd, L"proxy_port"), c.port);
    DestroyWindow(wnd->GetHWND());
  }
  // The last row left the southern host stored, so this box opens on item 2 and both selections
  // below are real changes.
  ui_proxy* wnd = Open();
  const wchar_t* items[] = {L"不使用代理", L"华东区", L"华南区"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Combo(wnd)->GetItemAt(i)->GetText().str(), items[i]);
  Combo(wnd)->SelectItem(1);
  EXPECT_EQ(Text(wnd, L"proxy_add"), AnsiToWide(kEast));
  EXPECT_EQ(Text(wnd, L"proxy_port"), L"80");
  Combo(wnd)->SelectItem(0);
  EXPECT_EQ(Text(wnd, L"proxy_add"), L"");
  EXPECT_EQ(Text(wnd, L"proxy_port"), L"");
  DestroyWindow(wnd->GetHWND());
}

TEST_F(ProxyTest, TheConnectionTestShowsTheDelayOrTheFailure) {
  testing_support::DevServer server;
  ui_proxy* wnd = Open();
  auto* time = static_cast<CLabelUI*>(wnd->m_PaintManager.FindControl(L"time"));
  SetHttpBaseUrl(server.base_url());
  ASSERT_TRUE(kit_test::Click(wnd, L"test_button"));
  const std::wstring shown = time->GetText().str();
  // rfind from position 0 only matches at the start, so this and the next check accept a text such
  // as "延时 12 ms" whatever the delay is.
  EXPECT_EQ(shown.rfind(L"延时 ", 0), 0u) << WideToUtf8(shown.c_str());
  EXPECT_EQ(shown.substr(shown.size() - 3), L" ms");
  EXPECT_EQ(time->GetTextColor(), ui_proxy::kDelayColour);
  // The server is still running, so the failure comes from the address alone. It also shows that a
  // second test replaces the text and colour of the first.
  SetHttpBaseUrl("http://127.0.0.1:1");
  ASSERT_TRUE(kit_test::Click(wnd, L"test_button"));
  EXPECT_EQ(time->GetText().str(), L"连接失败");
  EXPECT_EQ(time->GetTextColor(), ui_proxy::kFailureColour);
  EXPECT_EQ(StoredHost(), "");  // the test changes nothing
  DestroyWindow(wnd->GetHWND());
}

TEST_F(ProxyTest, CancelAndCloseChangeNothing) {
  WriteConfigIniString(GetConfigIniPath(), "Proxy", "host", kSouth);
  struct Case {
    const wchar_t* button;
    UINT result;
  } cases[] = {{L"btnCancle", ui_proxy::kCancelled}, {L"btnClose", ui_proxy::kClosed}};
  for (const Case& c : cases) {
    ui_proxy* wnd = Open();
    // Chooses the eastern host while the southern one is stored, so that a button which wrote the
    // choice would be noticed below.
    Combo(wnd)->SelectItem(1);
    // Posted before ShowModal, which does not return until the box is closed: its loop is what
    // delivers the click.
    ASSERT_TRUE(kit_test::PostClick(wnd, c.button));
    EXPECT_EQ(wnd->ShowModal(), c.result);
  }
  EXPECT_EQ(StoredHost(), kSouth);
  EXPECT_EQ(HelperLog(), "");
  // The path is quoted, so one with spaces stays a single argument.
  EXPECT_EQ(ui_proxy::HelperParameters(L"/opt/k/kestrin", 42), L"file_path=\"/opt/k/kestrin\" pid=42");
}

// Finds the box once the login window's settings button has opened it
// (inside the box's own loop), picks the item and presses "确定".
int g_item = 0;

LRESULT CALLBACK FinderProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wparam, lparam);
  HWND found = FindWindowW(L"ui_proxy", nullptr);
  // The window's user data holds a CWindowWnd pointer, so the value is read back as that type
  // first and then cast down to ui_proxy. Casting the raw number straight to ui_proxy would skip
  // any pointer adjustment between the two.
  auto* proxy =
      found ? static_cast<ui_proxy*>(reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(found, GWLP_USERDATA))) : nullptr;
  auto* combo = proxy ? static_cast<CComboUI*>(proxy->m_PaintManager.FindControl(L"proxy_combo")) : nullptr;
  // Not yet shown, or its items not yet filled.
  if (!combo || combo->GetCount() < 3) return 0;
  // Stopped before the click is posted, so a later tick cannot find the box again and confirm it
  // twice.
  KillTimer(hwnd, 1);
  combo->SelectItem(g_item);
  kit_test::PostClick(proxy, L"btnOK");
  return 0;
}

// Runs the whole way from the login window: the posted click opens the box once login's loop runs,
// the finder's timer fires inside the box's nested loop and confirms the item, and the quit
// request ends both loops. Returns what the login window's ShowModal gave.
UINT ConfirmFromLogin(int item) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FinderProc;
  wc.lpszClassName = L"proxy_test_finder";
  RegisterClassExW(&wc);
  HWND finder = CreateWindowExW(0, L"proxy_test_finder", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // The window procedure has no parameter for the item, so it goes through this global, set before
  // the timer starts.
  g_item = item;
  auto* login = new ui_login();
  EXPECT_NE(login->Create(nullptr, L"登录", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(kit_test::WaitPainted(login->GetHWND()));
  EXPECT_TRUE(kit_test::PostClick(login, L"btnProxy"));
  // A timer, not posted messages: those would hold back the box's first paint.
  SetTimer(finder, 1, 10, nullptr);
  // Kept because the login object may be gone once its loop has ended. From then on only the
  // handle is used.
  HWND login_hwnd = login->GetHWND();
  UINT result = login->ShowModal();
  // The quit request that ended both loops is not for this test's loop.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  if (IsWindow(login_hwnd)) DestroyWindow(login_hwnd);
  DestroyWindow(finder);
  return result;
}

TEST_F(ProxyTest, ConfirmWritesTheHostStartsTheHelperAndEndsTheLoginLoop) {
  // The helper is expected to be told the program's path in the folder of this executable, and the
  // id of the process that started it, here the test itself.
  const std::string expected_helper = "file_path=" + GetExeDirectory() + "/kestrin\npid=" + std::to_string(getpid()) + "\n";
  EXPECT_NE(ConfirmFromLogin(1), ui_login::kSignedIn);
  EXPECT_EQ(StoredHost(), kEast);
  // The helper is a process of its own and may write after the loop has ended, so the log is
  // waited for.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !HelperLog().empty(); }));
  EXPECT_EQ(HelperLog(), expected_helper);

  // Without this the next wait would be satisfied at once by the lines of the first helper.
  fs::remove(log_);
  EXPECT_NE(ConfirmFromLogin(0), ui_login::kSignedIn);
  EXPECT_EQ(StoredHost(), "");
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !HelperLog().empty(); }));
  EXPECT_EQ(HelperLog(), expected_helper);
}

TEST_F(ProxyTest, LooksLikeTheReference) {
  WriteConfigIniString(GetConfigIniPath(), "Proxy", "host", kEast);
  ui_proxy* wnd = Open();
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cx, 272);
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cy, 292);
  // The failure text is the same on every run, while a measured delay would change the picture.
  SetHttpBaseUrl("http://127.0.0.1:1");
  ASSERT_TRUE(kit_test::Click(wnd, L"test_button"));
  ASSERT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("ui_proxy_st.png")));
  DestroyWindow(wnd->GetHWND());
}

}  // namespace
