/*
 * Holds network records by key under one mutex and derives a good-or-poor flag for the own one.
 * Construction and RefreshOwn fill that record from the machine, UpdateQuality adds measured loss
 * and delay, and SetPeer stores what the other side reported. Readers get copies, so nothing they
 * hold changes later.
 */
#include "tools/NetworkInfoStore.h"

#include <glog/logging.h>

#include <cstdio>
#include <utility>

#include "common/JsonRead.h"
#include "common/version_util.h"
#include "common/wifi_signal.h"

namespace {

constexpr int kWifi = 2;
constexpr int kOther = 4;
constexpr int kNotOnWifiSignal = 100;
constexpr int kPoorLoss = 80;
constexpr int kPoorRtt = 300;

// A member as the peer may write it (a number or a text of digits); 0 when
// missing or of a type that cannot hold a number.
int ReportNumber(const Json::Value& report, const char* key) {
  int value = 0;
  if (!json_read::LenientInt(report[key], &value)) {
    LOG(WARNING) << "network quality: " << key << " is not a number";
    return 0;
  }
  return value;
}

}  // namespace

NetworkInfoStore::NetworkInfoStore(std::string wireless_status) : wireless_status_(std::move(wireless_status)) {
  RefreshOwn();
}

NetworkInfoStore::~NetworkInfoStore() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

void NetworkInfoStore::RefreshOwn() {
  int signal = 0;
  int type = kWifi;
  if (!ReadWifiSignalQuality(wireless_status_, &signal)) {
    LOG(INFO) << "no connected Wi-Fi in " << wireless_status_ << ": network type " << kOther;
    // Without Wi-Fi the signal is set to 100, so no weak signal is reported for such a connection.
    type = kOther;
    signal = kNotOnWifiSignal;
  }
  // Version and system name are read before the lock is taken, so other callers don't wait for
  // them.
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  // Four ints of at most 11 characters, three dots and the terminator need 48 bytes, so nothing is
  // cut.
  char version[64];
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", major, minor, build, revision);
  std::string os_name = GetWindowsVersionName();

  std::lock_guard<std::mutex> lock(mutex_);
  NetworkInfo& own = records_[kOwn];
  own.net_type = type;
  own.client_version = version;
  own.os_name = std::move(os_name);
  own.signal_strength = signal;
  // The flag returns to good even if the kept loss and rtt were poor; the next quality report
  // decides again.
  own.quality = 1;
}

NetworkInfo NetworkInfoStore::GetOwn() { return Get(kOwn); }

NetworkInfo NetworkInfoStore::Get(int key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A lookup with [] would create the record, and IsGood would then no longer see the key as never
  // written.
  auto found = records_.find(key);
  if (found != records_.end()) return found->second;
  NetworkInfo empty;
  empty.quality = 0;
  return empty;
}

void NetworkInfoStore::SetPeer(const NetworkInfo& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  NetworkInfo& stored = records_[kPeer];
  // Copied field by field, so the stored loss and rtt are not overwritten by the peer's.
  stored.net_type = peer.net_type;
  stored.signal_strength = peer.signal_strength;
  stored.client_version = peer.client_version;
  stored.app_id = peer.app_id;
  stored.quality = peer.quality;
  stored.os_name = peer.os_name;
  stored.dev_name = peer.dev_name;
}

void NetworkInfoStore::UpdateQuality(const std::string& report) {
  Json::Value parsed;
  if (!json_read::Parse(report, &parsed) || !parsed.isObject()) {
    LOG(WARNING) << "network quality report ignored: " << report;
    return;
  }
  int loss = ReportNumber(parsed, "loss");
  int rtt = ReportNumber(parsed, "rtt");
  std::lock_guard<std::mutex> lock(mutex_);
  NetworkInfo& own = records_[kOwn];
  // Both limits are exclusive: loss 79 with rtt 299 is good, while loss 80 or rtt 300 is poor. A
  // missing number was read as 0 and so counts as good.
  own.quality = loss < kPoorLoss && rtt < kPoorRtt ? 1 : 0;
  own.loss = loss;
  own.rtt = rtt;
}

int NetworkInfoStore::IsGood(int key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = records_.find(key);
  // Unknown counts as good here, although Get returns quality 0 for the same key.
  return found == records_.end() ? 1 : found->second.quality;
}
