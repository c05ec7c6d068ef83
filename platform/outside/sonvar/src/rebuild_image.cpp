// FFRebuildImage: stb_image decodes, libjpeg-turbo encodes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO_FILE_WARNINGS
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#include <stb/stb_image.h>
#include <turbojpeg.h>

#include <cstdio>

#include "sonvar.h"

namespace {

// At this limit three bytes a pixel come to 805,306,368 bytes, which still fits an int.
constexpr int kMostPixelsASide = 16384;
constexpr int kQuality = 90;

}  // namespace

extern "C" SONVAR_API int FFRebuildImage(const char* source, const char* target) {
  // Results: 1 for a missing path, 2 for an unreadable picture, 3 for its size, 4 for a failed
  // encoding, 5 for a failed write.
  if (!source || !target || !*source || !*target) return 1;
  int width = 0, height = 0, channels = 0;
  // The size first: a huge picture is refused before anything is decoded.
  if (!stbi_info(source, &width, &height, &channels)) return 2;
  if (width <= 0 || height <= 0 || width > kMostPixelsASide || height > kMostPixelsASide) return 3;
  // The final 3 asks for RGB whatever the file holds, matching TJPF_RGB below; alpha is dropped.
  stbi_uc* pixels = stbi_load(source, &width, &height, &channels, 3);
  if (!pixels) return 2;
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int encoded = encoder ? tjCompress2(encoder, pixels, width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                                            kQuality, TJFLAG_ACCURATEDCT)
                              : -1;
  stbi_image_free(pixels);
  int result = 4;
  if (encoded == 0 && jpeg && size > 0) {
    if (FILE* out = std::fopen(target, "wb")) {
      const bool written = std::fwrite(jpeg, 1, size, out) == size;
      // fclose writes out what is still buffered, so a full disk may only show here.
      const bool closed = std::fclose(out) == 0;
      result = written && closed ? 0 : 5;
      if (result != 0) std::remove(target);
    } else {
      result = 5;
    }
  }
  // The encoder allocated this buffer, so its own tjFree must release it.
  if (jpeg) tjFree(jpeg);
  if (encoder) tjDestroy(encoder);
  return result;
}
