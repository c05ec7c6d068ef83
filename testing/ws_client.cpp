#include "testing/ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

namespace testing_support {

WsClient::~WsClient() { Close(); }

void WsClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool WsClient::Connect(int port, const std::string& origin) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  request += "\r\n";
  if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  // The answer's head, byte by byte so that no frame after it is taken.
  std::string head;
  char c;
  while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
    if (!ReadExact(&c, 1, 5000)) {
      Close();
      return false;
    }
    head += c;
  }
  if (head.rfind("HTTP/1.1 101", 0) != 0) {
    Close();
    return false;
  }
  return true;
}

bool WsClient::SendFrame(int opcode, const std::string& payload, bool final) {
  if (fd_ < 0) return false;
  std::string frame;
  frame += static_cast<char>((final ? 0x80 : 0) | opcode);
  const size_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xFF);
  }
  static std::mt19937 random(12345);
  char mask[4];
  for (char& m : mask) m = static_cast<char>(random());
  frame.append(mask, 4);
  for (size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t k = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (k <= 0) return false;
    sent += static_cast<size_t>(k);
  }
  return true;
}

bool WsClient::SendFragments(const std::vector<std::string>& pieces) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!SendFrame(i == 0 ? 0x1 : 0x0, pieces[i], i + 1 == pieces.size())) return false;
  }
  return true;
}

bool WsClient::ReadExact(void* data, size_t size, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char* out = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    ssize_t k = recv(fd_, out + got, size - got, 0);
    if (k <= 0) return false;
    got += static_cast<size_t>(k);
  }
  return true;
}

bool WsClient::ReadText(std::string* text, int timeout_ms) {
  if (fd_ < 0) return false;
  for (;;) {
    unsigned char head[2];
    if (!ReadExact(head, 2, timeout_ms)) return false;
    uint64_t n = head[1] & 0x7F;
    if (n == 126) {
      unsigned char b[2];
      if (!ReadExact(b, 2, timeout_ms)) return false;
      n = (b[0] << 8) | b[1];
    } else if (n == 127) {
      unsigned char b[8];
      if (!ReadExact(b, 8, timeout_ms)) return false;
      n = 0;
      for (unsigned char x : b) n = (n << 8) | x;
    }
    std::string payload(n, '\0');
    if (n && !ReadExact(&payload[0], n, timeout_ms)) return false;
    const int opcode = head[0] & 0x0F;
    if (opcode == 0x8) return false;  // closed
    if (opcode == 0x1) {
      *text = payload;
      return true;
    }
  }
}

bool WsClient::WaitClosed(int timeout_ms) {
  if (fd_ < 0) return true;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[512];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t k = recv(fd_, buffer, sizeof buffer, 0);
      if (k <= 0) return true;
      // A close frame from the server counts as closed.
      if ((static_cast<unsigned char>(buffer[0]) & 0x0F) == 0x8) return true;
    }
  }
  return false;
}

}  // namespace testing_support
