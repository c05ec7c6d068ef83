// Comparison with a stored reference picture, for tests.
#include "testing/window_png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cstdlib>
#include <cstring>

namespace testing_support {

::testing::AssertionResult MatchesReferencePng(HWND hwnd, const std::string& reference, int tolerance,
                                               double max_fraction) {
  WindowPixels p;
  if (!ReadWindowPixels(hwnd, &p)) return ::testing::AssertionFailure() << "the window has no pixels";
  const char* update = std::getenv("KESTRIN_UPDATE_REFERENCES");
  if (update && std::strcmp(update, "1") == 0) {
    if (!WritePng(p, reference)) return ::testing::AssertionFailure() << "cannot write " << reference;
    return ::testing::AssertionSuccess() << "reference written";
  }
  int w = 0, h = 0, n = 0;
  stbi_uc* ref = stbi_load(reference.c_str(), &w, &h, &n, 4);
  std::string actual = reference.substr(0, reference.size() - (reference.size() >= 4 ? 4 : 0)) + ".actual.png";
  if (!ref) {
    WritePng(p, actual);
    return ::testing::AssertionFailure() << "no reference picture " << reference << "; the window is in " << actual;
  }
  if (w != p.width || h != p.height) {
    stbi_image_free(ref);
    WritePng(p, actual);
    return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height << ", reference " << w << "x"
                                         << h;
  }
  auto rgba = ToRgba(p);
  size_t off = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    for (int c = 0; c < 4; ++c) {
      if (std::abs(int(rgba[i + c]) - int(ref[i + c])) > tolerance) {
        ++off;
        break;
      }
    }
  }
  stbi_image_free(ref);
  double fraction = double(off) / (double(w) * h);
  if (fraction > max_fraction) {
    WritePng(p, actual);
    return ::testing::AssertionFailure() << off << " pixels (" << fraction * 100 << "%) differ; see " << actual;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
