/*
 * Finds picture sizes by reading header fields directly, without decoding any image.
 * GetPicWidthHeight picks a reader from the file name, while GetPictureInfo loads the file, tells
 * the type from its bytes and then calls the same readers. Those open the path again on their own,
 * so the file has to stay in place during the call. They zero both sizes first and fill them only
 * when both were read.
 */
#include "PictureInfo.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Big-endian 16 bits; false at the end of the file.
bool Read16(FILE* f, int* out) {
  const int hi = std::fgetc(f);
  if (hi == EOF) return false;
  const int lo = std::fgetc(f);
  if (lo == EOF) return false;
  *out = (hi << 8) | lo;
  return true;
}

bool Read32(FILE* f, uint32_t* out) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  *out = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  return true;
}

// Closes the file as well, so the caller must return at once and not use f again.
int JpegFormatError(FILE* f) {
  std::printf("[GetJPEGWidthHeight]:jpeg format error!\n");
  std::fclose(f);
  return -1;
}

bool ReadPictureFile(PictureInfo* info) {
  // Opened at the end, so tellg gives the size; seekg then goes back to the start.
  std::ifstream in(info->path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 1) return false;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return false;
  // Swapped in only after a complete read, so a failure leaves the old data.
  info->data.swap(data);
  return true;
}

int DetectPictureType(const std::vector<uint8_t>& d) {
  // Past the end this gives -1, which equals no byte, so short files need no separate length
  // check.
  auto at = [&](size_t i) { return i < d.size() ? d[i] : -1; };
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return 1;
  if (at(0) == 'B' && at(1) == 'M') return 2;
  if (at(0) == 'G' && at(1) == 'I' && at(2) == 'F' && at(3) == '8') return 4;
  if (at(0) == 0x89 && at(1) == 'P' && at(2) == 'N' && at(3) == 'G') return 3;
  return 0;
}

}  // namespace

void GetPicWidthHeight(const std::string& path, int& width, int& height) {
  width = height = 0;
  if (path.size() <= 4) {
    std::printf("[GetPicWidthHeight]:picture name is too short\n");
    // Names of 3 or 4 characters get the message but go on; below 3 the substr position would wrap
    // around.
    if (path.size() < 3) return;
  }
  const std::string ending = path.substr(path.size() - 3);
  if (ending == "jpg") {
    GetJPEGWidthHeight(path, width, height);
  } else if (ending == "png") {
    GetPNGWidthHeight(path, width, height);
  } else {
    std::printf("[GetPicWidthHeight]:only support jpg and png\n");
  }
}

// Walks the segments from the start: 0xFF, an id, then for most ids a two-byte length that counts
// itself. A length of 16 therefore means skipping 14 more bytes.
int GetJPEGWidthHeight(const std::string& path, int& width, int& height) {
  width = height = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::printf("[GetJPEGWidthHeight]:can't open file:%s\n", path.c_str());
    return -1;
  }
  for (;;) {
    const int ff = std::fgetc(f);
    if (ff == EOF || ff != 0xFF) return JpegFormatError(f);
    const int id = std::fgetc(f);
    if (id == EOF) return JpegFormatError(f);
    int length = 0;
    if ((id >= 0xE0 && id <= 0xEF) || id == 0xC4 || id == 0xDB || id == 0xDC || id == 0xDD || id == 0xFE) {
      // A length below 2 would seek back for ever.
      if (!Read16(f, &length) || length < 2) return JpegFormatError(f);
      if (std::fseek(f, length - 2, SEEK_CUR) != 0) return JpegFormatError(f);
    } else if (id == 0xD8) {
      continue;
    } else if (id == 0xC0) {
      int h = 0, w = 0;
      // Skips the length (2 bytes) and the sample precision (1 byte); height is stored before
      // width.
      if (std::fseek(f, 3, SEEK_CUR) != 0 || !Read16(f, &h) || !Read16(f, &w)) return JpegFormatError(f);
      height = h;
      width = w;
      std::fclose(f);
      return 0;
    } else if (id == 0x00 || id == 0xD9 || id == 0xDA) {
      std::printf("[GetJPEGWidthHeight]:can't find SOF0!\n");
      std::fclose(f);
      return -1;
    } else {
      if (!Read16(f, &length)) return JpegFormatError(f);
      // Other frame types, such as progressive 0xC2, land here and are skipped, so their files end
      // without a size.
      std::printf("[GetJPEGWidthHeight]:unknown id: 0x%x ;  length=%hd\n", id, static_cast<short>(length));
      if (length < 2 || std::fseek(f, length - 2, SEEK_CUR) != 0) return JpegFormatError(f);
    }
  }
}

int GetPNGWidthHeight(const std::string& path, int& width, int& height) {
  width = height = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::printf("[GetPNGWidthHeight]:can't open file:%s\n", path.c_str());
    return -1;
  }
  uint32_t word = 0;
  if (!Read32(f, &word) || word != 0x89504E47) std::printf("[GetPNGWidthHeight]:png format error\n");
  if (!Read32(f, &word) || word != 0x0D0A1A0A) std::printf("[GetPNGWidthHeight]:png format error\n");
  uint32_t w = 0, h = 0;
  // The signature takes 8 bytes and the chunk's length and type 4 each, so the width starts at 16
  // and the height at 20.
  const bool read = std::fseek(f, 16, SEEK_SET) == 0 && Read32(f, &w) && Read32(f, &h);
  std::fclose(f);
  if (!read) return -1;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return 0;
}

bool GetPictureInfo(PictureInfo* info, const std::string& path) {
  if (!info) return false;
  info->path = path;
  if (!ReadPictureFile(info)) return false;
  info->type = DetectPictureType(info->data);
  // Other types keep the width and height already in info. A size that cannot be read leaves 0,
  // and the result is still true.
  if (info->type == 3) GetPNGWidthHeight(path, info->width, info->height);
  else if (info->type == 1) GetJPEGWidthHeight(path, info->width, info->height);
  return true;
}
