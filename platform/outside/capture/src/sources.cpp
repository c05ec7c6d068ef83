/*
 * Decides which capture sources exist: those of an installed provider, or else the V4L2 cameras,
 * with one shared virtual camera standing in when there are none.
 */
#include <mutex>

#include "capture/source.h"
#include "capture/virtual_camera.h"

namespace capture {
namespace {

std::mutex g_provider_mutex;
SourceProvider g_provider;

std::shared_ptr<VirtualCamera> MachineVirtualCamera() {
  // One instance, so two openers see it busy as they would a real camera.
  static const std::shared_ptr<VirtualCamera> camera = [] {
    VirtualCameraSpec spec;
    spec.formats = {
        {PixelFormat::kI420, 640, 480, 30},  {PixelFormat::kYUY2, 640, 480, 30},
        {PixelFormat::kNV12, 640, 480, 30},  {PixelFormat::kMJPG, 1280, 720, 30},
        {PixelFormat::kRGB24, 320, 240, 30},
    };
    return std::make_shared<VirtualCamera>(spec);
  }();
  return camera;
}

}  // namespace

SourceList DefaultSources() {
  SourceList list = ListV4l2Cameras();
  if (list.empty()) list.push_back(MachineVirtualCamera());
  return list;
}

SourceList ListSources() {
  // The provider is copied and called outside the lock, so it may itself call ListSources or
  // SetSourceProvider without deadlocking.
  SourceProvider provider;
  {
    std::lock_guard<std::mutex> lock(g_provider_mutex);
    provider = g_provider;
  }
  return provider ? provider() : DefaultSources();
}

// Lists the sources afresh for each lookup and returns the first match, or null if the id is gone.
std::shared_ptr<Source> FindSource(const std::string& unique_id) {
  for (auto& source : ListSources()) {
    if (source->unique_id() == unique_id) return source;
  }
  return nullptr;
}

void SetSourceProvider(SourceProvider provider) {
  std::lock_guard<std::mutex> lock(g_provider_mutex);
  g_provider = std::move(provider);
}

}  // namespace capture
