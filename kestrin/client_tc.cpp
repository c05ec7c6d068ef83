/*
 * Runs the student program from process start to exit. A browser sub-process leaves through
 * cef_execute_process and a second instance leaves at the mutex; the first instance then brings up
 * the browser runtime, logging, zone services, plugins, local databases and HTTP in a fixed order.
 * The login window decides whether the main window and its message loop run. A Started record
 * notes what is up, and the finish lambda hands it to ShutdownServices, so an early exit and a
 * normal one share one teardown.
 */
#include "client_tc.h"

#include <curl/curl.h>
#include <glog/logging.h>
#include <win32/com.h>
#include <win32/display.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "BiReporter.h"
#include "Configure.h"
#include "HttpDns.h"
#include "HttpRequestWrapper.h"
#include "LogHelper.h"
#include "SessionRecords.h"
#include "StartupChecks.h"
#include "cef/cef_app.h"
#include "cef/cef_command_line.h"
#include "cef/cef_cookie.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/chat/RichEditHelper.h"
#include "common/httpclient/httpclientDll.h"
#include "common/version_util.h"
#include "duilib/UIBase.h"
#include "duilib/UIManager.h"
#include "http-helper/HttpBusiness.h"
#include "im_report.h"
#include "plugin/PluginManager.h"
#include "record_db.h"
#include "sonvar.h"
#include "utils/util.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"
#include "web_browser/mathjax_setting.h"
#include "windows/ui_login.h"
#include "windows/ui_main.h"
#include "windows/ui_msgbox.h"
#include "zone/zone_wrapper_instance.h"

namespace {

// Only the pointer is kept, not a copy, so the vector must stay alive while the browser runtime
// uses it.
int g_argc = 0;
char** g_argv = nullptr;

constexpr wchar_t kSingleInstanceMutex[] = L"Brindo_Student";

// Windows are shown on X unless the environment says otherwise.
constexpr char kDisplaySetting[] = "x11";

const wchar_t* const kDataFolders[] = {
    L"tvrjorvo_st/",         L"tvrjorvo_st/replay/",  L"tvrjorvo_st/Images/",   L"tvrjorvo_st/html/",
    L"tvrjorvo_st/capture/", L"tvrjorvo_st/cache/",   L"tvrjorvo_st/logs/",     L"tvrjorvo_st/logsbak/",
    L"tvrjorvo_st/config/",  L"tvrjorvo_st/imgtmp/",  L"tvrjorvo_st/update/",   L"tvrjorvo_st/record/",
    L"tvrjorvo_st/cefcache/", L"tvrjorvo_st/cookie/", L"tvrjorvo_st/plugins/",
};

// What start-up has brought up, so that every way out stops exactly that,
// in the normal exit's order.
struct Started {
  bool analytics = false;
  bool report = false;
  // Borrowed: the unique_ptr in wWinMain owns the context and is reset only after ShutdownServices
  // has used this pointer.
  client::MainContextImpl* context = nullptr;
  bool zone = false;
  bool plugins = false;
  bool curl = false;
};

// The flags let this run at whatever point start-up stopped: a service whose flag is still false
// is left alone.
void ShutdownServices(Started& started) {
  if (started.analytics) BiReporter::GetInstance().Stop();
  if (started.report) ImReport::Instance().StopThreads();
  // Requests still running post to windows that are gone by now.
  HttpRequestWrapper::StopAll();
  // The browser runtime is shut down only if it reports itself initialized, and SetShutdown
  // records the fact so that it is not done twice.
  if (started.context && started.context->initialized() && !started.context->shutdown()) {
    cef_shutdown();
    started.context->SetShutdown();
  }
  AudioPlayer::Finalize();
  if (started.zone) g_zone_wrapper.Stop();
  if (started.plugins) PluginManager::Instance()->Stop();
  if (started.curl) curl_global_cleanup();
}

void ShowClockWarning() {
  auto* box = new ui_msgbox(ui_msgbox::kTypeNotice);
  box->SetTexts(L"提示", L"当前系统时间异常!影响客户端正常功能使用。请您进行时间的校正。");
  // Only a box whose Create failed is deleted here; once it has been shown, the pointer is not
  // touched again.
  if (!box->Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0)) {
    delete box;
    return;
  }
  box->CenterWindow();
  box->ShowModal();
}

// Gives the dialog's result, which wWinMain compares with kSignedIn, or 0 when the window could
// not be created.
UINT ShowLoginModal() {
  auto* login = new ui_login();
  if (!login->Create(nullptr, L"登录", UI_WNDSTYLE_DIALOG, 0)) {
    delete login;
    return 0;
  }
  login->CenterWindow();
  return login->ShowModal();
}

}  // namespace

void SetProgramArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

void RemoveStoredCookieFile() {
  std::string path = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/cookie/")) + "cookie";
  if (FileExists(path)) RemoveFile(path);
}

std::string ScreenResolutionText(const RECT& monitor) {
  char text[32];
  // A 1920 x 1080 monitor whose top left corner is at 0,0 gives 1920*1080. Two ints and the star
  // need at most 23 characters, so the buffer holds any rectangle.
  std::snprintf(text, sizeof text, "%d*%d", static_cast<int>(monitor.right), static_cast<int>(monitor.bottom));
  return text;
}

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  CefMainArgs main_args(g_argc, g_argv);
  CefRefPtr<CefCommandLine> command_line = cef_command_line_create();
  command_line->InitFromString(GetCommandLineW());

  // The renderer's side is the web processes' extension (bin/webext): a
  // renderer start of this program is one more sub-process with no work.
  CefRefPtr<CefApp> app;
  if (client::ClientApp::ProcessTypeFromCommandLine(command_line) == client::ClientApp::BrowserProcess)
    app = new client::ClientAppBrowser();
  else
    app = new client::ClientAppOther();
  // In the browser process this returns -1 at once and start-up goes on; in a sub-process it
  // returns an exit code of 0 or more when the work is over. It has to come before the mutex, or
  // each sub-process would be taken for a second instance and leave.
  int exit_code = cef_execute_process(main_args, app, nullptr);
  if (exit_code >= 0) return exit_code;

  // Kept open for the life of the process.
  CreateMutexW(nullptr, FALSE, kSingleInstanceMutex);
  // The error must be read directly after CreateMutexW, before another call can replace it. No
  // service is up yet, so a plain return is enough.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  win32_SelectDisplayBackend(kDisplaySetting);

  Started started;
  auto context = std::make_unique<client::MainContextImpl>(command_line);
  // Set before Initialize, whose result is not read here; ShutdownServices asks the context itself
  // whether it was initialized.
  started.context = context.get();
  CefSettings settings = client::BuildRuntimeSettings(context.get());
  context->Initialize(main_args, settings, app, nullptr);

  LogHelper::Instance().SetEnvironment(Configure::Instance().GetEnvironment());
  LogHelper::Instance().Init();

  LOG(INFO) << "Init SDK, Envirenment: " << static_cast<int>(Configure::Instance().GetEnvironment());
  g_zone_wrapper.Init(Configure::Instance().GetEnvironment());
  started.zone = true;
  // The media uploader runs beside the program from here on.
  if (g_zone_wrapper.media_record) g_zone_wrapper.media_record->StartUpload();

  CefRefPtr<CefCookieManager> cookies = CefCookieManager::GetGlobalManager(nullptr);
  // With neither a URL nor a cookie name given, CEF deletes the cookies of all hosts, so no web
  // session carries over from an earlier run.
  if (cookies) cookies->DeleteCookies(CefString(), CefString(), nullptr);

  CoInitialize(nullptr);
  // The returned paths are dropped; the calls are made for their effect. The list names the parent
  // folder before its sub-folders, so keep that order when adding one.
  for (const wchar_t* folder : kDataFolders) GetUserDataPath(folder);
  RemoveStoredCookieFile();
  LOG(INFO) << "wWinMain-start!!!";

  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  char version[64];
  // Four ints and three dots take at most 47 characters, which fits the 64.
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", major, minor, build, revision);
  LOG(INFO) << "current version:" << version;
  LogSystemInformation();
  ImReport::Instance().SetVersion(version);
  started.report = true;

  PluginManager* plugins = PluginManager::Instance();
  plugins->SetHttpClient(httpclientDll::Create(plugins, 3));
  started.plugins = true;
  // The formula library's offline copy, fetched once.
  plugins->SetPackagePath(plugins->PluginsFolder() + kMathJaxArchiveName);
  if (!plugins->IsPackageReady()) plugins->RequestPackage(MathJaxArchiveUrl());

  std::wstring classinfo = GetUserDataPath(L"tvrjorvo_st/classinfo/");
  OpenUserStateDb(classinfo);
  OpenChatRecordDb(classinfo);
  // User states do not outlive a run: the table is emptied, given one record under a fixed key,
  // and gets the real user's record only after the login.
  DeleteAllUserStates();
  SaveUserState("88888888", "", "", "");

  DuiLib::CPaintManagerUI::SetInstance(instance);
  if (!AudioPlayer::Initialize()) LOG(ERROR) << "audio player library not set up";

  std::string base_url = Configure::Instance().GetBaseUrl();
  LOG(INFO) << "baseUrl:" << base_url;
  // The HTTP client talks to the address ApplyProxy returns, while ImReport is later given the
  // unchanged base_url. Keep the two apart.
  std::string used_url = HttpDns::Instance().ApplyProxy(base_url);
  LOG(INFO) << "后端请求地址: " << used_url;
  if (!SetHttpBaseUrl(used_url)) LOG(ERROR) << "open http url error";

  std::string bi_url = Configure::Instance().GetBiUrl();
  LOG(INFO) << "biUrl:" << bi_url;
  BiReporter::GetInstance().Start(bi_url);
  started.analytics = true;

  curl_global_init(CURL_GLOBAL_ALL);
  started.curl = true;

  // Captures by reference and empties the locals, so it may run once, as the last act of wWinMain.
  // The services stop first, while the context they look at still exists; then COM is closed and
  // the browser objects are let go.
  auto finish = [&]() {
    ShutdownServices(started);
    CoUninitialize();
    cookies = nullptr;
    context.reset();
    app = nullptr;
    command_line = nullptr;
    return 0;
  };

  // This exit comes before OleInitialize, so unlike the later ones it goes to finish without
  // OleUninitialize.
  if (CheckVersionAtStartup()) {
    LOG(INFO) << "exit for the update";
    return finish();
  }
  // The clock is synchronised only when a server time is known; without one there is nothing to
  // compare with and no warning appears. The warning does not stop the start.
  if (ServerTimeStamp != kNoServerTimeStamp && SyncClockWithServer() != 1) ShowClockWarning();

  std::unique_ptr<wchar_t[]> ole_server(AnsiToWideAlloc((GetExeDirectory() + "/ImageOleCtrl.dll").c_str()));
  // A failed registration is only logged, and the login goes on without the control.
  if (!RegisterOleControl(ole_server.get())) LOG(INFO) << "COM组件注册失败";
  OleInitialize(nullptr);

  if (ShowLoginModal() != ui_login::kSignedIn) {
    LOG(INFO) << "login window closed";
    OleUninitialize();
    return finish();
  }

  ImReport::Instance().SetBaseUrl(base_url, GetSessionValue());
  ImReport::Instance().AddUserAction("登录");
  DWORD start_tick = GetTickCount();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[40];
  // Month and day are padded to two digits: 5 March 2024 becomes 20240305. The text is appended to
  // the phone number in the saved user state below.
  std::snprintf(date, sizeof date, "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  std::string uid_text = Int32ToString(g_user_info.uid);
  ImReport::Instance().SetPhone(g_user_info.phone_no);
  ImReport::Instance().SetUserName(g_user_info.nick_name);
  ImReport::Instance().SetUserId(uid_text);
  ImReport::Instance().SetRole("student");
  BiReporter::GetInstance().SetUserId(g_user_info.uid);
  SaveUserState(g_user_info.phone_no, g_user_info.phone_no + date, g_user_info.nick_name, uid_text);
  LOG(INFO) << "take time:" << (GetTickCount() - start_tick);

  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in before the call.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST), &monitor);
  BiReporter::GetInstance().ReportWithArgs("screen_resolution.get",
                                           {{"uid", uid_text}, {"resolution", ScreenResolutionText(monitor.rcMonitor)}});

  // If the main window cannot be opened the loop is skipped, since nothing would end it, and
  // control falls through to the same teardown.
  if (main_window::OpenMainWindow()) DuiLib::CPaintManagerUI::MessageLoop();
  LOG(INFO) << "main window closed";
  // OLE was initialized after COM, so it is closed before finish calls CoUninitialize.
  OleUninitialize();
  return finish();
}
