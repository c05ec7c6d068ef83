/*
 * Helpers for text conversion, picture sizes, text measuring and splitting. The conversions
 * forward to the global functions. FitImage and MeasureText take their limits through the same
 * pointers they write results to, and leave them untouched when they return false.
 */
#include "CanvasUtil.h"

#include <gdi/gdiplus.h>

#include <cmath>
#include <memory>

#include "UIlib.h"
#include "common/string_util.h"

namespace vellix {

std::wstring CodePageToWide(const char* text) { return ::AnsiToWide(text); }
// The leading :: is needed: without it the function would call itself.
std::wstring Utf8ToWide(const char* text) { return ::Utf8ToWide(text); }
std::string WideToUtf8(const wchar_t* text) { return ::WideToUtf8(text); }

std::string NewUuidText() { return CreateUuidString(); }

namespace {

// The kit's loader reads the skin; a picture elsewhere on disk is read as a
// file.
bool PictureSize(const std::wstring& path, int* w, int* h) {
  // What the kit's loader returns must go back through its own FreeImage.
  if (DuiLib::TImageInfo* info = DuiLib::CRenderEngine::LoadImage(path.c_str())) {
    *w = info->nX;
    *h = info->nY;
    DuiLib::CRenderEngine::FreeImage(info);
    return true;
  }
  Gdiplus::Bitmap bitmap(path.c_str());
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;
  *w = static_cast<int>(bitmap.GetWidth());
  *h = static_cast<int>(bitmap.GetHeight());
  return true;
}

}  // namespace

bool FitImage(const std::wstring& path, int* width, int* height) {
  int pw = 0, ph = 0;
  if (!width || !height || !PictureSize(path, &pw, &ph) || pw == 0 || ph == 0) return false;
  // If either side is 0, the picture's own size is returned.
  if (*width * *height != 0) {
    // The width is tried first, then the height if that comes out too tall. A 400x200 picture in a
    // 100x100 box becomes 100x50; in a 100x30 box the height 50 is too much, so it becomes 60x30.
    const int given_height = *height;
    *height = static_cast<int>(static_cast<long long>(ph) * *width / pw);
    if (given_height < *height) {
      *height = given_height;
      *width = static_cast<int>(static_cast<long long>(pw) * *height / ph);
    }
  } else {
    *width = pw;
    *height = ph;
  }
  return true;
}

bool MeasureText(RECT* rc, const std::wstring& text, HFONT font, HDC dc, DWORD colour, int size) {
  (void)colour;
  if (!rc || !font || !dc) return false;
  LOGFONTW lf{};
  if (GetObjectW(font, sizeof lf, &lf) == 0) return false;
  // A negative height asks for the character height rather than the cell height; a size of 0 or
  // less keeps the font's own.
  if (size > 0) lf.lfHeight = -size;
  HFONT sized = CreateFontIndirectW(&lf);
  if (!sized) return false;
  bool ok = false;
  {
    // The inner block ends the GDI+ objects before the font handle they were made from is deleted.
    Gdiplus::Graphics g(dc);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    Gdiplus::Font gfont(dc, sized);
    // GenericTypographic is a shared object, so a clone is changed instead.
    std::unique_ptr<Gdiplus::StringFormat> format(Gdiplus::StringFormat::GenericTypographic()->Clone());
    format->SetFormatFlags(0);
    format->SetAlignment(Gdiplus::StringAlignmentNear);
    format->SetLineAlignment(Gdiplus::StringAlignmentNear);
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rc->left), static_cast<Gdiplus::REAL>(rc->top),
                                static_cast<Gdiplus::REAL>(rc->right - rc->left),
                                static_cast<Gdiplus::REAL>(rc->bottom - rc->top));
    Gdiplus::RectF measured;
    if (gfont.IsAvailable() &&
        g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &gfont, layout, format.get(), &measured) ==
            Gdiplus::Ok) {
      // Rounds down and adds one, so 41.3 and 41.0 both give 42; the top left corner stays put.
      rc->right = rc->left + static_cast<LONG>(std::trunc(measured.Width)) + 1;
      rc->bottom = rc->top + static_cast<LONG>(std::trunc(measured.Height)) + 1;
      ok = true;
    }
  }
  DeleteObject(sized);
  return ok;
}

std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator) {
  std::vector<std::wstring> parts;
  // An empty separator is found at every position without moving on, so the loop below would never
  // end.
  if (separator.empty()) {
    parts.push_back(text);
    return parts;
  }
  size_t pos = 0;
  for (size_t found; (found = text.find(separator, pos)) != std::wstring::npos; pos = found + separator.size())
    parts.push_back(text.substr(pos, found - pos));
  // The rest is added even when empty: "a,,b," split at "," gives "a", "", "b" and "".
  parts.push_back(text.substr(pos));
  return parts;
}

}  // namespace vellix
