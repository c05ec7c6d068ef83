// The robot pen library over its virtual pen. The "hardware" state outlives
// instances, because the pen engine destroys and re-creates the instance
// each time it reopens its devices.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "pens/RobotUsbWrapper.h"
#include "pens/RobotVirtualPen.h"
#include "robot_remote.h"
#include "vendor_thread.h"

namespace {

// Plays a pen device behind the library's C interface. The RobotVirtualPen_ calls change
// g_hardware or build a report, and Send queues the news on the current instance's own thread,
// where Deliver hands it to the registered callback. Status changes need only a callback, while
// raw reports also need a successful Open. Raw bytes given to ProcessReport come back as
// OnProcessedPoint in output coordinates, on the caller's thread. g_mutex guards what outlives an
// instance and mutex_ guards one instance's settings; the code takes them one after the other, not
// nested.
struct Hardware {
  bool plugged = false;
  // While false, GetInstance returns null even if an instance already exists.
  bool instance_available = true;
  std::string name;
  int type = 0;
  int raw_width = 0;
  int raw_height = 0;
};

class RobotInstance : public IRobotInstance {
 public:
  void RegisterCallback(int, IRobotCallback* callback) override;
  int GetDeviceCount() override;
  int GetDeviceInfo(int index, RobotDeviceInfo* info) override;
  void SetDeviceType(int type) override { Log("type " + std::to_string(type)); }
  void SetOffset(int x, int y) override { Log("offset " + std::to_string(x) + " " + std::to_string(y)); }
  void SetScale(float scale) override;
  void SetOption(uint8_t option) override { Log("option " + std::to_string(option)); }
  void SetValue(int value) override { Log("value " + std::to_string(value)); }
  void SetOutputSize(int width, int height) override;
  int Open() override;
  void Close() override;
  int GetRawWidth() override;
  int GetRawHeight() override;
  void ProcessReport(const uint8_t* report) override;

  // Runs on the library's thread, and only while a callback is registered.
  void Deliver(std::function<void(IRobotCallback*)> call, bool needs_open);
  void Log(const std::string& line);

  pens::VendorThread thread;

 private:
  std::mutex mutex_;
  IRobotCallback* callback_ = nullptr;
  // Deliver tests this when a queued report's turn comes, so Close also drops reports that were
  // queued before it.
  bool opened_ = false;
  float scale_ = 1.0f;
  // The output size the full raw range maps onto, before scale_ is applied.
  int output_width_ = 8000;
  int output_height_ = 5800;
};

std::mutex g_mutex;  // guards g_hardware, g_instance and g_config_log
Hardware g_hardware;
// Shared so that RobotVirtualPen_WaitIdle can keep the instance alive while DestroyInstance takes
// it away.
std::shared_ptr<RobotInstance> g_instance;
std::string g_config_log;

// Locks g_mutex, which is not recursive, so a caller must not hold it already.
void RobotInstance::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_config_log += line + "\n";
}

// A null callback stops delivery, including items already queued, because Deliver reads the
// pointer as each item runs.
void RobotInstance::RegisterCallback(int, IRobotCallback* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
}

int RobotInstance::GetDeviceCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hardware.plugged ? 1 : 0;
}

int RobotInstance::GetDeviceInfo(int index, RobotDeviceInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!info || index != 0 || !g_hardware.plugged) return -1;
  std::memset(info, 0, sizeof(*info));
  // Copies at most one byte less than the field holds; the memset above leaves the final zero, so
  // a long name is cut but still terminated.
  std::strncpy(info->name, g_hardware.name.c_str(), sizeof(info->name) - 1);
  info->type = g_hardware.type;
  return 0;
}

void RobotInstance::SetScale(float scale) {
  // Keeps the first three characters without rounding: 1.25 prints as "1.250000" and is logged as
  // "1.2".
  Log("scale " + std::to_string(scale).substr(0, 3));
  std::lock_guard<std::mutex> lock(mutex_);
  scale_ = scale;
}

void RobotInstance::SetOutputSize(int width, int height) {
  Log("output " + std::to_string(width) + " " + std::to_string(height));
  std::lock_guard<std::mutex> lock(mutex_);
  output_width_ = width;
  output_height_ = height;
}

// Without a plugged device this returns -1 and also clears an earlier successful open.
int RobotInstance::Open() {
  Log("open");
  bool plugged;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    plugged = g_hardware.plugged;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  opened_ = plugged;
  return plugged ? 0 : -1;
}

void RobotInstance::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_ = false;
}

int RobotInstance::GetRawWidth() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hardware.raw_width;
}

int RobotInstance::GetRawHeight() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_hardware.raw_height;
}

// Multi-byte fields are low byte first: 0x40 0x1F is 8000. With a raw width of 16000, an output
// width of 8000 and scale 1, that x becomes 4000.
void RobotInstance::ProcessReport(const uint8_t* report) {
  if (!report) return;
  int raw_x = report[1] | (report[2] << 8);
  int raw_y = report[3] | (report[4] << 8);
  int raw_pressure = report[5] | (report[6] << 8);
  // The raw size is read before mutex_ is taken because these getters lock g_mutex.
  int raw_width = GetRawWidth();
  int raw_height = GetRawHeight();
  IRobotCallback* callback;
  float x = 0, y = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
    // The raw size is zero until a plug sets it; the point then stays at 0, 0 instead of dividing
    // by zero.
    if (raw_width > 0 && raw_height > 0) {
      x = static_cast<float>(raw_x) * output_width_ / raw_width * scale_;
      y = static_cast<float>(raw_y) * output_height_ / raw_height * scale_;
    }
  }
  // A start report only resets the stroke filter; a hover report handed
  // over while writing is the lift.
  if (!callback || report[0] == kRobotReportStart) return;
  if (report[0] == kRobotReportWrite) {
    // A write report keeps a pressure above zero even when the raw value is 0: it becomes 1/1023,
    // while 512 gives about 0.5.
    callback->OnProcessedPoint(x, y, std::max(raw_pressure, 1) / 1023.0f, 0.0f, 1);
  } else {
    callback->OnProcessedPoint(x, y, 0.0f, 0.0f, 0);
  }
}

// Non-zero only on the delivering thread and only while a callback runs; other threads read their
// own copy, which is 0.
thread_local long long t_callback_start_ns = 0;

void RobotInstance::Deliver(std::function<void(IRobotCallback*)> call, bool needs_open) {
  IRobotCallback* callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (needs_open && !opened_) return;
    callback = callback_;
  }
  if (!callback) return;
  t_callback_start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  // Called with mutex_ released, so the callback may call back into ProcessReport, SetScale or
  // Close, which lock it.
  call(callback);
  t_callback_start_ns = 0;
}

// Queues a call for the current instance's thread; nothing without one.
void Send(std::function<void(IRobotCallback*)> call, bool needs_open) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_instance) return;
  // A plain pointer is enough, as the thread belongs to the instance and DestroyInstance stops it
  // before dropping its reference. Holding g_mutex until the post is done keeps the instance from
  // being swapped out in between.
  RobotInstance* instance = g_instance.get();
  instance->thread.Post([instance, call, needs_open] { instance->Deliver(call, needs_open); });
}

// Coordinates are cut to 16 bits, low byte first: 300 is sent as 0x2C 0x01, and 70000 would arrive
// as 4464.
void SendReport(uint8_t kind, int x, int y, int pressure) {
  uint8_t report[kRobotReportSize] = {
      kind,
      static_cast<uint8_t>(x & 0xff), static_cast<uint8_t>((x >> 8) & 0xff),
      static_cast<uint8_t>(y & 0xff), static_cast<uint8_t>((y >> 8) & 0xff),
      static_cast<uint8_t>(pressure & 0xff), static_cast<uint8_t>((pressure >> 8) & 0xff)};
  // The lambda runs after this function has returned, so it carries its own copy of the bytes; the
  // pointer the callback gets is good only during that call.
  std::string bytes(reinterpret_cast<char*>(report), sizeof(report));
  Send([bytes](IRobotCallback* callback) {
    callback->OnRawReport(reinterpret_cast<const uint8_t*>(bytes.data()));
  }, true);
}

}  // namespace

extern "C" {

// Repeated calls return the same instance until DestroyInstance. The pointer is borrowed: the
// library keeps the ownership.
IRobotInstance* GetInstance() {
  pens::StartRemoteControl();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_hardware.instance_available) return nullptr;
  if (!g_instance) g_instance = std::make_shared<RobotInstance>();
  return g_instance.get();
}

void DestroyInstance() {
  std::shared_ptr<RobotInstance> instance;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Taken out under the lock but stopped outside it: Stop joins the thread, and a callback still
    // running there may need g_mutex, for example in GetRawWidth, which would deadlock.
    instance.swap(g_instance);
  }
  if (instance) instance->thread.Stop();
}

// The state is stored before the event is queued, so a callback that reacts to status 0 already
// finds the device plugged. The lock ends first because Send takes it again.
void RobotVirtualPen_Plug(const char* name, int type, int raw_width, int raw_height) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hardware.plugged = true;
    g_hardware.name = name ? name : "";
    g_hardware.type = type;
    g_hardware.raw_width = raw_width;
    g_hardware.raw_height = raw_height;
  }
  Send([](IRobotCallback* callback) { callback->OnStatusChange(0, 0); }, false);
}

// Clears only the plugged flag; the name, type and raw size keep their last values.
void RobotVirtualPen_Unplug() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hardware.plugged = false;
  }
  Send([](IRobotCallback* callback) { callback->OnStatusChange(1, 0); }, false);
}

void RobotVirtualPen_Status(int status) {
  Send([status](IRobotCallback* callback) { callback->OnStatusChange(status, 0); }, false);
}

void RobotVirtualPen_Hover(int x, int y) { SendReport(kRobotReportHover, x, y, 0); }
// Down and Move send the same write report; a stroke begins with the first write and ends with the
// hover report that Up sends.
void RobotVirtualPen_Down(int x, int y) { SendReport(kRobotReportWrite, x, y, 512); }
void RobotVirtualPen_Move(int x, int y) { SendReport(kRobotReportWrite, x, y, 512); }
void RobotVirtualPen_Up(int x, int y) { SendReport(kRobotReportHover, x, y, 0); }

void RobotVirtualPen_SetInstanceAvailable(int available) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hardware.instance_available = available != 0;
}

// Having no instance counts as idle. The wait runs without g_mutex so that callbacks needing it
// can finish. From inside a callback it would run to its timeout, since the thread counts as busy
// until that callback returns.
int RobotVirtualPen_WaitIdle(int timeout_ms) {
  std::shared_ptr<RobotInstance> instance;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    instance = g_instance;
  }
  return !instance || instance->thread.WaitIdle(timeout_ms) ? 1 : 0;
}

// Without a buffer this returns the full length, so a caller needs that plus one byte. Otherwise
// it returns the bytes copied: a 10-byte log with size 5 gives 4 bytes and a terminator.
int RobotVirtualPen_ConfigLog(char* buffer, int size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!buffer || size < 1) return static_cast<int>(g_config_log.size());
  size_t n = std::min(g_config_log.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, g_config_log.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

long long RobotVirtualPen_CallbackStartNs() { return t_callback_start_ns; }

// Leaves g_instance alone: an existing instance keeps its callback, scale and open state.
void RobotVirtualPen_Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hardware = Hardware();
  g_config_log.clear();
}

}  // extern "C"
