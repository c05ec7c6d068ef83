// The business API client of the main program: a small synchronous client
// over libcurl and the process-wide business object every request goes
// through.
#pragma once

#include <curl/curl.h>
#include <json/json.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/HttpRequestWrapper.h"
#include "kestrin/SessionRecords.h"

// One answer of a short test.
struct StudentTestAnswer {
  int q_id = 0;
  std::string student_answer;
  bool is_correct = false;
};

// One marked homework question; texts in the system code page.
struct HomeworkCorrection {
  std::string hw_id;
  std::string question_id;
  std::string result;
  std::string new_image;
  std::string has_finished;
};

// The outcome of the self device test.
struct DebugDeviceLogInfo {
  std::string app_id;
  std::string os;
  std::string model;
  std::string device_id;
  std::string cur_version;
  std::string loudspeaker;
  std::string microphone;
  std::string camera;
  std::string earphone;
  std::string network_speed;
  std::string microphone_url;
  std::string camera_url;
};

// Blocking POST of a JSON body and GET of a whole URL. Not re-entrant: one
// transfer per object at a time.
class HttpClient {
 public:
  enum Result { kDone = 0, kFailed = 1, kTimedOut = 2 };

  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POST `body` to base URL + "/" + `path` (the base URL alone for an empty
  // path). The reply is appended to `reply`; `error_text` gets the failure
  // text. Any HTTP status counts as done.
  int Post(const std::string& path, const std::string& body, std::string& error_text, std::string& reply);
  // GET of a whole URL with this object's session value and log-id prefix.
  int Get(const std::string& url, std::string& error_text, std::string& reply);

  const std::string& base_url() const { return base_url_; }
  void set_base_url(const std::string& url) { base_url_ = url; }
  const std::string& session_value() const { return session_value_; }
  void set_session_value(const std::string& value) { session_value_ = value; }
  const std::string& logid_prefix() const { return logid_prefix_; }
  void set_logid_prefix(const std::string& prefix) { logid_prefix_ = prefix; }
  int timeout() const { return timeout_; }
  void set_timeout(int seconds) { timeout_ = seconds; }
  // "ClientVersion:PcStudent-a.b.c.d".
  const std::string& client_version_line() const { return client_version_line_; }

 private:
  int Perform(const std::string& url, const std::string* body, std::string& error_text, std::string& reply);

  std::string base_url_;
  CURL* handle_ = nullptr;
  std::string session_value_;
  std::string logid_prefix_;
  int timeout_ = 30;
  std::string client_version_line_;
};

// The one business object of the process (g_http_business). Used on the UI
// thread only; the asynchronous requests copy what they need.
class HttpBusiness : public HttpClient {
 public:
  HttpBusiness();
  ~HttpBusiness() override;

  // The request body: compact JSON, members in ascending key order, one
  // line feed at the end ("null\n" for a request without keys).
  static std::string WriteBody(const Json::Value& body);

  // Header lines handed to the asynchronous requests.
  std::string CookieLine() const;  // "Cookie: tavrin_session=" and the session value
  static std::string LogIdLine();  // "logid: " and the tick count

  // JSON POST to base URL + `path` (which starts with "/"), answered with
  // WM_HTTP_RESPONSE; true when the request thread was started.
  bool PostJsonAsync(const std::string& path, const std::string& body, const std::vector<std::string>& header_lines,
                     int timeout_seconds, HWND window, uint16_t request_id, intptr_t user_value);
  // Multipart upload to base URL + "/" + `upload_path`.
  bool UploadFileAsync(const std::string& upload_path, const std::vector<HttpRequestWrapper::FormPart>& parts,
                       const std::vector<std::string>& header_lines, int timeout_seconds, HWND window,
                       uint16_t request_id, intptr_t user_value);

  // The judged synchronous request: Post, then the reply's "msg" into
  // `message` and its "success" as the result. A transfer failure leaves
  // the failure text in `message`. A reply that does not parse, or whose
  // "msg", "success" or "data" has the wrong type, is a bad reply: false,
  // logged as "parse error:" and the reply, and `message` becomes
  // "接口返回异常内容" when `set_parse_text` is true. `reply` (optional)
  // receives the parsed reply, `raw` (optional) the raw text.
  bool PostJudged(const std::string& path, const std::string& body, bool set_parse_text, std::string& message,
                  Json::Value* reply = nullptr, std::string* raw = nullptr, bool log_parse_error = true);

  // ---- synchronous requests (UI thread; block for up to the client timeout)

  // True when the transfer completed; `reply` gets the raw reply.
  bool req_check_version(const std::string& cur_version, std::string& reply, std::string& message);
  bool req_qa_image(int room_id, const std::string& img_url, std::string& message);
  bool req_get_course_file(const std::string& course_id, std::string& reply);
  // `content` gets the whole raw reply, and only when the service accepted.
  bool req_get_homework_content(std::string& content, std::string& message, std::string hw_id);
  bool req_correct_homework(const HomeworkCorrection* correction, std::string& message);
  bool req_vexlo_add(const std::string& vexlo_param, const std::string& hw_id);
  // Fills `info` only when the service accepted and the reply reads whole.
  bool req_connect_classroom(const std::string& course_id, std::string& message, ClassRoomInfo& info,
                             std::string& reply);
  bool req_connect_classroom_v2(const std::string& course_id, std::string& message, std::string& reply);

  // ---- asynchronous requests: true when the request thread was started;
  // the answer arrives at `window` as WM_HTTP_RESPONSE.

  bool req_check_version_asyn(const std::string& cur_version, HWND window, intptr_t user_value,
                              std::string phone_no);
  // `passwd` is the MD5 hex digest of the password, never the password.
  bool req_login(const std::string& phone_no, const std::string& passwd, HWND window);
  bool req_get_init_data(HWND window);
  bool req_user_cancellation(int timeout, HWND window, intptr_t user_value, std::string body);
  bool req_feedback(int timeout, HWND window, intptr_t user_value, std::string body);
  bool req_get_notice_info(int tid, HWND window);
  bool req_check_device(HWND window, const std::string& device_id, const std::string& device_check_location);
  bool req_get_student_notes_info(HWND window, const std::string& course_id);
  bool req_upload_pdf(const std::string& course_id, const std::string& file_path, HWND window, intptr_t user_value);
  bool req_upload_record_audio(const std::string& course_id, const std::string& file_path, HWND window,
                               intptr_t user_value);
  bool req_upload_notes_picture(const std::string& file_path, HWND window, intptr_t user_value);
  bool req_upload_picture(const std::string& file_path, HWND window, intptr_t user_value);
  bool req_report_log(const std::string& course_id, int code, HWND window, intptr_t user_value);
  bool req_over_course(const std::string& course_id, unsigned int course_time, HWND window);
  bool req_set_tmp_data(const std::string& key, const std::string& value, HWND window);
  // The user value is a malloc'ed copy of the key; the answering window frees it.
  bool req_get_tmp_data(const std::string& key, HWND window);
  bool req_set_incentive(const std::string& course_id, int num, int type, HWND window);
  bool req_get_incentive(const std::string& course_id, HWND window);
  bool remindStudent(HWND window, std::string course_id);
  bool req_get_config_asyn(HWND window);
  bool req_get_test_paper_url_asyn(const std::string& course_id, const std::string& subject,
                                   const std::string& grade, int plan_time, int uid, HWND window);
  bool getTestPaperReportUrl(const std::string& course_id, HWND window);
  bool addBean(const std::string& course_id, int uid, int point, HWND window);
  bool req_get_beans(const std::string& course_id, HWND window);
  bool req_get_tech_help_msg(int uid, int64_t start_time, HWND window, std::string nick_name);
  bool req_get_chat_url(int uid, HWND window, std::string nick_name, std::string course_id);
  bool getAvatarAndName(int uid, int tid, HWND window);
  bool getQuickTalk(int uid, int tid, HWND window);
  bool req_get_upload_qrcode(int room_id, HWND window);
  bool setWritePage(const std::string& course_id, int write_page, HWND window);
  bool req_report_student_test(const std::string& course_id, int cp_id, std::vector<StudentTestAnswer> answers,
                               HWND window, int timeout, intptr_t user_value);
  bool create_playback(const std::string& course_id, HWND window);
  bool req_upload_notation(const std::vector<std::string>& urls, const std::string& course_id,
                           const std::string& review, HWND window);
  bool req_send_debug_device_log(HWND window, DebugDeviceLogInfo info);

  const std::string& second_session_value() const { return second_session_value_; }
  void SetSessionValues(const std::string& value);

  HttpRequestWrapper& wrapper() { return wrapper_; }

 private:
  std::string second_session_value_;
  HttpRequestWrapper wrapper_;
};

extern HttpBusiness g_http_business;

// The session value of g_http_business, "" before sign-in.
std::string GetSessionValue();
// Both session values of g_http_business. CR and LF are dropped: the value
// goes into header lines.
void SetSessionValue(const std::string& value);
// The business base URL of g_http_business; always true.
bool SetHttpBaseUrl(const std::string& url);

// libcurl's write callback: appends to `target` when it is set and never
// aborts a transfer.
size_t AppendReplyToString(void* data, size_t size, size_t count, std::string* target);

std::string Int32ToString(int value);
std::string Int64ToString(int64_t value);

// "接口返回异常内容": the reply text for a reply that does not parse.
extern const char kBadReplyText[];

// Percent-encoding of every byte but ASCII letters, digits and "-._~".
std::string UrlEscape(const std::string& text);
// The leading decimal number of a text (sign and blanks allowed), 0 when
// there is none; saturates instead of overflowing.
int64_t LeadingDecimal(const std::string& text);
// The "info" text of a course-log code, in UTF-8; "" for an unknown code.
std::string CourseLogInfoText(int code);
