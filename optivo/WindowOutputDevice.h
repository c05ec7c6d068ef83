#pragma once

#include <atomic>
#include <mutex>

#include "optivo/IOptivoUtil.h"

namespace optivo {

// Hands remote pictures to the sink that shows them; the opened flag is only
// reported.
class CWindowOutputDevice : public Kavmo::IVideoOutputDevice {
 public:
  ~CWindowOutputDevice() override;
  bool Open() override;
  void Close() override;
  bool IsOpened() override;
  void Render(const void* buffer, int width, int height) override;
  void SetSink(Kavmo::IVideoFilter* sink) override;
  void UpdateSink(Kavmo::IVideoFilter* sink) override;

 private:
  std::atomic<bool> opened_{false};
  // Held through a frame call: changing the sink waits until none runs, so
  // a sink cleared here is never called again.
  std::mutex sink_lock_;
  Kavmo::IVideoFilter* sink_ = nullptr;
};

}  // namespace optivo
