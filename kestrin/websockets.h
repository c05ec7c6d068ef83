// The local push server: a websocket server on the loopback interface
// through which other programs of this machine push commands to the main
// window. Text messages go to the listeners on the server's own thread; a
// connection that sends "startsendpen" is kept as the pen connection and is
// answered "ready".
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;

class websockets {
 public:
  class Delegate {
   public:
    // On the server's thread; must not add or remove listeners.
    virtual void OnMessage(std::string text) = 0;
    virtual ~Delegate() = default;
  };

  static constexpr int kDefaultPort = 7635;
  // A message grown past this closes its connection.
  static constexpr size_t kMaxMessage = 64 * 1024;

  static websockets& Instance();
  // The port the main window starts on: the setting KESTRIN_PUSH_PORT, else
  // kDefaultPort.
  static int ConfiguredPort();

  // The first call sets the port and starts the service thread; later calls
  // do nothing, also after a failed start.
  void Start(int port);
  // Ends the service thread and waits for it; a later Start starts anew.
  void Stop();
  void AddDelegate(Delegate* delegate);
  // Once this returns no call reaches the listener.
  void RemoveDelegate(Delegate* delegate);

  int port() const { return port_; }
  // True while the context is up (serving).
  bool serving() const { return serving_; }
  // True once the last start could not make its context (a busy port).
  bool start_failed() const { return start_failed_; }
  bool has_pen_connection();

  static int ProtocolCallback(lws* wsi, int reason, void* user, void* in, size_t len);

  virtual ~websockets();

 private:
  websockets() = default;
  void ServiceThread();
  void SetPenConnection(lws* wsi, bool closed);
  void DispatchMessage(const std::string& text);
  // A page's handshake carries its Origin; only those of the setting
  // KESTRIN_PUSH_ORIGINS (comma-separated, empty by default) may connect.
  static bool OriginAllowed(lws* wsi);
  void Received(lws* wsi, const char* data, size_t len, bool* close);

  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> serving_{false};
  std::atomic<bool> start_failed_{false};
  std::mutex context_lock_;
  lws_context* context_ = nullptr;

  std::mutex lock_;  // the pen connection and the listeners
  lws* pen_ = nullptr;
  std::vector<Delegate*> listeners_;

  // Messages arriving in pieces, by connection (service thread only).
  std::map<lws*, std::string> partial_;
};
