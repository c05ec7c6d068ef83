/*
 * Keeps the own and the peer's network record in one map and tells observers when a record's state
 * changes. Probe results and peer reports are written to their record first and announced by id
 * afterwards, so an observer that looks the record up sees the new values. BuildReport refreshes
 * the own record without announcing it. The mutex covers the observer list only.
 */
#include "NetworkSpace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/JsonRead.h"
#include "common/version_util.h"

namespace {

constexpr int kOwnId = 0;
constexpr int kPeerId = 1;
constexpr int kWifi = 2;
constexpr int kWired = 4;

// A whole-number member, or false.
bool ReadNumber(const Json::Value& object, const char* key, long long* out) {
  if (!object.isObject() || !object.isMember(key)) return false;
  const Json::Value& value = object[key];
  if (value.isInt64()) {
    *out = value.asInt64();
  } else if (value.isUInt64()) {
    *out = static_cast<long long>(std::min<Json::UInt64>(value.asUInt64(), INT64_MAX));
  } else if (value.isDouble()) {
    // Fractions are cut toward zero, so a loss of 79.9 counts as 79. Values near or beyond the
    // 64-bit limits are clamped, because converting one that does not fit is undefined.
    double d = value.asDouble();
    *out = d > 9e18 ? INT64_MAX : d < -9e18 ? INT64_MIN : static_cast<long long>(d);
  } else {
    return false;
  }
  return true;
}

}  // namespace

NetworkSpace& NetworkSpace::Instance() {
  static NetworkSpace instance;
  return instance;
}

bool NetworkSpace::UpdateFromProbe(int* state, const std::string& probe) {
  // The lookup creates a missing record with state 0, so a first good probe notifies and a first
  // bad one does not.
  const int old_state = metrics_[kOwnId].state;
  Json::Value value;
  if (!json_read::Parse(probe, &value)) return false;
  long long loss = 0, rtt = 0;
  if (!ReadNumber(value, "loss", &loss) || !ReadNumber(value, "rtt", &rtt)) return false;
  // Loss 79 with rtt 299 is still good; a loss of 80 or an rtt of 300 alone makes it bad.
  const int new_state = (loss > 79 || rtt > 299) ? 0 : 1;
  if (state) *state = new_state;
  metrics_[kOwnId].state = new_state;
  if (new_state != old_state) NotifyDelegates(kOwnId);
  return true;
}

NetworkMetric* NetworkSpace::BuildReport() {
  // Wired at full quality is what gets reported when no Wi-Fi signal can be read.
  int type = kWired;
  int quality = 100;
  int wifi = 0;
  if (GetWifiSignalQuality(&wifi)) {
    type = kWifi;
    quality = wifi;
  }
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  char version[128];
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", major, minor, build, revision);

  NetworkMetric& own = metrics_[kOwnId];
  own.net_type = type;
  own.version = version;
  own.quality = quality;
  own.state = 1;
  // Points into the map, whose nodes do not move when others are added, so later updates show
  // through the same pointer.
  return &own;
}

bool NetworkSpace::UpdateFromReport(PeerNetworkReport report) {
  NetworkMetric& peer = metrics_[kPeerId];
  const int old_state = peer.state;
  peer.net_type = report.netType;
  peer.quality = report.sigStrong;
  peer.version = report.appVersion;
  peer.app_id = report.appId;
  peer.state = report.netSpeed;
  if (peer.state != old_state) NotifyDelegates(kPeerId);
  return true;
}

NetworkMetric* NetworkSpace::FindMetric(int id) {
  auto it = metrics_.find(id);
  return it == metrics_.end() ? nullptr : &it->second;
}

void NetworkSpace::AddDelegate(Delegate* delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegates_.push_back(delegate);
}

void NetworkSpace::RemoveDelegate(Delegate* delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void NetworkSpace::NotifyDelegates(int id) {
  std::vector<Delegate*> listed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The round runs over a copy: an observer added meanwhile is first called in the next round,
    // and one listed twice is called twice.
    listed = delegates_;
  }
  for (size_t i = 0; i < listed.size(); ++i) {
    // An observer removed by an earlier one in this round is not called.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(delegates_.begin(), delegates_.end(), listed[i]) == delegates_.end()) continue;
    }
    if (listed[i]) listed[i]->OnStateChanged(id);
  }
}
