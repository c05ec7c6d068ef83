/*
 * Decodes a picture with GDI+, turns it, flattens it onto a white bitmap and encodes that as BMP.
 * One function does this for a given path; the other first obtains a unique name and removes what
 * is left there on failure. GDI+ must already be running.
 */
#include "utils/picture_file.h"

#include <cstdio>
#include <memory>

#include "common/image_encoder.h"
#include "common/path_util.h"
#include "common/string_util.h"

bool SaveTurnedBmpAs(const std::string& source, int rotation, const std::string& path) {
  const std::wstring wide = ::Utf8ToWide(source);
  // GDI+ keeps the source file open while the image lives, so `path` must not name the source.
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile(wide.c_str()));
  if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0)
    return false;
  static const Gdiplus::RotateFlipType kTurns[] = {Gdiplus::RotateNoneFlipNone, Gdiplus::Rotate90FlipNone,
                                                   Gdiplus::Rotate180FlipNone, Gdiplus::Rotate270FlipNone};
  if (rotation >= 1 && rotation <= 3) image->RotateFlip(kTurns[rotation]);
  // Read after the turn, which swaps the sides: 300 x 200 with rotation 1 gives a 200 x 300
  // canvas.
  const INT w = static_cast<INT>(image->GetWidth()), h = static_cast<INT>(image->GetHeight());
  Gdiplus::Bitmap canvas(w, h, PixelFormat32bppARGB);
  canvas.SetResolution(image->GetHorizontalResolution(), image->GetVerticalResolution());
  {
    Gdiplus::Graphics graphics(&canvas);
    graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
    graphics.DrawImage(image.get(), 0, 0, w, h);
  }
  CLSID bmp;
  if (!FindImageEncoder(L"image/bmp", &bmp)) return false;
  if (canvas.Save(::Utf8ToWide(path).c_str(), &bmp) != Gdiplus::Ok) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

std::string SaveTurnedBmp(const std::string& source, int rotation, const std::string& folder,
                          const std::string& stem) {
  const std::string path = CreateUniqueFile(folder, stem, ".bmp");
  if (path.empty()) return std::string();
  if (!SaveTurnedBmpAs(source, rotation, path)) {
    // A source that does not decode returns before `path` is touched, so the unique file is
    // removed here.
    std::remove(path.c_str());
    return std::string();
  }
  return path;
}
