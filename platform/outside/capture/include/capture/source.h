// A camera the capture APIs can open: a V4L2 device or the virtual camera.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/frame_format.h"

namespace capture {

enum class FrameStatus {
  kOk,      // data holds one frame
  kGlitch,  // one frame was lost; capture goes on
  kGone,    // the camera went away; nothing more comes
};

// One frame as the camera delivers it. Owned by the source and valid only
// during the handler call.
struct RawFrame {
  FrameStatus status = FrameStatus::kOk;
  FrameFormat format;
  const uint8_t* data = nullptr;  // lowest address of the frame
  size_t size = 0;
  int stride = 0;          // bytes per row of the first plane
  bool bottom_up = false;  // RGB rows stored last row first
  int64_t sequence = 0;
  int64_t timestamp_us = 0;
};

class Source {
 public:
  using FrameHandler = std::function<void(const RawFrame&)>;

  virtual ~Source() = default;
  virtual std::string name() const = 0;
  virtual std::string unique_id() const = 0;
  virtual std::vector<FrameFormat> formats() const = 0;
  // Delivers frames of one of formats() to the handler on the source's own
  // thread. False when the camera is busy, gone or the format is not offered.
  virtual bool Start(const FrameFormat& format, FrameHandler handler) = 0;
  // Stops and joins the capture thread; no handler call runs after it
  // returns. Never called from the handler.
  virtual void Stop() = 0;
};

using SourceList = std::vector<std::shared_ptr<Source>>;
using SourceProvider = std::function<SourceList()>;

// The cameras of this machine: the V4L2 capture devices, or the virtual
// camera when there is none.
SourceList DefaultSources();

// What every capture API lists and opens.
SourceList ListSources();
std::shared_ptr<Source> FindSource(const std::string& unique_id);

// Replaces the camera set process-wide (a machine with other cameras);
// an empty provider brings back DefaultSources.
void SetSourceProvider(SourceProvider provider);

}  // namespace capture
