/*
 * Decodes a picture file with GDI+ and gives it back as a temporary BMP file or as a packed 24-bit
 * DIB in global memory. Both ways pass the decoded picture through OverWhite and go on with its
 * canvas, or with the source itself when it returns null. The BMP way then looks up the encoder
 * and saves under a reserved name, while the DIB way has LockBits convert straight into the
 * allocated block. GDI+ must be started before a call.
 */
#include "common/image_encoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"

bool FindImageEncoder(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // size is the number of bytes GDI+ asks for, not the count times the struct size. The entries
  // live in this buffer, so the Clsid is copied out before it goes.
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i)
    if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  return false;
}

namespace {

// Pictures with see-through pixels are drawn over white first; an opaque
// one drawn over white at its own size would be itself, pixel for pixel,
// so it is used as it is (a phone photo is 48 MB a pass). Null when the
// picture has none.
std::unique_ptr<Gdiplus::Bitmap> OverWhite(Gdiplus::Image& source) {
  // The flag says that the format can carry alpha, not that some pixel uses it, so a fully opaque
  // ARGB picture is redrawn too.
  if (!(source.GetPixelFormat() & PixelFormatAlpha)) return nullptr;
  auto canvas = std::make_unique<Gdiplus::Bitmap>(INT(source.GetWidth()), INT(source.GetHeight()), PixelFormat32bppARGB);
  // DrawImage without a target size scales by the ratio of the resolutions: a 300 dpi picture on a
  // 96 dpi canvas would shrink to about a third. Equal resolutions keep it pixel for pixel.
  canvas->SetResolution(source.GetHorizontalResolution(), source.GetVerticalResolution());
  Gdiplus::Graphics graphics(canvas.get());
  graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
  graphics.DrawImage(&source, 0, 0);
  return canvas;
}

}  // namespace

std::wstring ConvertPictureToTemporaryBmp(const std::wstring& path) {
  std::unique_ptr<Gdiplus::Image> source(Gdiplus::Image::FromFile(path.c_str()));
  if (!source || source->GetLastStatus() != Gdiplus::Ok || source->GetWidth() == 0 || source->GetHeight() == 0)
    return std::wstring();
  std::unique_ptr<Gdiplus::Bitmap> canvas = OverWhite(*source);
  Gdiplus::Image* picture = canvas ? canvas.get() : source.get();
  CLSID bmp;
  if (!FindImageEncoder(L"image/bmp", &bmp)) return std::wstring();
  // The name is reserved by an empty file that already exists from here on, which is why a failed
  // Save has to remove it.
  const std::string name = CreateUniqueFile(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")), "picture", ".bmp");
  if (name.empty()) return std::wstring();
  const std::wstring out = Utf8ToWide(name);
  if (picture->Save(out.c_str(), &bmp) != Gdiplus::Ok) {
    std::remove(name.c_str());
    return std::wstring();
  }
  return out;
}

HGLOBAL ReadPictureAsDib(const std::wstring& path) {
  std::unique_ptr<Gdiplus::Bitmap> source(Gdiplus::Bitmap::FromFile(path.c_str()));
  if (!source || source->GetLastStatus() != Gdiplus::Ok) return nullptr;
  const INT width = INT(source->GetWidth()), height = INT(source->GetHeight());
  if (width <= 0 || height <= 0) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> canvas = OverWhite(*source);
  Gdiplus::Bitmap* picture = canvas ? canvas.get() : source.get();

  // DIB rows are padded to a multiple of 4 bytes: a width of 5 uses 15 bytes of a 16-byte row.
  const size_t row = (size_t(width) * 24 + 31) / 32 * 4, used = size_t(width) * 3;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = DWORD(row * size_t(height));
  // Dots per inch become dots per metre, rounded: 96 dpi gives 3780.
  header.biXPelsPerMeter = LONG(picture->GetHorizontalResolution() / 0.0254 + 0.5);
  header.biYPelsPerMeter = LONG(picture->GetVerticalResolution() / 0.0254 + 0.5);
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, sizeof header + row * size_t(height));
  if (!dib) return nullptr;
  auto* block = static_cast<uint8_t*>(GlobalLock(dib));
  bool ok = block != nullptr;
  if (ok) {
    std::memcpy(block, &header, sizeof header);
    uint8_t* rows = block + sizeof header;
    // The layer writes the rows top-down into our buffer: the last row of
    // the block first, going up.
    Gdiplus::BitmapData data{};
    data.Scan0 = rows + row * size_t(height - 1);
    // The negative stride makes each following row land lower in memory: with 3 rows of 16 bytes
    // the picture's rows go to offsets 32, 16 and 0.
    data.Stride = -INT(row);
    const Gdiplus::Rect all(0, 0, width, height);
    ok = picture->LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                           PixelFormat24bppRGB, &data) == Gdiplus::Ok;
    if (ok) picture->UnlockBits(&data);
    // GMEM_MOVEABLE memory is not cleared, so the padding is zeroed to keep leftover heap bytes
    // out of the DIB.
    if (row > used)
      for (INT y = 0; y < height; ++y) std::memset(rows + row * size_t(y) + used, 0, row - used);
    GlobalUnlock(dib);
  }
  if (!ok) {
    GlobalFree(dib);
    return nullptr;
  }
  return dib;
}
