// The state of the student's own network and the last network report of
// the other party, with observers told when either turns good or bad.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/wifi_signal.h"

// One network record. Id 0 is the own network, id 1 the other party's.
struct NetworkMetric {
  uint32_t notice_tick = 0;  // written and read only by the window that warns
  int32_t net_type = 0;      // 2 Wi-Fi, 4 wired
  int32_t app_id = 0;
  std::string version;
  int32_t quality = 0;  // 0 to 100
  int32_t state = 0;    // 1 good, 0 bad
};

// The other party's network message, as the classroom reads it.
struct PeerNetworkReport {
  std::string appVersion;
  int32_t appId = 0;
  int32_t netType = 0;
  int32_t netSpeed = 0;
  int32_t sigStrong = 0;
};

// Used on the UI thread; the records are not guarded. Observers are called
// outside the lock, so they may add or remove observers while notified.
class NetworkSpace {
 public:
  class Delegate {
   public:
    virtual void OnStateChanged(int /*id*/) {}
    virtual ~Delegate() = default;
  };

  static NetworkSpace& Instance();
  NetworkSpace() = default;
  NetworkSpace(const NetworkSpace&) = delete;
  NetworkSpace& operator=(const NetworkSpace&) = delete;

  // A probe result {"loss":percent,"rtt":ms}: bad when loss > 79 or
  // rtt > 299. False (nothing changed) when it is not JSON or lacks either.
  bool UpdateFromProbe(int* state, const std::string& probe);
  // The own record: kind, quality and version now, state good (no one is
  // told).
  NetworkMetric* BuildReport();
  bool UpdateFromReport(PeerNetworkReport report);
  // Null when the record was never written.
  NetworkMetric* FindMetric(int id);

  void AddDelegate(Delegate* delegate);
  // Removes every occurrence; an observer must do this before it is gone.
  void RemoveDelegate(Delegate* delegate);
  void NotifyDelegates(int id);

 private:
  std::map<int, NetworkMetric> metrics_;
  std::mutex mutex_;
  std::vector<Delegate*> delegates_;
};
