/*
 * Pings a list of hosts in parallel and ranks them by number of replies first and round-trip time
 * second. Start launches the threads; each ThreadProc takes one entry off the shared list, lets
 * Probe send the echoes through a pinger of its own, stores the result and reports progress to the
 * delegate. GetResult applies PickBest to whatever has been stored so far. One mutex guards the
 * host list while the threads run, another the results and the finished count.
 */
#include "NetCapture.h"

#include <glog/logging.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>

#include "common/UrlParts.h"

namespace {

constexpr int kAttempts = 5;
constexpr int kPingTimeoutMs = 1000;
constexpr size_t kPayloadSize = 32;

// A bare host name has no "://"; UrlParts would take it for a path.
std::string HostPart(const std::string& entry) {
  if (entry.find("://") == std::string::npos) {
    // Cuts the path or query first and the port second: "example.com:8080/a" becomes
    // "example.com:8080" and then "example.com".
    std::string host = entry.substr(0, entry.find_first_of("/?"));
    return host.substr(0, host.find(':'));
  }
  return UrlParts(entry).GetHost();
}

}  // namespace

// ---------------------------------------------------------------------------
// IcmpPinger

IcmpPinger::IcmpPinger() {
  if (!socket_.valid()) std::printf("IcmpCreateFile: %d\n", socket_.open_error());
}

bool IcmpPinger::Ping(const std::string& host, int& status, int& rtt, int& ttl, int timeout_ms) {
  if (!socket_.valid()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    status = -1;
    return true;
  }
  // Copied out before freeaddrinfo releases the list that holds it. Only the first address found
  // is pinged.
  in_addr address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  status = socket_.Echo(address, kPayloadSize, timeout_ms, nullptr, &rtt, &ttl);
  return true;
}

// ---------------------------------------------------------------------------
// NetCapture

NetCapture::NetCapture(Delegate* delegate) : delegate_(delegate) {}

NetCapture::~NetCapture() {
  // The threads use this object through a raw pointer, and destroying a std::thread that is still
  // joinable ends the program, so they are joined while the members still exist.
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void NetCapture::Start() {
  {
    std::lock_guard<std::mutex> lock(hosts_lock_);
    // Fixed before the first thread starts, because the threads shrink hosts as they go and read
    // total_ without a lock.
    total_ = static_cast<int>(hosts.size());
  }
  threads_.reserve(static_cast<size_t>(total_));
  for (int i = 0; i < total_; ++i) threads_.emplace_back(&NetCapture::ThreadProc, this);
}

int NetCapture::finished() const {
  std::lock_guard<std::mutex> lock(results_lock_);
  return finished_;
}

void NetCapture::ThreadProc(NetCapture* capture) {
  std::string entry;
  {
    std::lock_guard<std::mutex> lock(capture->hosts_lock_);
    if (capture->hosts.empty()) return;
    entry = capture->hosts.back();
    capture->hosts.pop_back();
  }
  ProbeResult result = capture->Probe(entry);
  int finished = 0;
  {
    std::lock_guard<std::mutex> lock(capture->results_lock_);
    // Stored before the delegate hears of it, so an owner told that finished equals total finds
    // all results in GetResult. The lock is released before that call because GetResult takes it
    // too.
    capture->results_.push_back(result);
    finished = ++capture->finished_;
  }
  // The count taken under the lock, so exactly one call sees finished == total.
  if (capture->delegate_) capture->delegate_->OnCaptureResult(result, finished, capture->total_);
}

ProbeResult NetCapture::Probe(const std::string& entry) {
  ProbeResult result;
  result.host = entry;
  const std::string host = HostPart(entry);
  IcmpPinger pinger;
  int sum = 0;
  int successes = 0;
  for (int i = 0; i < kAttempts; ++i) {
    int status = 0, rtt = 0, ttl = 0;
    if (!pinger.Ping(host, status, rtt, ttl, kPingTimeoutMs)) {
      // Marks a missing socket only. A name that does not resolve also ends the loop, but leaves
      // status 0 with rtt -1 and no successes.
      result.status = -1;
      LOG(INFO) << "[PING] ICMP failed";
      break;
    }
    LOG(INFO) << "[PING] (" << i << "/" << kAttempts << ")" << " Status: " << status << " Host: " << entry
              << " RTT: " << rtt << " TTL: " << ttl;
    if (status == -1) {
      LOG(INFO) << "[PING] " << " Cant resolve host name!!!! :" << entry;
      break;
    }
    if (status == kIcmpSuccess) {
      sum += rtt;
      ++successes;
    }
  }
  // Lost echoes do not enter the average: three replies of 20, 21 and 24 give 65 / 3 = 21.
  result.rtt = successes > 0 ? sum / successes : -1;
  result.success_count = successes;
  return result;
}

bool NetCapture::GetResult(ProbeResult& result) {
  std::lock_guard<std::mutex> lock(results_lock_);
  return PickBest(results_, result);
}

bool NetCapture::PickBest(const std::vector<ProbeResult>& results, ProbeResult& best) {
  if (results.empty()) return false;
  // Results from the first one whose echo could not work on do not set
  // the best count.
  int best_count = 0;
  for (const auto& r : results) {
    if (r.status == -1) break;
    if (r.success_count > best_count) best_count = r.success_count;
  }
  const ProbeResult* winner = nullptr;
  for (const auto& r : results) {
    // Five replies averaging 40 beat four averaging 10. Among equal counts the lower average wins,
    // and a tie keeps the earlier result. The rtt test drops hosts without a reply when the best
    // count is 0.
    if (r.success_count != best_count || r.rtt == -1) continue;
    if (!winner || r.rtt < winner->rtt) winner = &r;
  }
  if (!winner) return false;
  best = *winner;
  return true;
}
