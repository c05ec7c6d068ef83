/*
 * Runs a libwebsockets server on one thread: ServiceThread makes the context, serves until told to
 * stop and destroys it. Library events reach ProtocolCallback, which finds the server through the
 * protocol's user pointer. Received pieces gather in partial_ until a message is whole; it then
 * either claims the pen connection or goes to the listeners. lock_ guards the pen and the
 * listeners, context_lock_ the context pointer that Stop uses from another thread. After a Start,
 * the next one takes effect only once Stop has joined the thread and reset the port.
 */
#include "websockets.h"

#include <glog/logging.h>
#include <libwebsockets.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/string_util.h"

namespace {

constexpr int kServiceTurnMs = 50;
constexpr int kSessionDataSize = 28;
const char kPenRequest[] = "startsendpen";
const char kPenReady[] = "ready";

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  return websockets::ProtocolCallback(wsi, static_cast<int>(reason), user, in, len);
}

lws_protocols g_protocols[] = {
    {"http-only", Callback, kSessionDataSize, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

websockets& websockets::Instance() {
  static websockets server;
  return server;
}

int websockets::ConfiguredPort() {
  const char* text = std::getenv("KESTRIN_PUSH_PORT");
  if (text && *text) {
    char* end = nullptr;
    long port = std::strtol(text, &end, 10);
    // The whole text has to be a number in range: "8080x" stops at the x and "70000" is too large,
    // so both fall back to the default.
    if (end && !*end && port > 0 && port < 65536) return static_cast<int>(port);
    LOG(WARNING) << "KESTRIN_PUSH_PORT is not a port: " << text;
  }
  return kDefaultPort;
}

websockets::~websockets() { Stop(); }

void websockets::Start(int port) {
  if (port_ != 0) return;
  port_ = port;
  stop_ = false;
  start_failed_ = false;
  thread_ = std::thread([this] { ServiceThread(); });
}

// Must not be called on the service thread, for instance from a listener, because it joins that
// thread.
void websockets::Stop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> g(context_lock_);
    // The lock keeps the context alive during this call, as ServiceThread clears context_ under it
    // before destroying. If no context is published yet, the service loop sees stop_ before its
    // first turn.
    if (context_) lws_cancel_service(context_);
  }
  if (thread_.joinable()) thread_.join();
  port_ = 0;
}

void websockets::AddDelegate(Delegate* delegate) {
  std::lock_guard<std::mutex> g(lock_);
  listeners_.push_back(delegate);
}

void websockets::RemoveDelegate(Delegate* delegate) {
  std::lock_guard<std::mutex> g(lock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), delegate), listeners_.end());
}

bool websockets::has_pen_connection() {
  std::lock_guard<std::mutex> g(lock_);
  return pen_ != nullptr;
}

void websockets::ServiceThread() {
  lws_set_log_level(LLL_ERR | LLL_WARN, [](int level, const char* line) {
    std::string text(line ? line : "");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (level == LLL_ERR)
      LOG(ERROR) << "libwebsockets: " << text;
    else
      LOG(WARNING) << "libwebsockets: " << text;
  });
  // Set before the context is made, since callbacks find the server through this pointer.
  g_protocols[0].user = this;
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = port_;
  // Loopback only: the pushes open windows.
  info.iface = "127.0.0.1";
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  info.protocols = g_protocols;
  info.gid = -1;
  info.uid = -1;
  info.user = this;
  lws_context* context = lws_create_context(&info);
  if (!context) {
    LOG(ERROR) << "push server: no context on port " << port_;
    start_failed_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> g(context_lock_);
    context_ = context;
  }
  serving_ = true;
  while (!stop_ && lws_service(context, kServiceTurnMs) >= 0) {
  }
  serving_ = false;
  {
    std::lock_guard<std::mutex> g(context_lock_);
    context_ = nullptr;
  }
  // Runs without lock_, because a close callback during the destroy takes it in SetPenConnection
  // and the mutex is not recursive.
  lws_context_destroy(context);
  partial_.clear();
  std::lock_guard<std::mutex> g(lock_);
  pen_ = nullptr;
}

bool websockets::OriginAllowed(lws* wsi) {
  const int length = lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN);
  if (length <= 0) return true;
  // One byte more than the header, for the terminator lws_hdr_copy writes; the resize drops it
  // again so that the comparison sees the bare origin.
  std::string origin(static_cast<size_t>(length) + 1, '\0');
  if (lws_hdr_copy(wsi, &origin[0], length + 1, WSI_TOKEN_ORIGIN) < 0) return false;
  origin.resize(static_cast<size_t>(length));
  const char* setting = std::getenv("KESTRIN_PUSH_ORIGINS");
  for (const std::string& allowed : SplitByChar(setting ? setting : "", ',')) {
    if (!allowed.empty() && allowed == origin) return true;
  }
  LOG(WARNING) << "push server: refused a connection from " << origin;
  return false;
}

int websockets::ProtocolCallback(lws* wsi, int reason, void* /*user*/, void* in, size_t len) {
  const lws_protocols* protocol = wsi ? lws_get_protocol(wsi) : nullptr;
  websockets* server = protocol ? static_cast<websockets*>(protocol->user) : nullptr;
  if (!server) return 0;
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return OriginAllowed(wsi) ? 0 : 1;
    case LWS_CALLBACK_CLOSED:
      server->partial_.erase(wsi);
      server->SetPenConnection(wsi, true);
      return 0;
    case LWS_CALLBACK_RECEIVE: {
      bool close = false;
      server->Received(wsi, static_cast<const char*>(in), len, &close);
      return close ? -1 : 0;
    }
    default:
      return 0;
  }
}

void websockets::Received(lws* wsi, const char* data, size_t len, bool* close) {
  std::string& text = partial_[wsi];
  // The limit covers what is held plus the new piece: 60000 bytes and 6000 more exceed 65536 and
  // close the connection, while exactly 65536 pass.
  if (text.size() + len > kMaxMessage) {
    LOG(WARNING) << "push server: a message over " << kMaxMessage << " bytes, connection closed";
    partial_.erase(wsi);
    *close = true;
    return;
  }
  text.append(data ? data : "", data ? len : 0);
  // The library hands a message over in pieces; it is whole after the last.
  if (lws_remaining_packet_payload(wsi) != 0 || !lws_is_final_fragment(wsi)) return;
  std::string message;
  // text refers into partial_, so the bytes are moved out before the erase ends that reference.
  // The connection's next message then starts empty.
  message.swap(text);
  partial_.erase(wsi);
  if (lws_frame_is_binary(wsi)) {
    LOG(WARNING) << "push server: a binary message of " << message.size() << " bytes ignored";
    return;
  }
  if (!IsValidUtf8(message)) {
    LOG(WARNING) << "push server: a message that is not UTF-8 ignored";
    return;
  }
  if (message == kPenRequest)
    SetPenConnection(wsi, false);
  else
    DispatchMessage(message);
}

void websockets::SetPenConnection(lws* wsi, bool closed) {
  std::lock_guard<std::mutex> g(lock_);
  if (closed) {
    // A newer pen may have replaced this connection, and closing the old one must leave the newer
    // in place.
    if (pen_ == wsi) pen_ = nullptr;
    return;
  }
  pen_ = wsi;
  // lws_write puts the frame header into the LWS_PRE bytes before the payload. The 5 bytes sent
  // leave out the string's terminator.
  unsigned char buffer[LWS_PRE + sizeof kPenReady];
  std::memcpy(buffer + LWS_PRE, kPenReady, sizeof kPenReady - 1);
  if (lws_write(wsi, buffer + LWS_PRE, sizeof kPenReady - 1, LWS_WRITE_TEXT) < 0)
    LOG(WARNING) << "push server: \"ready\" not written";
}

void websockets::DispatchMessage(const std::string& text) {
  // Held across the calls so that RemoveDelegate waits for a running OnMessage. A listener calling
  // has_pen_connection from there would deadlock too.
  std::lock_guard<std::mutex> g(lock_);
  for (Delegate* listener : listeners_) listener->OnMessage(text);
}
