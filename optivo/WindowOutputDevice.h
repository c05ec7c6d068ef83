#pragma once

#include <atomic>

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
  Kavmo::IVideoFilter* sink_ = nullptr;
};

}  // namespace optivo
