// Fonts and GDI text with pango.
#include "text.h"

#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

namespace gdi_internal {

// This family closes each list MapFamily returns, and stands alone for CJK, unknown and empty face
// names.
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

// Encodes one wchar_t as one code point, so surrogate pairs are not joined. A negative count means
// the text ends at its terminator; otherwise exactly count elements are read and must exist. Null
// gives an empty string.
std::string ToUtf8(const wchar_t* text, int count) {
  std::string out;
  if (!text) return out;
  size_t n = count < 0 ? std::wcslen(text) : size_t(count);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = uint32_t(text[i]);
    // Lone surrogates and values past Unicode become the replacement mark.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three-byte form: U+5FAE gives 0xE0|5, 0x80|0x3E and 0x80|0x2E, that is E5 BE AE.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Lower-cases the name and drops trailing blanks before the lookup, so the table's keys must be
// lower case. "Arial " becomes "arial" and gives "DejaVu Sans,WenQuanYi Micro Hei", a
// comma-separated list that pango tries in order.
std::string MapFamily(const std::wstring& face) {
  std::wstring f;
  for (wchar_t c : face) f += wchar_t(std::towlower(wint_t(c)));
  while (!f.empty() && f.back() == L' ') f.pop_back();
  static const std::map<std::wstring, const char*> known = {
      {L"微软雅黑", kCjkFamily},
      {L"microsoft yahei", kCjkFamily},
      {L"microsoft yahei ui", kCjkFamily},
      {L"宋体", kCjkFamily},
      {L"新宋体", kCjkFamily},
      {L"simsun", kCjkFamily},
      {L"nsimsun", kCjkFamily},
      {L"黑体", kCjkFamily},
      {L"simhei", kCjkFamily},
      {L"楷体", kCjkFamily},
      {L"kaiti", kCjkFamily},
      {L"仿宋", kCjkFamily},
      {L"arial", "DejaVu Sans"},
      {L"tahoma", "DejaVu Sans"},
      {L"verdana", "DejaVu Sans"},
      {L"segoe ui", "DejaVu Sans"},
      {L"calibri", "DejaVu Sans"},
      {L"helvetica", "DejaVu Sans"},
      {L"times new roman", "DejaVu Serif"},
      {L"georgia", "DejaVu Serif"},
      {L"courier new", "DejaVu Sans Mono"},
      {L"consolas", "DejaVu Sans Mono"},
  };
  auto it = known.find(f);
  if (f.empty() || it == known.end()) return kCjkFamily;
  // A face mapped to the CJK font returns here, or the list would name that family twice.
  if (std::strcmp(it->second, kCjkFamily) == 0) return kCjkFamily;
  return std::string(it->second) + "," + kCjkFamily;
}

// Reads left to right: "&File" gives "File", "a&&b" gives "a&b", and a lone '&' at the end is
// dropped.
std::wstring StripPrefix(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&') {
        out += L'&';
        // Steps over the second '&' so that it does not start a new prefix: "&&&x" gives "&x".
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// The one place where a style becomes pango settings. Measuring and drawing both come through
// here, which is what makes their sizes agree.
PangoLayout* MakeLayout(cairo_t* cr, const TextStyle& style, const std::string& utf8) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, style.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // Unhinted metrics keep measured and drawn widths the same on every target.
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
  PangoContext* ctx = pango_layout_get_context(layout);
  pango_cairo_context_set_font_options(ctx, fo);
  pango_cairo_context_set_resolution(ctx, 96);
  // The options and resolution were changed on the context behind the layout's back; this call
  // makes the layout drop what it worked out from the old ones.
  pango_layout_context_changed(layout);
  cairo_font_options_destroy(fo);

  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, MapFamily(style.face).c_str());
  // An absolute size is in device units, so the resolution set above does not scale it. Sizes
  // under one pixel are raised to 1; an em of 16 becomes 16 * 1024 pango units.
  pango_font_description_set_absolute_size(desc, std::max(1.0, style.em_px) * PANGO_SCALE);
  pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  // The layout keeps its own copy of the description, so it can be freed here.
  pango_font_description_free(desc);

  if (style.underline || style.strikeout) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (style.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (style.strikeout) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list; this drops the one made here.
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
  return layout;
}

// One 1 x 1 image per thread, made on the first call and destroyed when the thread ends. Callers
// borrow the context and must not destroy it.
cairo_t* MeasureContext() {
  struct Holder {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    ~Holder() {
      cairo_destroy(cr);
      cairo_surface_destroy(s);
    }
  };
  thread_local Holder holder;
  return holder.cr;
}

// Works backwards from a trial layout: it measures the line height at an em of 100 pixels and
// scales in proportion. If that line is 125 pixels high, a cell of 20 gives an em of 20 * 100 /
// 125 = 16.
double EmForCellHeight(const std::wstring& face, double cell) {
  TextStyle st;
  st.face = face;
  st.em_px = 100;
  PangoLayout* layout = MakeLayout(MeasureContext(), st, "Xg");
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  double cell100 = double(logical.height) / PANGO_SCALE;
  // A layout without height would mean dividing by zero, so the cell height then serves as the em.
  return cell100 > 0 ? cell * 100.0 / cell100 : cell;
}

// Uses the same family list and layout setup as drawing, so the count reflects the fonts that
// drawn text would get.
int UnknownGlyphs(const std::wstring& face, const std::wstring& text) {
  TextStyle st;
  st.face = face;
  st.em_px = 16;
  PangoLayout* layout = MakeLayout(MeasureContext(), st, ToUtf8(text.c_str(), int(text.size())));
  int n = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  return n;
}

}  // namespace gdi_internal

using namespace gdi_internal;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The sign of lfHeight chooses the meaning: -16 is an em of 16 pixels, +16 a cell height that
// EmForCellHeight converts, and 0 falls back to an em of 12.
TextStyle StyleOf(const LOGFONTW& lf) {
  TextStyle st;
  // The scan is bounded by the array, so a face name without a terminator is not read past its
  // end.
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  st.face.assign(lf.lfFaceName, n);
  if (lf.lfHeight < 0) {
    st.em_px = -double(lf.lfHeight);
  } else if (lf.lfHeight > 0) {
    st.em_px = EmForCellHeight(st.face, lf.lfHeight);
  } else {
    st.em_px = 12;
  }
  // Weights reduce to two: FW_SEMIBOLD (600) and above draw bold, lighter ones normal.
  st.bold = lf.lfWeight >= FW_SEMIBOLD;
  st.italic = lf.lfItalic != 0;
  st.underline = lf.lfUnderline != 0;
  st.strikeout = lf.lfStrikeOut != 0;
  st.antialias = lf.lfQuality != 3;  // NONANTIALIASED_QUALITY
  return st;
}

// When the DC's font handle leads to no font object, text still gets a style: this face with
// TextStyle's defaults, an em of 12 and no decoration.
TextStyle DcStyle(DcObject* dc) {
  auto* f = FindAs<FontObject>(dc->state.font, Kind::Font);
  if (f) return StyleOf(f->log);
  TextStyle st;
  st.face = L"微软雅黑";
  return st;
}

// Copies the caller's text, so later steps can edit it freely. A negative count reads up to the
// terminator; otherwise the text must hold count elements. Null gives an empty string whatever the
// count.
std::wstring Slice(LPCWSTR text, int count) {
  if (!text) return {};
  size_t n = count < 0 ? std::wcslen(text) : size_t(count);
  return std::wstring(text, n);
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  Guard g(Lock());
  auto f = std::make_unique<FontObject>();
  f->log = *font;
  // The caller's name may fill the whole array; ending the stored copy here costs at most its last
  // character.
  f->log.lfFaceName[LF_FACESIZE - 1] = 0;
  return AddObject(std::move(f));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                  DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strike_out);
  lf.lfCharSet = BYTE(char_set);
  lf.lfOutPrecision = BYTE(out_precision);
  lf.lfClipPrecision = BYTE(clip_precision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitch_and_family);
  // At most LF_FACESIZE - 1 characters are copied, and the zeroed struct supplies the terminator
  // that wcsncpy leaves out for longer names.
  if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

// Measures the text as it stands: '&' counts as a character and no DrawText flag applies. Null
// text is accepted only with a count of 0. The layout is built afresh and released here, outside
// the cache.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
  Guard g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || !size || (!text && count != 0)) return FALSE;
  std::wstring s = Slice(text, count);
  PangoLayout* layout = MakeLayout(MeasureContext(), DcStyle(dc), ToUtf8(s.c_str(), int(s.size())));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // Empty text has no width, but the height stays that of a line in the current font.
  if (s.empty()) {
    logical.width = 0;
  }
  g_object_unref(layout);
  size->cx = logical.width;
  size->cy = logical.height;
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  Guard g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || !tm) return FALSE;
  TextStyle st = DcStyle(dc);
  PangoLayout* layout = MakeLayout(MeasureContext(), st, "x");
  PangoContext* ctx = pango_layout_get_context(layout);
  PangoFontMetrics* m =
      pango_context_get_metrics(ctx, pango_layout_get_font_description(layout), nullptr);
  // Ascent and descent are rounded up separately and the height is their sum, so the three fields
  // stay consistent: 14.2 and 3.3 give 15 + 4 = 19, where rounding the sum would give 18.
  int ascent = int(std::ceil(double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE));
  int descent = int(std::ceil(double(pango_font_metrics_get_descent(m)) / PANGO_SCALE));
  int ave = int(std::lround(double(pango_font_metrics_get_approximate_char_width(m)) / PANGO_SCALE));
  pango_font_metrics_unref(m);
  g_object_unref(layout);
  *tm = TEXTMETRICW{};
  tm->tmAscent = ascent;
  tm->tmDescent = descent;
  tm->tmHeight = ascent + descent;
  // The part of the cell beyond the em: a height of 19 with an em of 16 gives 3. It is held at 0
  // when the em is the larger.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - int(std::lround(st.em_px)));
  tm->tmAveCharWidth = ave;
  // The em stands in for the widest character; no glyph is measured for it.
  tm->tmMaxCharWidth = int(std::ceil(st.em_px));
  tm->tmWeight = st.bold ? FW_BOLD : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFF;
  tm->tmDefaultChar = L'?';
  tm->tmBreakChar = L' ';
  tm->tmItalic = st.italic;
  tm->tmUnderlined = st.underline;
  tm->tmStruckOut = st.strikeout;
  tm->tmCharSet = DEFAULT_CHARSET;
  return TRUE;
}

namespace {

// Shaped layouts of recent texts: shaping is most of what GDI text costs,
// and windows repaint the same labels over and over. Every setting of a
// layout follows from its key. Guarded by the layer's lock; the layouts
// belong to no drawing context, so any thread holding the lock may use them.
class LayoutCache {
 public:
  ~LayoutCache() { Clear(); }
  // Returns a borrowed pointer: the cache keeps the reference and the caller must not unref it.
  PangoLayout* Find(const std::string& key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
  }
  // Takes over the caller's reference. The key must not be present yet, because emplace would keep
  // the old entry and the new layout would have no owner; SharedLayout calls this only after a
  // miss.
  void Put(const std::string& key, PangoLayout* layout) {
    // A full cache starts over rather than tracking age per entry.
    if (map_.size() >= kMax) Clear();
    map_.emplace(key, layout);
  }

 private:
  static constexpr size_t kMax = 2048;
  // Drops the cache's references, so pointers obtained earlier must not be used after a Put that
  // found the cache full.
  void Clear() {
    for (auto& e : map_) g_object_unref(e.second);
    map_.clear();
  }
  std::unordered_map<std::string, PangoLayout*> map_;
};

LayoutCache& Layouts() {
  // Allocated once and never deleted, so the cached layouts remain usable for calls made during
  // static destruction.
  static auto* cache = new LayoutCache();
  return *cache;
}

// Returns a layout the cache owns; callers neither unref nor change it, since later calls with the
// same key receive the same object. Whatever shapes a layout here must also go into the key, or
// one caller would get another's settings.
PangoLayout* SharedLayout(const TextStyle& st, const std::string& utf8, int rw, UINT format, bool wrap, bool ellipsis,
                          bool single) {
  // The rectangle's width matters only when text wraps or is shortened. Otherwise the key holds -1
  // and left alignment, so the same label in rectangles of different widths shares one layout.
  bool boxed = (wrap || ellipsis) && rw > 0;
  PangoAlignment align = !boxed ? PANGO_ALIGN_LEFT
                         : (format & DT_CENTER) ? PANGO_ALIGN_CENTER
                         : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                               : PANGO_ALIGN_LEFT;
  PangoEllipsizeMode ellipsize = !(ellipsis && rw > 0) ? PANGO_ELLIPSIZE_NONE
                                 : (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE
                                                               : PANGO_ELLIPSIZE_END;
  std::string key = ToUtf8(st.face.c_str(), int(st.face.size()));
  char head[96];
  // For Arial at 16 pixels, plain, antialiased, unboxed and single-line, the key starts
  // "Arial|16.000|00001|-1|0|0|1|". The text comes last, after the settings.
  std::snprintf(head, sizeof head, "|%.3f|%d%d%d%d%d|%d|%d|%d|%d|", st.em_px, st.bold, st.italic, st.underline,
                st.strikeout, st.antialias, boxed ? rw : -1, int(align), int(ellipsize), single);
  key += head;
  key += utf8;
  if (PangoLayout* hit = Layouts().Find(key)) return hit;
  PangoLayout* layout = MakeLayout(MeasureContext(), st, utf8);
  if (boxed) {
    pango_layout_set_width(layout, rw * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Pango aligns each line inside the box itself.
    pango_layout_set_alignment(layout, align);
  }
  if (ellipsize != PANGO_ELLIPSIZE_NONE) {
    pango_layout_set_ellipsize(layout, ellipsize);
    // A negative height counts lines per paragraph, so -1 puts the ellipsis on the first line
    // instead of letting the text wrap.
    if (single) pango_layout_set_height(layout, -1);
  }
  Layouts().Put(key, layout);
  return layout;
}

// Lays out and optionally paints GDI text inside 'rect'; returns the text
// height and the area the text covers.
int LayoutText(DcObject* dc, const std::wstring& raw, RECT* rect, UINT format, bool paint) {
  // Mnemonics go before measuring, so the '&' adds no width. No underline takes its place.
  std::wstring text = (format & DT_NOPREFIX) ? raw : StripPrefix(raw);
  bool single = (format & DT_SINGLELINE) != 0;
  // Line breaks become blanks, since pango would start a new paragraph at them; "\r\n" leaves two
  // blanks.
  if (single)
    for (wchar_t& c : text)
      if (c == L'\r' || c == L'\n') c = L' ';
  if (format & DT_EXPANDTABS)
    for (wchar_t& c : text)
      if (c == L'\t') c = L' ';
  TextStyle st = DcStyle(dc);
  int rw = rect->right - rect->left, rh = rect->bottom - rect->top;
  // DT_SINGLELINE wins over DT_WORDBREAK when both are given.
  bool wrap = (format & DT_WORDBREAK) && !single;
  bool ellipsis = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
  PangoLayout* layout = SharedLayout(st, ToUtf8(text.c_str(), int(text.size())), rw, format, wrap, ellipsis, single);
  std::unique_ptr<DcCairo> target;
  // Measuring creates no drawing target, so DT_CALCRECT leaves the DC's pixels alone.
  if (paint && !(format & DT_CALCRECT)) target = std::make_unique<DcCairo>(dc);
  // When the target is not usable cr stays null: painting is skipped and the height is still
  // returned.
  cairo_t* cr = target && *target ? target->cr() : nullptr;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int tw = text.empty() ? 0 : logical.width, th = logical.height;
  // Left and top stay put while right and bottom move to fit the text, so a wrapped text can also
  // narrow the rectangle.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + tw;
    rect->bottom = rect->top + th;
    return th;
  }
  int x = rect->left, y = rect->top;
  int box_w = (wrap || ellipsis) && rw > 0 ? rw : tw;
  if (format & DT_CENTER) {
    // With a width of 100, a text of 40 starts 30 in; a text of 140 starts 20 left of the
    // rectangle, overhanging both sides equally.
    x = rect->left + (rw - tw) / 2;
  } else if (format & DT_RIGHT) {
    x = rect->right - tw;
  }
  // A boxed layout already aligns its lines within rw, so it is placed at the left edge; keeping
  // the x from above would align it twice.
  if ((wrap || ellipsis) && rw > 0) {
    x = rect->left;
  }
  if (single && (format & DT_VCENTER)) y = rect->top + (rh - th) / 2;
  // Vertical placement applies to single lines only, and DT_BOTTOM overrides DT_VCENTER when both
  // are set.
  if (single && (format & DT_BOTTOM)) y = rect->bottom - th;
  if (cr) {
    cairo_save(cr);
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(cr, rect->left, rect->top, rw, rh);
      cairo_clip(cr);
    }
    // The background goes down before the glyphs, or it would cover them. A boxed text fills the
    // full rectangle width, an unboxed one just its own.
    if (dc->state.bk_mode == OPAQUE && tw > 0) {
      SetSourceColorref(cr, dc->state.bk_color);
      int bx = (wrap || ellipsis) && rw > 0 ? rect->left : x;
      cairo_rectangle(cr, bx, y, (wrap || ellipsis) && rw > 0 ? box_w : tw, th);
      cairo_fill(cr);
    }
    SetSourceColorref(cr, dc->state.text_color);
    // Unboxed text has its logical offset taken out so that it starts exactly at x. In a boxed
    // layout that offset is the alignment itself and must stay.
    cairo_move_to(cr, x - ((wrap || ellipsis) && rw > 0 ? 0 : logical.x), y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  return th;
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  Guard g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || !rect || !text) return 0;
  return LayoutText(dc, Slice(text, count), rect, format, true);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  Guard g(Lock());
  DcObject* dc = FindDc(hdc);
  if (!dc || (!text && count != 0)) return FALSE;
  // The rectangle only carries the origin: with DT_NOCLIP and no alignment flags its far edges
  // affect nothing.
  RECT r{x, y, x + 32767, y + 32767};
  LayoutText(dc, Slice(text, count), &r, DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP, true);
  return TRUE;
}

// Returns the full length without the terminator even when the buffer is too small, so a caller
// can pass null, learn the size and call again.
int gdi_FontFamilies(LPCWSTR face, char* out, int size) {
  const std::string families = gdi_internal::MapFamily(face ? face : L"");
  if (out && size > 0) {
    // One byte is kept for the terminator: a size of 5 copies at most 4 bytes.
    const size_t n = std::min(families.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, families.data(), n);
    out[n] = 0;
  }
  return static_cast<int>(families.size());
}
