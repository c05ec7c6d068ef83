// The classroom's two network records: its own (key 0), from the machine
// and the zone's quality reports, and the teacher's (key 1), from the
// teacher's message 114. The own record is what goes out with 114; its
// quality flag decides the poor-network notice. UI thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "common/zone/NetworkInfo.h"

class NetworkInfoStore {
 public:
  static constexpr int kOwn = 0;
  static constexpr int kPeer = 1;

  // Fills the own record at once. `wireless_status` is read in the
  // /proc/net/wireless format.
  explicit NetworkInfoStore(std::string wireless_status = "/proc/net/wireless");
  ~NetworkInfoStore();
  NetworkInfoStore(const NetworkInfoStore&) = delete;
  NetworkInfoStore& operator=(const NetworkInfoStore&) = delete;

  // Network type and signal, client version, OS name, quality flag 1; loss
  // and rtt stay.
  void RefreshOwn();
  NetworkInfo GetOwn();
  // A copy of either record; one never written reads with every number 0
  // and every text empty.
  NetworkInfo Get(int key);
  // Everything but the peer's loss, rtt and tick.
  void SetPeer(const NetworkInfo& peer);
  // A zone quality report {"loss":..,"rtt":..}: good below 80 % loss and
  // 300 ms. A report that is not a JSON object changes nothing.
  void UpdateQuality(const std::string& report);
  // 1 for a key never written.
  int IsGood(int key);

 private:
  std::string wireless_status_;
  std::map<int, NetworkInfo> records_;
  std::mutex mutex_;
};
