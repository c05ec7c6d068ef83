// The page a browser shows in place of one that failed to load.
#pragma once

#include <string>

namespace client {

// The error page file's text with its first "ERR_TEXT" replaced, or a plain
// fallback page when the file is missing or has no mark. `file_opened`
// false means no file.
std::string ErrorPageFor(const std::string& page_file, bool file_opened, const std::string& failed_url,
                         int error_code, const std::string& error_text);

// The same with "web_err_tip.html" beside the program.
std::string LoadErrorPage(const std::string& failed_url, int error_code, const std::string& error_text);

}  // namespace client
