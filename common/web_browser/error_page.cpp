/*
 * Builds the HTML shown after a failed load. LoadErrorPage reads the template beside the program
 * and hands its text to ErrorPageFor, which puts the message at the mark or falls back to a
 * built-in page that names the URL and error.
 */
#include "web_browser/error_page.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/path_util.h"

namespace client {
namespace {

const char kErrorMark[] = "ERR_TEXT";

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  // One pass over the input, so the "&" of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string ErrorPageFor(const std::string& page_file, bool file_opened, const std::string& failed_url,
                         int error_code, const std::string& error_text) {
  if (file_opened) {
    size_t mark = page_file.find(kErrorMark);
    if (mark != std::string::npos) {
      char message[1024];
      std::snprintf(message, sizeof(message), "页面加载失败（%d）,请刷新重试。", error_code);
      // sizeof counts the closing NUL: 9 bytes for a mark of 8 characters, hence the - 1.
      return page_file.substr(0, mark) + message + page_file.substr(mark + sizeof(kErrorMark) - 1);
    }
  }
  return "<html><body bgcolor=\"white\"><h2>Failed to load URL " + HtmlEscaped(failed_url) + " with error " +
         HtmlEscaped(error_text) + " (" + std::to_string(error_code) + ").</h2></body></html>";
}

std::string LoadErrorPage(const std::string& failed_url, int error_code, const std::string& error_text) {
  std::ifstream in(GetExeDirectory() + "/web_err_tip.html", std::ios::binary);
  std::ostringstream text;
  bool opened = static_cast<bool>(in);
  // An empty file leaves the text empty, which has no mark and so gives the fallback page.
  if (opened) text << in.rdbuf();
  return ErrorPageFor(text.str(), opened, failed_url, error_code, error_text);
}

}  // namespace client
