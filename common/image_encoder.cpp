#include "common/image_encoder.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"

bool FindImageEncoder(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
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

std::wstring ConvertPictureToTemporaryBmp(const std::wstring& path) {
  std::unique_ptr<Gdiplus::Image> source(Gdiplus::Image::FromFile(path.c_str()));
  if (!source || source->GetLastStatus() != Gdiplus::Ok || source->GetWidth() == 0 || source->GetHeight() == 0)
    return std::wstring();
  // Pictures with see-through pixels are drawn over white first; an opaque
  // one drawn over white at its own size would be itself, pixel for pixel,
  // so it is saved as it is (a phone photo is 48 MB a pass).
  Gdiplus::Image* picture = source.get();
  std::unique_ptr<Gdiplus::Bitmap> canvas;
  if (source->GetPixelFormat() & PixelFormatAlpha) {
    canvas = std::make_unique<Gdiplus::Bitmap>(INT(source->GetWidth()), INT(source->GetHeight()), PixelFormat32bppARGB);
    canvas->SetResolution(source->GetHorizontalResolution(), source->GetVerticalResolution());
    Gdiplus::Graphics graphics(canvas.get());
    graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
    graphics.DrawImage(source.get(), 0, 0);
    picture = canvas.get();
  }
  CLSID bmp;
  if (!FindImageEncoder(L"image/bmp", &bmp)) return std::wstring();
  const std::string name = CreateUniqueFile(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")), "picture", ".bmp");
  if (name.empty()) return std::wstring();
  const std::wstring out = Utf8ToWide(name);
  if (picture->Save(out.c_str(), &bmp) != Gdiplus::Ok) {
    std::remove(name.c_str());
    return std::wstring();
  }
  return out;
}
