// A small websocket client over a plain socket, for tests of the local push
// server: the handshake (with an Origin header when given), masked text and
// binary frames, a message in fragments, and the server's text frames read
// back with a time limit.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class WsClient {
 public:
  WsClient() = default;
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // True once the server answered the upgrade with 101.
  bool Connect(int port, const std::string& origin = std::string());
  bool SendText(const std::string& text) { return SendFrame(0x1, text, true); }
  bool SendBinary(const std::string& bytes) { return SendFrame(0x2, bytes, true); }
  // One text message as a first frame and continuation frames.
  bool SendFragments(const std::vector<std::string>& pieces);
  // The next text frame's payload; false when none came in time or the
  // connection closed.
  bool ReadText(std::string* text, int timeout_ms = 5000);
  // True when the server closed the connection within the time.
  bool WaitClosed(int timeout_ms = 5000);
  void Close();

 private:
  bool SendFrame(int opcode, const std::string& payload, bool final);
  bool ReadExact(void* data, size_t size, int timeout_ms);

  int fd_ = -1;
};

}  // namespace testing_support
