// The two reply envelopes of the classroom's business requests.
#pragma once

#include <json/json.h>

#include <string>

namespace class_reply {

// {"success", "msg", "data"}: good when it parses and success is true.
struct ReplyS {
  bool parsed = false;
  bool good = false;
  std::string msg;
  Json::Value data;
};
ReplyS ReadReplyS(const std::string& body);

// {"statusCode", "msg", "data"}: false (logged under the handler's name)
// unless it parses with statusCode 0.
bool ReadReplyC(const char* handler, const std::string& body, Json::Value* data, std::string* msg);

// Logs `failure` and the msg unless the envelope S reply is good.
void LogUnlessGood(const std::string& body, const char* failure);

}  // namespace class_reply
