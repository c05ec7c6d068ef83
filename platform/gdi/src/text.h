// Text through pango, shared by the GDI and GDI+ halves.
#pragma once

#include <pango/pangocairo.h>

#include <string>

namespace gdi_internal {

struct TextStyle {
  std::wstring face;  // as the caller named it; mapped to installed families
  double em_px = 12;  // em height in pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool antialias = true;
};

// Installed families for a Windows face name: the CJK families of the UI
// map to the CJK font, Latin ones to a similar installed family, and every
// list ends in the CJK font so no glyph falls back to a box.
std::string MapFamily(const std::wstring& face);

// A layout for 'text' on 'cr' (cairo units are pixels). The caller unrefs.
PangoLayout* MakeLayout(cairo_t* cr, const TextStyle& style, const std::string& utf8);

// A cairo context for measuring only, valid on the calling thread.
cairo_t* MeasureContext();

// Em height for a Windows cell height (LOGFONT's positive lfHeight).
double EmForCellHeight(const std::wstring& face, double cell);

// Glyphs pango could not find in any installed font; 0 means nothing shows
// as a box.
int UnknownGlyphs(const std::wstring& face, const std::wstring& text);

// Removes '&' mnemonics ("&&" stays one '&').
std::wstring StripPrefix(const std::wstring& text);

}  // namespace gdi_internal
