#include "SystemMetric.h"

namespace Kavmo {
namespace {

uint64_t Value(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool Sample(CSystemMetric::Times* times) {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return false;
  times->idle = Value(idle);
  times->kernel = Value(kernel);
  times->user = Value(user);
  return true;
}

}  // namespace

CSystemMetric::CSystemMetric(DWORD interval_ms) : interval_ms_(interval_ms) {}

CSystemMetric::~CSystemMetric() { Stop(); }

bool CSystemMetric::Start() {
  if (running_.load()) return false;
  wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake_event_) return false;
  running_ = true;
  worker_ = std::make_shared<std::thread>(&CSystemMetric::Run, this);
  return true;
}

void CSystemMetric::Stop() {
  if (!running_.load()) return;
  running_ = false;
  SetEvent(wake_event_);
  if (worker_ && worker_->joinable()) worker_->join();
  worker_.reset();
  CloseHandle(wake_event_);
  wake_event_ = nullptr;
  cpu_percent = 0;
}

bool CSystemMetric::LoadBetween(const Times& previous, const Times& current, int* percent) {
  const uint64_t idle = current.idle - previous.idle;
  const uint64_t total = (current.kernel - previous.kernel) + (current.user - previous.user);
  if (total == 0) return false;
  // Counters read a moment apart can put idle ahead of the total.
  if (idle >= total) {
    *percent = 0;
    return true;
  }
  *percent = static_cast<int>((total - idle) * 100 / total);
  return true;
}

void CSystemMetric::Run() {
  Times previous;
  Sample(&previous);
  while (running_.load()) {
    WaitForSingleObject(wake_event_, interval_ms_);
    Times current;
    if (!Sample(&current)) continue;
    int percent = 0;
    if (LoadBetween(previous, current, &percent)) {
      cpu_percent = percent;
      previous = current;
    }
  }
}

}  // namespace Kavmo
