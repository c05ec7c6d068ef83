// How well the computer reaches the service's content hosts: every listed
// host is pinged on a thread of its own, and the owner asks for the best
// one when all are done.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/icmp_echo.h"

// The outcome for one host. A plain value: each probe thread makes its own
// and hands copies out.
struct ProbeResult {
  std::string host;       // the list entry as it was listed
  int rtt = -1;           // average over the successful replies, -1 when none
  int success_count = 0;  // 0 to 5
  int status = 0;         // -1 when no ICMP echo could be sent at all
};

// One ICMP echo at a time to a named host. Unusable when no ICMP socket can
// be had; Ping then says false.
class IcmpPinger {
 public:
  IcmpPinger();
  ~IcmpPinger() = default;
  IcmpPinger(const IcmpPinger&) = delete;
  IcmpPinger& operator=(const IcmpPinger&) = delete;

  bool usable() const { return socket_.valid(); }
  // False when unusable. Otherwise true with `status` -1 when the name does
  // not resolve to an IPv4 address, 0 with `rtt` and `ttl` when a reply
  // came, or the echo's failure code (kIcmpTimedOut, ...).
  bool Ping(const std::string& host, int& status, int& rtt, int& ttl, int timeout_ms);

 private:
  IcmpSocket socket_;
};

class NetCapture {
 public:
  // Called on the probe threads, possibly several at once: an owner only
  // logs and posts to its window here.
  class Delegate {
   public:
    virtual void OnCaptureResult(ProbeResult result, int finished, int total) = 0;
    virtual ~Delegate() = default;
  };

  explicit NetCapture(Delegate* delegate);
  // Waits for every probe thread.
  ~NetCapture();
  NetCapture(const NetCapture&) = delete;
  NetCapture& operator=(const NetCapture&) = delete;

  // One thread per entry of `hosts`; returns at once. Use once.
  void Start();
  // The best host once `finished` equals `total`; false when no host had a
  // reply at the best success count.
  bool GetResult(ProbeResult& result);

  int total() const { return total_; }
  int finished() const;

  // The best-result rule over results in completion order.
  static bool PickBest(const std::vector<ProbeResult>& results, ProbeResult& best);

  // Filled by the owner before Start (a URL or a bare host name each).
  std::vector<std::string> hosts;

 private:
  static void ThreadProc(NetCapture* capture);
  ProbeResult Probe(const std::string& entry);

  std::mutex hosts_lock_;
  mutable std::mutex results_lock_;
  std::vector<ProbeResult> results_;
  Delegate* delegate_;
  int total_ = 0;
  int finished_ = 0;
  std::vector<std::thread> threads_;
};
