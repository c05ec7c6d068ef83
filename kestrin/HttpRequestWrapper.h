// Asynchronous business requests: each runs on a thread of its own and its
// outcome reaches the requesting window as WM_HTTP_RESPONSE.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// wParam: the request id (an RSP_FLAG_ value); lParam: HttpRequestResult*.
#define WM_HTTP_RESPONSE (WM_USER + 0x412)

enum : uint16_t {
  RSP_FLAG_CHECK_VERSION = 0x412,
  RSP_FLAG_GET_INIT_DATA = 0x415,
  RSP_FLAG_GET_QRCODE = 0x417,
  RSP_FLAG_SET_TMP_DATA = 0x418,
  RSP_FLAG_GET_TMP_DATA = 0x419,
  RSP_FLAG_GET_NOTICE_INFO = 0x41a,
  RSP_FLAG_REPORT_STUDENT_TEST = 0x41c,
  RSP_FLAG_UPLOAD_PDF = 0x41e,
  RSP_FLAG_UPLOAD_NOTES_PICTURE = 0x420,
  RSP_FLAG_UPLOAD_LOCAL_PICTURE = 0x421,
  RSP_FLAG_UPLOAD_RECORD_AUDIO = 0x422,
  RSP_FLAG_REPORT_TEST_RESULT2 = 0x424,
  RSP_FLAG_SET_WRITE_PAGE = 0x425,
  RSP_FLAG_LOGIN_RESERVED = 0x426,
  RSP_FLAG_LOGIN = 0x427,
  RSP_FLAG_REMIND_STUDENT = 0x428,
  RSP_FLAG_SET_INCENTIVE = 0x429,
  RSP_FLAG_GET_INCENTIVE = 0x42a,
  RSP_FLAG_USER_CANCELLATION = 0x42b,
  RSP_FLAG_GET_STUAVATAR = 0x42d,
  RSP_FLAG_GET_QUICK_TALK = 0x42e,
  RSP_FLAG_OVER_COURSE = 0x42f,
  RSP_FLAG_REPORT_LOG = 0x430,
  RSP_FLAG_FEEDBACK = 0x431,
  RSP_FLAG_CREATE_PLAYBACK = 0x432,
  RSP_FLAG_GET_CONFIG = 0x433,
  RSP_FLAG_GET_TEST_PAPER_URL = 0x434,
  RSP_FLAG_GET_TEST_PAPER_REPORT_URL = 0x435,
  RSP_FLAG_ADD_BEAN = 0x436,
  RSP_FLAG_GET_BEANS = 0x437,
  RSP_FLAG_SEND_DEBUG_DEVICE_LOG = 0x438,
  RSP_FLAG_CHECK_DEVICE = 0x439,
  RSP_FLAG_GET_TECH_HELP_MSG = 0x43a,
  RSP_FLAG_GET_CHAT_URL = 0x43b,
  RSP_FLAG_GET_STUDENT_NOTES_INFO = 0x43c,
  RSP_FLAG_UPLOAD_NOTATION = 0x43d,
};

// The outcome of one request, made on its request thread and posted with
// WM_HTTP_RESPONSE. Owner: the receiving window from the successful post
// on (it deletes the record, and a heap user value with it); a record whose
// post fails is deleted by the request thread.
struct HttpRequestResult {
  bool success = false;     // a reply arrived, whatever its HTTP status
  std::string error_text;   // "", "init curl error" or a fixed failure text
  std::string body;         // the reply exactly as received
  HWND window = nullptr;
  UINT message = 0;
  uint16_t request_id = 0;  // equals wParam
  intptr_t user_value = 0;  // the caller's, untouched
  int http_status = 0;      // 0 when no reply came
};

// Cookie-file lines of the business cookies, refilled after each completed
// transfer whose URL contains "login" (written by that request thread before
// it posts its result; read on the UI thread after the login result).
extern std::vector<std::string> g_cookie_list;
// A copy of g_cookie_list taken under the lock of its refills.
std::vector<std::string> CopyCookieList();
// Empties g_cookie_list and the business cookie store, so that a sign-in
// finds only the cookies its own reply set.
void ForgetLoginCookies();

class HttpRequestWrapper {
 public:
  struct FormPart {
    std::string name;
    std::string value;  // any bytes, sent with its exact length
    bool is_file = false;
    std::string file_path;
  };

  // One request in flight. Owner: its request thread, from the start of the
  // thread until it has delivered the outcome.
  struct RequestTask {
    int kind = 0;  // 0 JSON POST, 2 multipart upload
    std::string url;
    std::string body;
    int timeout_seconds = 0;
    HWND window = nullptr;
    UINT message = 0;
    uint16_t request_id = 0;
    intptr_t user_value = 0;
    std::vector<std::string> header_lines;
    std::vector<FormPart> upload_parts;
    void (*completion)(bool success, const std::string& error_text, const std::string& body, HWND window,
                       UINT message, uint16_t request_id, intptr_t user_value, int http_status) = nullptr;
  };

  HttpRequestWrapper() = default;
  // Stops every request still in flight.
  virtual ~HttpRequestWrapper();

  // False when no thread could be started: then no message ever arrives.
  static bool PostJsonAsync(const std::string& url, const std::string& body,
                            const std::vector<std::string>& header_lines, int timeout_seconds, HWND window,
                            UINT message, uint16_t request_id, intptr_t user_value);
  static bool UploadFileAsync(const std::string& url, const std::vector<std::string>& header_lines,
                              const std::vector<FormPart>& upload_parts, int timeout_seconds, HWND window,
                              UINT message, uint16_t request_id, intptr_t user_value);
  static bool StartRequestThread(const std::string& url, const std::string& body,
                                 const std::vector<std::string>& header_lines,
                                 const std::vector<FormPart>& upload_parts, int timeout_seconds, HWND window,
                                 UINT message, uint16_t request_id, intptr_t user_value, int kind);

  static unsigned RequestThreadProc(RequestTask* task);
  static bool PerformJsonPost(const RequestTask& task, std::string* body, std::string* error_text, int* http_status);
  static bool PerformFormUpload(const RequestTask& task, std::string* body, std::string* error_text,
                                int* http_status);
  static void PostResult(bool success, const std::string& error_text, const std::string& body, HWND window,
                         UINT message, uint16_t request_id, intptr_t user_value, int http_status);

  // Aborts every transfer in flight (they deliver as failed) and joins every
  // request thread; requests asked for meanwhile are refused. Called at
  // shutdown, before the windows and the business object go.
  static void StopAll();
  // Request threads started and not yet joined.
  static size_t RunningCount();
};

// "%d.%d.%d.%d" of the program's version ("0.0.0.0" when it is unknown).
std::string GetClientVersionString();
// "PcStudent".
std::string GetClientTypeString();
// The business cookie file "tvrjorvo_st/cookie/cookie". Cookies are kept
// in memory; the start-up removes a file an older client may have left.
std::string GetCookieFilePath();
// 32 lower-case hex digits of the MD5 of the bytes; "" on failure.
std::string CalcMd5Hex(const void* data, int length);

// "Host:" and the service's own host when requests go through a proxy host
// in production; "" otherwise.
std::string BusinessHostHeaderLine();
