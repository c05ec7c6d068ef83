// Picture files the image tests make: encoder lookup by MIME type and GIFs
// built frame by frame.
#pragma once

#include <gdi/gdiplus.h>

#include <cstdint>
#include <string>
#include <vector>

namespace picture_files {

inline bool EncoderFor(const wchar_t* mime, CLSID* clsid) {
  UINT n = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&n, &size) != Gdiplus::Ok || n == 0) return false;
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  Gdiplus::GetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i)
    if (std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  return false;
}

inline void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}

struct GifFrameSpec {
  int x, y, w, h;
  int disposal;     // 0-3
  int transparent;  // palette index, or -1
  std::vector<uint8_t> indexes;
  int delay;  // hundredths of a second
};

// Colours 0-3 are red, green, blue, white; codes stay 3 bits wide by
// clearing before every two pixels.
inline std::vector<uint8_t> MakeGif(int width, int height, const std::vector<GifFrameSpec>& frames) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(&g, uint32_t(width));
  Put16(&g, uint32_t(height));
  g.insert(g.end(), {0xF1, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  for (const GifFrameSpec& f : frames) {
    g.insert(g.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0))});
    Put16(&g, uint32_t(f.delay));
    g.insert(g.end(), {uint8_t(f.transparent < 0 ? 0 : f.transparent), 0, 0x2C});
    Put16(&g, uint32_t(f.x));
    Put16(&g, uint32_t(f.y));
    Put16(&g, uint32_t(f.w));
    Put16(&g, uint32_t(f.h));
    g.insert(g.end(), {0, 2});
    std::vector<int> codes;
    for (size_t i = 0; i < f.indexes.size(); ++i) {
      if (i % 2 == 0) codes.push_back(4);
      codes.push_back(f.indexes[i]);
    }
    codes.push_back(5);
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
      acc |= uint32_t(c) << bits;
      for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.push_back(uint8_t(acc));
    }
    if (bits) data.push_back(uint8_t(acc));
    g.push_back(uint8_t(data.size()));
    g.insert(g.end(), data.begin(), data.end());
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

}  // namespace picture_files
