// The text services object behind CreateTextServices: plain text in
// UTF-16 units with embedded objects (one U+FFFC each), laid out paragraph
// by paragraph with pango at the host's client width, edited by keys,
// characters, the mouse, the clipboard and drops, with undo; drawn with
// the host's colours onto any device context.
#include "richole.h"
#include "textserv.h"
#include "win32/text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Host calls arrive through ITextServices, and TxSendMessage passes messages to Handle, which
// turns them into selection changes or edits of one UTF-16 buffer. A user's edit goes from Edit
// through PushUndo to Replace, which changes text and objects together and ends in Changed; text
// set by the program skips Edit. Changed marks the layout stale and Layout rebuilds it on demand,
// so code that reads paras_ or lines_ needs Layout run for its width first. Painting, hit testing
// and the caret share that layout and the scroll offset.
constexpr LONG kDefaultLimit = 32767;
constexpr int kObjectHeight = 40;  // objects are drawn fitted to this height
// A step holds a copy of the whole text and its object list, so this count also bounds what undo
// keeps in memory. PushUndo drops the oldest step past it.
constexpr size_t kUndoSteps = 100;
// Each of these units in text_ stands for an entry of objects_ with the same position. Replace and
// SetAll strip the unit from incoming text so that the two stay in step.
constexpr char16_t kEmbedding = 0xFFFC;

// The two halves of a surrogate pair, high first and low after it. The converters, Next and Prev
// use these tests to treat a pair as one character.
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Wide text of the layer (UTF-32) to UTF-16 units; lone surrogates and
// values past U+10FFFF become U+FFFD.
std::u16string ToUtf16(const wchar_t* text, size_t n) {
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // Past 0xFFFF a character takes two units. U+1F600 less 0x10000 is 0xF600; its upper bits
      // give 0x3D and its lower ten bits 0x200, so the units are 0xD83D and 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

// The way back from ToUtf16: a pair becomes one wide character and a lone half becomes U+FFFD. The
// result can therefore be shorter than n, and positions in it are not positions in text_.
std::wstring ToWide(const char16_t* text, size_t n) {
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (IsHigh(c) && i + 1 < n && IsLow(text[i + 1])) {
      out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      out += L'\uFFFD';
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

// UTF-8 for pango, with the byte offset of every unit (and one past the end).
std::string ToUtf8(const char16_t* text, size_t n, std::vector<int>* offsets) {
  std::string out;
  offsets->assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    (*offsets)[i] = static_cast<int>(out.size());
    uint32_t c = text[i];
    if (IsHigh(text[i]) && i + 1 < n && IsLow(text[i + 1])) {
      c = 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low half gets the same byte offset as its high half, because nothing has been appended
      // yet. For one pair followed by "b" the offsets are 0, 0, 4 and 5, and UnitOf leads byte 0
      // back to the high half.
      ++i;
      (*offsets)[i] = static_cast<int>(out.size());
    } else if (IsHigh(text[i]) || IsLow(text[i])) {
      c = 0xFFFD;
    }
    win32_AppendUtf8(out, c);
  }
  (*offsets)[n] = static_cast<int>(out.size());
  return out;
}

// Text from outside must not bring in U+FFFC without an object behind it, and copied text leaves
// the objects out. Both go through here.
std::u16string WithoutEmbeddings(std::u16string s) {
  s.erase(std::remove(s.begin(), s.end(), kEmbedding), s.end());
  return s;
}

// Below 0x80 letters, digits and the underscore make words. From 0x80 up whatever is not white
// space counts, so accented letters, other scripts and surrogate halves stay inside a word, and so
// does an embedded object.
bool IsWordUnit(char16_t c) { return c >= 0x80 ? !std::iswspace(c) : std::iswalnum(c) != 0 || c == u'_'; }

// Line breaks of pasted or set text become paragraph ends.
std::u16string NormaliseBreaks(const std::u16string& in, bool multiline) {
  std::u16string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c == u'\r' || c == u'\n') {
      // A CR LF pair is one break, so its LF is skipped. In a multiline text "a\r\nb\nc" becomes
      // "a\rb\rc".
      if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') ++i;
      // A single-line text keeps what comes before the first break and drops the rest: "ab\ncd"
      // becomes "ab".
      if (!multiline) break;
      out += u'\r';
      continue;
    }
    out += c;
  }
  return out;
}

// One text object driven by its host. The positions anchor_, caret_ and Embedded::cp count units
// of text_; layout coordinates are pixels from the top of the text, and window coordinates add the
// client origin and subtract scroll_. The host is called back in the middle of edits and
// scrolling, through invalidation, caret and notification calls, so the members must agree with
// each other before such a call is made.
class TextServices final : public ITextServices {
 public:
  // Sets defaults first and then asks the host, so a property the host does not answer keeps its
  // default. The host must be able to answer TxGetPropertyBits, TxGetCharFormat, TxGetParaFormat
  // and TxGetMaxLength while the object is still being created.
  explicit TextServices(ITextHost* host) : host_(host) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    context_ = pango_font_map_create_context(map);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    // Unhinted metrics: measured and drawn widths agree on every target.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(context_, fo);
    cairo_font_options_destroy(fo);
    // At 96 dots per inch a pixel is 15 twips, which is the scale Font uses to turn yHeight into
    // pixels.
    pango_cairo_context_set_resolution(context_, 96);
    std::memset(&cf_, 0, sizeof cf_);
    cf_.cbSize = sizeof cf_;
    // 180 twips times 96 / 1440 is 12 pixels.
    cf_.yHeight = 180;  // 12 pixels
    std::memset(&pf_, 0, sizeof pf_);
    pf_.cbSize = sizeof pf_;
    pf_.wAlignment = PFA_LEFT;
    DWORD bits = 0;
    if (host_->TxGetPropertyBits(0xFFFFFFFF, &bits) == S_OK) bits_ = bits;
    ReadCharFormat();
    ReadParaFormat();
    ReadMaxLength();
  }

  // The text object, its IRichEditOle and its drop target answer as one object: the faces are
  // members, and the reference counted here is the text object's own. A host that holds just one
  // of the faces keeps the whole object alive.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextServices)) {
      *object = static_cast<ITextServices*>(this);
    } else if (IsEqualGUID(iid, IID_IRichEditOle)) {
      *object = static_cast<IRichEditOle*>(&ole_);
    } else if (IsEqualGUID(iid, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(&drop_);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  // The result is written even when the message is not handled; it is 0 then. The HRESULT tells
  // the two apart, since Handle returns S_FALSE for a message it does not know.
  HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override {
    LRESULT r = 0;
    HRESULT hr = Handle(msg, wparam, lparam, &r);
    if (result) *result = r;
    return hr;
  }

  HRESULT TxDraw(DWORD aspect, LONG, void*, void*, HDC draw, HDC, LPCRECTL bounds, LPCRECTL, LPRECT update,
                 BOOL (*)(DWORD), DWORD, LONG) override {
    if (aspect != DVASPECT_CONTENT || !draw) return E_INVALIDARG;
    // Without bounds the host's client rectangle is used. The layout takes its width from this
    // rectangle, not from the update area, so a partial redraw wraps the lines just as a full one
    // does.
    RECT client = bounds ? *bounds : Client();
    RECT area = client;
    // The bitmap covers just the part of the client that needs drawing; an update rectangle that
    // misses the client is a success with nothing drawn.
    if (update && !IntersectRect(&area, &client, update)) return S_OK;
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return S_OK;
    Layout(client.right - client.left);

    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so its first row is the top one, as the cairo
    // surface over the same memory expects.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(draw);
    HBITMAP dib = mem ? CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!dib || !bits) {
      if (dib) DeleteObject(dib);
      if (mem) DeleteDC(mem);
      return E_OUTOFMEMORY;
    }
    HGDIOBJ old = SelectObject(mem, dib);
    // Starts fully transparent: pixels that Paint leaves alone let the host's background show
    // through the blend below.
    std::memset(bits, 0, static_cast<size_t>(w) * h * 4);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    // Paint works in the coordinates of the device context. Moving the origin by the area's corner
    // puts the point (area.left, area.top) on the bitmap's first pixel.
    cairo_translate(cr, -area.left, -area.top);
    cairo_rectangle(cr, area.left, area.top, w, h);
    cairo_clip(cr);
    Paint(cr, client);
    cairo_destroy(cr);
    // Finishes cairo's drawing into the shared memory before GDI reads it for the blend.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Cairo's ARGB32 pixels carry colour already multiplied by alpha, which is the form
    // AC_SRC_ALPHA expects, so the bitmap needs no conversion.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(draw, area.left, area.top, w, h, mem, 0, 0, w, h, blend);
    // The bitmap must be out of the memory context before it can be deleted, hence the old one is
    // selected back first.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    // Objects draw themselves onto the real device context, so this comes after the blend and puts
    // them over the text and the selection.
    DrawObjects(draw, client, area);
    return S_OK;
  }

  HRESULT TxGetHScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) override {
    if (min) *min = 0;
    if (max) *max = 0;
    if (pos) *pos = 0;
    if (page) *page = 0;
    if (enabled) *enabled = FALSE;
    return S_OK;
  }
  // Reports pixels: the range is the height of the laid out text and the page is the client
  // height. A text 300 high in a client 100 high gives max 300, page 100 and an enabled bar, while
  // scroll_ goes no further than 200.
  HRESULT TxGetVScroll(LONG* min, LONG* max, LONG* pos, LONG* page, BOOL* enabled) override {
    const RECT c = Client();
    Layout(c.right - c.left);
    if (min) *min = 0;
    if (max) *max = total_height_;
    if (pos) *pos = scroll_;
    if (page) *page = c.bottom - c.top;
    if (enabled) *enabled = total_height_ > c.bottom - c.top;
    return S_OK;
  }
  HRESULT OnTxSetCursor(DWORD, LONG, void*, void*, HDC, HDC, LPCRECT, INT, INT) override {
    host_->TxSetCursor(LoadCursorW(nullptr, IDC_IBEAM), TRUE);
    return S_OK;
  }
  HRESULT TxQueryHitPoint(DWORD, LONG, void*, void*, HDC, HDC, LPCRECT client, INT x, INT y, DWORD* hit) override {
    const RECT c = client ? *client : Client();
    if (hit) *hit = (x >= c.left && x < c.right && y >= c.top && y < c.bottom) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
  }
  HRESULT OnTxInPlaceActivate(LPCRECT) override {
    active_ = true;
    ShowCaretIfFocused();
    return S_OK;
  }
  HRESULT OnTxInPlaceDeactivate() override {
    // The caret is hidden while active_ still says it may be showing; the flag is cleared after
    // that.
    if (active_ && focus_) host_->TxShowCaret(FALSE);
    active_ = false;
    return S_OK;
  }
  HRESULT OnTxUIActivate() override { return S_OK; }
  HRESULT OnTxUIDeactivate() override { return S_OK; }
  HRESULT TxGetText(BSTR* text) override {
    if (!text) return E_INVALIDARG;
    const std::wstring wide = ToWide(text_.data(), text_.size());
    *text = SysAllocString(wide.c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT TxSetText(LPCWSTR text) override {
    SetAll(text ? ToUtf16(text, std::wcslen(text)) : std::u16string());
    return S_OK;
  }
  HRESULT TxGetCurTargetX(LONG* x) override {
    if (!x) return E_INVALIDARG;
    *x = CaretRect().left;
    return S_OK;
  }
  HRESULT TxGetBaseLinePos(LONG* pos) override {
    if (!pos) return E_INVALIDARG;
    const RECT c = Client();
    Layout(c.right - c.left);
    *pos = paras_.empty() ? 0 : paras_[0].first_baseline;
    return S_OK;
  }
  HRESULT TxGetNaturalSize(DWORD aspect, HDC, HDC, void*, DWORD, const SIZEL*, LONG* width, LONG* height) override {
    if (aspect != DVASPECT_CONTENT || !width || !height) return E_INVALIDARG;
    // This lays the text out at the offered width, which may differ from the client's. The layout
    // stays at that width until a later call to Layout asks for another, so a caller must not
    // assume that paras_ fits the client.
    Layout(std::max<LONG>(1, *width));
    int w = 0, h = 0;
    for (size_t i = 0; i < paras_.size(); ++i) {
      // The empty line after a last paragraph end is not part of the size.
      if (i + 1 == paras_.size() && i > 0 && paras_[i].length == 0) break;
      w = std::max(w, paras_[i].width);
      h += paras_[i].height;
    }
    *width = w;
    *height = h;
    // TxGetCachedSize hands this out without measuring again; it is 0 by 0 until a natural size
    // has been asked for.
    cached_ = SIZE{w, h};
    return S_OK;
  }
  HRESULT TxGetDropTarget(void** target) override {
    if (!target) return E_INVALIDARG;
    *target = static_cast<IDropTarget*>(&drop_);
    AddRef();
    return S_OK;
  }
  // Takes over the bits named in mask and keeps the others. A mask of MULTILINE and READONLY with
  // bits of MULTILINE turns multiline on and read-only off. The change flags in the mask make the
  // matching property be read from the host again.
  HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override {
    bits_ = (bits_ & ~mask) | (bits & mask);
    if (mask & TXTBIT_CHARFORMATCHANGE) ReadCharFormat();
    if (mask & TXTBIT_PARAFORMATCHANGE) ReadParaFormat();
    if (mask & TXTBIT_MAXLENGTHCHANGE) ReadMaxLength();
    // A moved client rectangle keeps its lines; Layout notices a new width.
    if (mask & ~static_cast<DWORD>(TXTBIT_CLIENTRECTCHANGE | TXTBIT_EXTENTCHANGE | TXTBIT_SCROLLBARCHANGE |
                                   TXTBIT_MAXLENGTHCHANGE))
      Relayout();
    // A new client rectangle or format moves the caret with the text.
    if (mask & (TXTBIT_CLIENTRECTCHANGE | TXTBIT_CHARFORMATCHANGE | TXTBIT_PARAFORMATCHANGE)) {
      // Clamps the offset against the new height first, then looks at the caret and places it. In
      // another order the caret would be set from a view that is about to move.
      ScrollTo(scroll_);
      KeepCaretInView();
      MoveCaret();
    }
    return S_OK;
  }
  HRESULT TxGetCachedSize(DWORD* width, DWORD* height) override {
    if (width) *width = static_cast<DWORD>(cached_.cx);
    if (height) *height = static_cast<DWORD>(cached_.cy);
    return S_OK;
  }

  // The objects were given a site that lives inside this object, so the site is taken back from
  // them before it goes away. Steps in undo_ can hold objects that have already left the text, and
  // these need the same treatment.
  ~TextServices() {
    FreeLayout();
    g_object_unref(context_);
    if (callback_) callback_->Release();
    if (drop_data_) drop_data_->Release();
    auto let_go = [](std::vector<Embedded>& objects) {
      for (Embedded& e : objects)
        if (e.object) {
          // The site is cleared before Close, so an object that reports to its site while closing
          // does not reach a text object that is being destroyed.
          e.object->SetClientSite(nullptr);
          e.object->Close(0);
        }
    };
    let_go(objects_);
    for (Snapshot& step : undo_) let_go(step.objects);
  }

 private:
  // An embedded object at its position.
  struct Embedded {
    size_t cp = 0;
    ComPtr<IOleObject> object;
    CLSID clsid{};
    DWORD aspect = DVASPECT_CONTENT, flags = 0, user = 0;
    SIZE size{kObjectHeight, kObjectHeight};  // as drawn, pixels
  };
  // The whole state an undo step brings back. The object list holds references, which keeps an
  // object deleted from the text alive until its step is dropped.
  struct Snapshot {
    std::u16string text;
    size_t anchor = 0, caret = 0;
    std::vector<Embedded> objects;
  };

  // The interfaces an object of the text services also answers; their
  // counts are the text services' own.
  class OleFace final : public IRichEditOle {
   public:
    explicit OleFace(TextServices* ts) : ts_(ts) {}
    HRESULT QueryInterface(const IID& iid, void** object) override { return ts_->QueryInterface(iid, object); }
    ULONG AddRef() override { return ts_->AddRef(); }
    ULONG Release() override { return ts_->Release(); }
    HRESULT GetClientSite(IOleClientSite** site) override {
      // The site goes out without a reference because its count does nothing; see SiteFace.
      if (!site) return E_INVALIDARG;
      *site = &ts_->site_;
      return S_OK;
    }
    LONG GetObjectCount() override { return static_cast<LONG>(ts_->objects_.size()); }
    LONG GetLinkCount() override { return 0; }
    HRESULT GetObject(LONG index, REOBJECT* object, DWORD flags) override { return ts_->GetObjectInfo(index, object, flags); }
    HRESULT InsertObject(REOBJECT* object) override { return ts_->InsertObjectAt(object); }
    HRESULT ConvertObject(LONG, REFCLSID, const char*) override { return E_NOTIMPL; }
    HRESULT ActivateAs(REFCLSID, REFCLSID) override { return E_NOTIMPL; }
    HRESULT SetHostNames(const char*, const char*) override { return S_OK; }
    HRESULT SetLinkAvailable(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT SetDvaspect(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT HandsOffStorage(LONG) override { return S_OK; }
    HRESULT SaveCompleted(LONG, void*) override { return S_OK; }
    HRESULT InPlaceDeactivate() override { return S_OK; }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT ImportDataObject(IDataObject*, CLIPFORMAT, HGLOBAL) override { return E_NOTIMPL; }

   private:
    TextServices* ts_;
  };

  // The site the embedded objects talk to. It answers IOleClientSite itself and passes other
  // requests to the text object, which does count the references it hands out.
  class SiteFace final : public IOleClientSite {
   public:
    explicit SiteFace(TextServices* ts) : ts_(ts) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
      if (!object) return E_POINTER;
      if (IsEqualGUID(iid, IID_IOleClientSite)) {
        *object = static_cast<IOleClientSite*>(this);
        AddRef();
        return S_OK;
      }
      return ts_->QueryInterface(iid, object);
    }
    // Not counted: the objects hold their site, and the text services
    // hold the objects. The site is taken from them when the text
    // services go.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, void** moniker) override {
      if (moniker) *moniker = nullptr;
      return E_NOTIMPL;
    }
    HRESULT GetContainer(void** container) override {
      if (container) *container = nullptr;
      return E_NOINTERFACE;
    }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    // An object whose picture changed size is laid out again.
    HRESULT RequestNewObjectLayout() override {
      // The sizes are measured before the relayout, since Layout reserves each object's box from
      // its stored size and does not ask the object itself.
      ts_->MeasureObjects();
      ts_->Changed();
      return S_OK;
    }

   private:
    TextServices* ts_;
  };

  // The drop target face. It keeps the data object seen in DragEnter, because DragOver gets none
  // and still has to answer whether a drop would be taken.
  class DropFace final : public IDropTarget {
   public:
    explicit DropFace(TextServices* ts) : ts_(ts) {}
    HRESULT QueryInterface(const IID& iid, void** object) override { return ts_->QueryInterface(iid, object); }
    ULONG AddRef() override { return ts_->AddRef(); }
    ULONG Release() override { return ts_->Release(); }
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
      if (ts_->drop_data_) ts_->drop_data_->Release();
      ts_->drop_data_ = data;
      // The reference lasts until DragLeave, the next DragEnter, a Drop or the end of the text
      // object.
      if (data) data->AddRef();
      if (effect) *effect = ts_->Acceptable(data) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
      return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
      if (effect) *effect = ts_->Acceptable(ts_->drop_data_) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
      return S_OK;
    }
    HRESULT DragLeave() override {
      if (ts_->drop_data_) ts_->drop_data_->Release();
      ts_->drop_data_ = nullptr;
      return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
      // A drop ends the drag without a DragLeave from the caller, so the kept data object is
      // released here. The work below uses the one passed in.
      DragLeave();
      const bool took = ts_->DropData(data, pt);
      if (effect) *effect = took ? DROPEFFECT_COPY : DROPEFFECT_NONE;
      return S_OK;
    }

   private:
    TextServices* ts_;
  };

  // One paragraph as laid out. Its text excludes the '\r', so the next paragraph starts at start +
  // length + 1: "ab\rcd" has paragraphs at 0 and 3, both of length 2.
  struct Para {
    size_t start = 0;   // first unit
    size_t length = 0;  // units, without the paragraph end
    PangoLayout* layout = nullptr;
    // Holds length + 1 entries, so the position after the last unit can be looked up too, as the
    // caret at the end of a paragraph needs.
    std::vector<int> bytes;  // byte offset of each unit
    int y = 0, height = 0, width = 0, first_baseline = 0;
  };
  // One display line, in order through all the paragraphs. start counts units from the start of
  // the text, not of the paragraph; Layout adds the paragraph's start to what pango reports.
  struct Line {
    size_t para;
    int index;  // within the paragraph's layout
    size_t start, length;
    int y, height;  // in the text
  };

  RECT Client() const {
    RECT rc{0, 0, 0, 0};
    host_->TxGetClientRect(&rc);
    return rc;
  }
  bool Multiline() const { return (bits_ & TXTBIT_MULTILINE) != 0; }
  bool ReadOnly() const { return (bits_ & TXTBIT_READONLY) != 0; }
  // The anchor stays where a selection began and the caret moves, so either can be the lower one.
  // Code that edits or copies goes by SelMin and SelMax.
  size_t SelMin() const { return std::min(anchor_, caret_); }
  size_t SelMax() const { return std::max(anchor_, caret_); }

  void ReadCharFormat() {
    const CHARFORMATW* cf = nullptr;
    // The host's format is taken whole, whatever its dwMask names; EM_SETCHARFORMAT passes false
    // and changes just the fields in the mask.
    if (host_->TxGetCharFormat(&cf) == S_OK && cf) MergeCharFormat(*cf, true);
  }
  void MergeCharFormat(const CHARFORMAT2W& in, bool whole) {
    const DWORD mask = whole ? 0xFFFFFFFF : in.dwMask;
    if (mask & CFM_SIZE) cf_.yHeight = in.yHeight;
    if (mask & CFM_COLOR) {
      cf_.crTextColor = in.crTextColor;
      cf_.dwEffects = (cf_.dwEffects & ~CFE_AUTOCOLOR) | (in.dwEffects & CFE_AUTOCOLOR);
    }
    if (mask & CFM_FACE) std::memcpy(cf_.szFaceName, in.szFaceName, sizeof cf_.szFaceName);
    if (mask & CFM_CHARSET) cf_.bCharSet = in.bCharSet;
    for (DWORD bit : {CFM_BOLD, CFM_ITALIC, CFM_UNDERLINE, CFM_STRIKEOUT})
      if (mask & bit) cf_.dwEffects = (cf_.dwEffects & ~bit) | (in.dwEffects & bit);
    // A caller with the shorter, older structure says so in cbSize and has no weight field to
    // read.
    if ((mask & CFM_WEIGHT) && in.cbSize >= sizeof(CHARFORMAT2W)) cf_.wWeight = in.wWeight;
    cf_.dwMask |= mask & (CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE |
                          CFM_STRIKEOUT);
    Relayout();
  }
  void ReadParaFormat() {
    const PARAFORMAT* pf = nullptr;
    if (host_->TxGetParaFormat(&pf) == S_OK && pf) MergeParaFormat(*pf);
  }
  void MergeParaFormat(const PARAFORMAT2& in) {
    if (in.dwMask & PFM_ALIGNMENT) pf_.wAlignment = in.wAlignment;
    if (in.dwMask & PFM_TABSTOPS) {
      // The count comes from the caller. Holding it between 0 and 32 keeps the copy below inside
      // both arrays.
      pf_.cTabCount = std::max<SHORT>(0, std::min<SHORT>(in.cTabCount, MAX_TAB_STOPS));
      std::copy(in.rgxTabs, in.rgxTabs + pf_.cTabCount, pf_.rgxTabs);
    }
    pf_.dwMask |= in.dwMask & (PFM_ALIGNMENT | PFM_TABSTOPS);
    Relayout();
  }
  void ReadMaxLength() {
    DWORD n = 0;
    // A host answer of 0, or one that does not fit a LONG, means the default limit instead.
    if (host_->TxGetMaxLength(&n) == S_OK) limit_ = n == 0 || n > 0x7FFFFFFF ? kDefaultLimit : static_cast<LONG>(n);
  }

  // --- Layout -------------------------------------------------------------
  void FreeLayout() {
    for (Para& p : paras_)
      if (p.layout) g_object_unref(p.layout);
    paras_.clear();
    lines_.clear();
  }
  // Marks the layout stale without freeing it; the work waits for the next Layout call, so several
  // changes in a row cost one layout.
  void Relayout() { layout_width_ = -1; }

  PangoFontDescription* Font() const {
    std::wstring face;
    for (char16_t c : cf_.szFaceName) {
      // The name ends at a zero unit or when the array is full, so a face of 32 units without a
      // terminator is read without running past it.
      if (!c) break;
      face += static_cast<wchar_t>(c);
    }
    char families[512] = {0};
    gdi_FontFamilies(face.c_str(), families, sizeof families);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, families);
    // Twips to pixels: 240 twips are 16 pixels. A height of zero or less falls back to 12 pixels.
    const double em = cf_.yHeight > 0 ? cf_.yHeight * 96.0 / 1440.0 : 12.0;
    pango_font_description_set_absolute_size(desc, std::max(1.0, em) * PANGO_SCALE);
    // Either the bold effect or a weight of 700 and up gives the bold font; weights in between are
    // not told apart.
    const bool bold = (cf_.dwEffects & CFE_BOLD) || cf_.wWeight >= 700;
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, (cf_.dwEffects & CFE_ITALIC) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
  }

  // Builds paras_ and lines_ for a width in pixels, or returns at once if they are current. Even
  // an empty text gets one paragraph with one line, which is why callers index paras_ after this
  // call without testing for an empty list.
  void Layout(int width) {
    if (width == layout_width_ && !paras_.empty()) return;
    FreeLayout();
    layout_width_ = width;
    PangoFontDescription* desc = Font();
    PangoAttrList* attrs = pango_attr_list_new();
    if (cf_.dwEffects & CFE_UNDERLINE) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (cf_.dwEffects & CFE_STRIKEOUT) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    // A text that is not multiline, or has word wrap off, keeps a paragraph on one line however
    // narrow the client is.
    const bool wrap = Multiline() && (bits_ & TXTBIT_WORDWRAP) && width > 0;
    int y = 0;
    size_t start = 0;
    for (;;) {
      size_t end = text_.find(u'\r', start);
      if (end == std::u16string::npos) end = text_.size();
      Para p;
      p.start = start;
      p.length = end - start;
      const std::string utf8 = ToUtf8(text_.data() + start, p.length, &p.bytes);
      p.layout = pango_layout_new(context_);
      pango_layout_set_font_description(p.layout, desc);
      PangoAttrList* para_attrs = pango_attr_list_copy(attrs);
      for (const Embedded& e : objects_) {
        // Objects of other paragraphs are passed over. The test also makes sure that the unit
        // after the object has an entry in bytes, which the end index below reads.
        if (e.cp < start || e.cp >= end) continue;
        // The object's box stands on the base line.
        PangoRectangle box{0, -e.size.cy * PANGO_SCALE, e.size.cx * PANGO_SCALE, e.size.cy * PANGO_SCALE};
        // The shape makes pango leave the object's box free in place of a glyph for U+FFFC.
        // DrawObjects later puts the picture there.
        PangoAttribute* shape = pango_attr_shape_new(&box, &box);
        shape->start_index = static_cast<guint>(p.bytes[e.cp - start]);
        shape->end_index = static_cast<guint>(p.bytes[e.cp - start + 1]);
        pango_attr_list_insert(para_attrs, shape);
      }
      pango_layout_set_attributes(p.layout, para_attrs);
      pango_attr_list_unref(para_attrs);
      if (wrap) {
        pango_layout_set_width(p.layout, width * PANGO_SCALE);
        pango_layout_set_wrap(p.layout, PANGO_WRAP_WORD_CHAR);
      }
      if (pf_.wAlignment == PFA_CENTER || pf_.wAlignment == PFA_RIGHT)
        pango_layout_set_alignment(p.layout, pf_.wAlignment == PFA_CENTER ? PANGO_ALIGN_CENTER : PANGO_ALIGN_RIGHT);
      pango_layout_set_text(p.layout, utf8.data(), static_cast<int>(utf8.size()));
      PangoRectangle logical;
      pango_layout_get_pixel_extents(p.layout, nullptr, &logical);
      p.y = y;
      p.height = logical.height;
      // Includes the left offset, so in a centred or right-aligned paragraph the width reaches
      // from the layout's left edge to the end of the text.
      p.width = logical.x + logical.width;
      p.first_baseline = y + PANGO_PIXELS(pango_layout_get_baseline(p.layout));
      PangoLayoutIter* it = pango_layout_get_iter(p.layout);
      int index = 0;
      do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle ext;
        pango_layout_iter_get_line_extents(it, nullptr, &ext);
        Line l;
        l.para = paras_.size();
        l.index = index++;
        // Pango counts bytes within the paragraph; UnitOf turns them into units and start makes
        // them positions in the whole text.
        l.start = start + UnitOf(p, line->start_index);
        l.length = start + UnitOf(p, line->start_index + line->length) - l.start;
        l.y = y + PANGO_PIXELS(ext.y);
        l.height = PANGO_PIXELS(ext.y + ext.height) - PANGO_PIXELS(ext.y);
        lines_.push_back(l);
      } while (pango_layout_iter_next_line(it));
      pango_layout_iter_free(it);
      paras_.push_back(std::move(p));
      y += logical.height;
      // Checked after the paragraph is stored, so a text ending in '\r' gets one more, empty
      // paragraph where the caret can stand: "ab\r" has paragraphs at 0 and 3.
      if (end == text_.size()) break;
      start = end + 1;
    }
    total_height_ = y;
    pango_attr_list_unref(attrs);
    pango_font_description_free(desc);
  }

  // Finds the first unit at or after a byte offset, by binary search in the rising offsets. For
  // "a", a two-byte letter and "b" the offsets are 0, 1, 3 and 4, so byte 3 is unit 2.
  static size_t UnitOf(const Para& p, int byte) {
    auto it = std::lower_bound(p.bytes.begin(), p.bytes.end(), byte);
    return static_cast<size_t>(it - p.bytes.begin());
  }
  // The position just before a '\r' still belongs to its paragraph and the one after it to the
  // next, so no position has two owners.
  size_t ParaOf(size_t unit) const {
    for (size_t i = 0; i < paras_.size(); ++i)
      if (unit <= paras_[i].start + paras_[i].length) return i;
    return paras_.empty() ? 0 : paras_.size() - 1;
  }
  // The display line holding a unit: a position at a wrapped line's end
  // belongs to the next line, as the caret shows it.
  size_t LineOf(size_t unit) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      // The last line of a paragraph also owns the position at its end, since no further line of
      // that paragraph could take it.
      const bool last_of_para = i + 1 == lines_.size() || lines_[i + 1].para != l.para;
      if (unit >= l.start && (unit < l.start + l.length || (last_of_para && unit <= l.start + l.length))) return i;
    }
    return lines_.empty() ? 0 : lines_.size() - 1;
  }

  // Caret rectangle in window coordinates.
  RECT CaretRect() {
    const RECT c = Client();
    Layout(c.right - c.left);
    // The layout is for the client width and caret_ lies within the text, so the paragraph and the
    // byte offset exist here.
    const Para& p = paras_[ParaOf(caret_)];
    PangoRectangle strong;
    pango_layout_get_cursor_pos(p.layout, p.bytes[caret_ - p.start], &strong, nullptr);
    const int x = c.left + PANGO_PIXELS(strong.x), y = c.top + p.y + PANGO_PIXELS(strong.y) - scroll_;
    const int h = std::max(1, PANGO_PIXELS(strong.height));
    return RECT{x, y, x + 1, y + h};
  }

  // The unit nearest a window point.
  size_t HitUnit(int x, int y) {
    const RECT c = Client();
    Layout(c.right - c.left);
    // From window to text coordinates: the client origin goes out and the scrolled part comes in.
    // With the client at 10 and scroll_ at 50, a point at 30 lies 70 pixels down the text.
    x -= c.left;
    y -= c.top - scroll_;
    size_t pi = 0;
    while (pi + 1 < paras_.size() && y >= paras_[pi].y + paras_[pi].height) ++pi;
    const Para& p = paras_[pi];
    int index = 0, trailing = 0;
    // Points left of the text or above it are clamped to the edge, and a point below the last
    // paragraph was given to that paragraph, so a drag outside the client still finds a position.
    pango_layout_xy_to_index(p.layout, std::max(0, x) * PANGO_SCALE, std::max(0, y - p.y) * PANGO_SCALE, &index,
                             &trailing);
    size_t unit = p.start + UnitOf(p, index);
    // On the far half of a character trailing counts the characters to step over, which is more
    // than one for a cluster built of several. Next steps whole pairs, so the caret does not land
    // inside one.
    for (int i = 0; i < trailing && unit < p.start + p.length; ++i) unit = Next(unit);
    return std::min(unit, p.start + p.length);
  }

  // Draws the selection first and the text over it. It reads paras_ and lines_ without laying out,
  // so TxDraw must have called Layout for this client's width.
  void Paint(cairo_t* cr, const RECT& client) {
    const COLORREF text = (cf_.dwEffects & CFE_AUTOCOLOR) ? host_->TxGetSysColor(COLOR_WINDOWTEXT) : cf_.crTextColor;
    if (focus_ && SelMin() != SelMax() && !(bits_ & TXTBIT_HIDESELECTION)) {
      const COLORREF hi = host_->TxGetSysColor(COLOR_HIGHLIGHT);
      cairo_set_source_rgb(cr, GetRValue(hi) / 255.0, GetGValue(hi) / 255.0, GetBValue(hi) / 255.0);
      for (const Line& l : lines_) {
        const size_t from = std::max(SelMin(), l.start), to = std::min(SelMax(), l.start + l.length);
        if (from >= to) continue;
        const Para& p = paras_[l.para];
        PangoLayoutLine* line = pango_layout_get_line_readonly(p.layout, l.index);
        int* ranges = nullptr;
        int n = 0;
        // With text running in both directions one selected stretch can cover several separate
        // spans, so pango returns a list of start and end pairs that has to be freed here.
        pango_layout_line_get_x_ranges(line, p.bytes[from - p.start], p.bytes[to - p.start], &ranges, &n);
        for (int i = 0; i < n; ++i)
          cairo_rectangle(cr, client.left + PANGO_PIXELS(ranges[2 * i]), client.top + l.y - scroll_,
                          PANGO_PIXELS(ranges[2 * i + 1]) - PANGO_PIXELS(ranges[2 * i]), l.height);
        g_free(ranges);
      }
      cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, GetRValue(text) / 255.0, GetGValue(text) / 255.0, GetBValue(text) / 255.0);
    for (const Para& p : paras_) {
      cairo_move_to(cr, client.left, client.top + p.y - scroll_);
      pango_cairo_show_layout(cr, p.layout);
    }
  }

  // --- Editing ------------------------------------------------------------
  size_t Next(size_t unit) const {
    if (unit >= text_.size()) return text_.size();
    return unit + ((IsHigh(text_[unit]) && unit + 1 < text_.size() && IsLow(text_[unit + 1])) ? 2 : 1);
  }
  size_t Prev(size_t unit) const {
    if (unit == 0) return 0;
    return unit - ((unit >= 2 && IsLow(text_[unit - 1]) && IsHigh(text_[unit - 2])) ? 2 : 1);
  }
  // Skips what lies between words and then the word itself, ending at the word's start. In "one
  // two" a caret at 7 goes to 4, and from 4 to 0.
  size_t WordLeft(size_t u) const {
    while (u > 0 && !IsWordUnit(text_[u - 1])) --u;
    while (u > 0 && IsWordUnit(text_[u - 1])) --u;
    return u;
  }
  size_t WordRight(size_t u) const {
    while (u < text_.size() && IsWordUnit(text_[u])) ++u;
    while (u < text_.size() && !IsWordUnit(text_[u]) && text_[u] != u'\r') ++u;
    return u;
  }

  // The common end of an edit; text_, objects_ and the selection must be final before the call.
  // The old offset is clamped first because the text may have become shorter, then the caret is
  // brought into view and placed. EN_CHANGE goes out last, when a host that reads back sees the
  // finished state.
  void Changed() {
    Relayout();
    host_->TxInvalidateRect(nullptr, FALSE);
    host_->TxViewChange(TRUE);
    ScrollTo(scroll_);
    KeepCaretInView();
    MoveCaret();
    if (event_mask_ & ENM_CHANGE) host_->TxNotify(EN_CHANGE, nullptr);
  }
  void SelectionMoved() {
    host_->TxInvalidateRect(nullptr, FALSE);
    KeepCaretInView();
    MoveCaret();
  }

  // --- Scrolling ------------------------------------------------------------
  // The text scrolls vertically: scroll_ pixels of it lie above the client
  // rectangle. Hosts that ask for ES_AUTOVSCROLL get the caret kept in view.
  bool AutoVScroll() const {
    DWORD bars = 0;
    return Multiline() && host_->TxGetScrollBars(&bars) == S_OK && (bars & ES_AUTOVSCROLL);
  }
  int ViewHeight() const {
    const RECT c = Client();
    return std::max<int>(0, c.bottom - c.top);
  }
  int MaxScroll() {
    const RECT c = Client();
    Layout(c.right - c.left);
    // The offset at which the text's end meets the bottom of the view: a text 250 high in a view
    // of 100 gives 150, and a text that fits gives 0.
    return std::max(0, total_height_ - ViewHeight());
  }
  int LineStep() {
    const RECT c = Client();
    Layout(c.right - c.left);
    // The distance between the first two line tops is the step. With a single line its own height
    // serves, and 16 pixels stand in when that is not above zero.
    if (lines_.size() > 1 && lines_[1].y > lines_[0].y) return lines_[1].y - lines_[0].y;
    return lines_.empty() || lines_[0].height <= 0 ? 16 : lines_[0].height;
  }
  // True when the view moved.
  bool ScrollTo(int y) {
    // Only a view below the top needs the layout to keep it in range.
    y = y <= 0 ? 0 : std::min(y, MaxScroll());
    if (y == scroll_) return false;
    scroll_ = y;
    host_->TxInvalidateRect(nullptr, FALSE);
    // The offset is stored before the host hears of it, so a host that asks TxGetVScroll from
    // within these calls gets the new position. The caret follows last, as its window position
    // depends on scroll_.
    host_->TxSetScrollPos(SB_VERT, scroll_, TRUE);
    MoveCaret();
    return true;
  }
  void ScrollCaretIntoView() {
    const RECT c = Client();
    const RECT r = CaretRect();
    if (r.top < c.top) ScrollTo(scroll_ - (c.top - r.top));
    else if (r.bottom > c.bottom) ScrollTo(scroll_ + std::min<int>(r.bottom - c.bottom, r.top - c.top));
  }
  // The view follows the caret the user sees: a program's text in a box
  // without the focus shows from where it was.
  void KeepCaretInView() {
    if (focus_ && AutoVScroll()) ScrollCaretIntoView();
  }
  // Whole lines: the view's top goes to the start of the line n lines on.
  void ScrollLines(int n) {
    const RECT c = Client();
    Layout(c.right - c.left);
    size_t top = 0;
    while (top + 1 < lines_.size() && lines_[top + 1].y <= scroll_) ++top;
    long to = static_cast<long>(top) + n;
    if (n < 0 && lines_.size() > top && lines_[top].y < scroll_) ++to;  // back to a partly hidden line's start
    to = std::max(0L, std::min(to, static_cast<long>(lines_.size()) - 1));
    ScrollTo(lines_.empty() ? 0 : lines_[static_cast<size_t>(to)].y);
  }
  // WM_VSCROLL's request; the new position.
  int ScrollBy(WPARAM request) {
    switch (LOWORD(request)) {
      case SB_LINEUP: ScrollLines(-1); break;
      case SB_LINEDOWN: ScrollLines(1); break;
      // A page is the view less one line, which leaves a line of context: a view of 100 with a
      // step of 15 moves by 85.
      case SB_PAGEUP: ScrollTo(scroll_ - std::max(1, ViewHeight() - LineStep())); break;
      case SB_PAGEDOWN: ScrollTo(scroll_ + std::max(1, ViewHeight() - LineStep())); break;
      case SB_TOP: ScrollTo(0); break;
      case SB_BOTTOM: ScrollTo(MaxScroll()); break;
      case SB_THUMBPOSITION:
      case SB_THUMBTRACK: ScrollTo(static_cast<short>(HIWORD(request))); break;
      default: break;
    }
    return scroll_;
  }
  // Places the host's caret, which exists just while the text is both active and focused. It is
  // created anew when its height changes, since a caret's size is fixed at creation; otherwise it
  // is moved.
  void MoveCaret() {
    if (!focus_ || !active_) return;
    const RECT r = CaretRect();
    if (r.bottom - r.top != caret_height_) {
      caret_height_ = r.bottom - r.top;
      host_->TxCreateCaret(nullptr, 1, caret_height_);
      host_->TxShowCaret(TRUE);
    }
    host_->TxSetCaretPos(r.left, r.top);
  }
  void ShowCaretIfFocused() {
    if (!focus_ || !active_) return;
    // No real caret has this height, so MoveCaret creates and shows a new one. After a focus
    // change the old one cannot be relied on.
    caret_height_ = -1;
    MoveCaret();
  }

  // Typing and pasting stop at the limit; text set by the program does not.
  // Object characters come only with their objects.
  bool Replace(std::u16string with, bool typed, const Embedded* object = nullptr) {
    if (typed && ReadOnly()) return false;
    // An object comes in as the single unit U+FFFC, whatever text was passed; other text has its
    // breaks normalised and stray object characters removed. This comes before the limit is
    // applied, which counts the units really inserted.
    with = object ? std::u16string(1, kEmbedding) : WithoutEmbeddings(NormaliseBreaks(with, Multiline()));
    const size_t from = SelMin(), to = SelMax();
    if (typed) {
      // The selected units are about to go and do not count against the limit. With a limit of 10
      // and 9 units of text, 2 of them selected, the room is 10 - (9 - 2) = 3, so a pasted "hello"
      // comes in as "hel".
      const long room = static_cast<long>(limit_) - static_cast<long>(text_.size() - (to - from));
      if (room <= 0 && !with.empty()) return false;
      if (static_cast<long>(with.size()) > room) {
        size_t keep = static_cast<size_t>(room);
        if (keep > 0 && IsHigh(with[keep - 1])) --keep;
        with.resize(keep);
      }
    }
    // Nothing selected and nothing to insert is no change: the host gets no notification and Edit
    // learns of it from the result.
    if (from == to && with.empty()) return false;
    text_.replace(from, to - from, with);
    // Objects in the replaced range go; those after it move.
    std::vector<Embedded> kept;
    for (Embedded& e : objects_) {
      if (e.cp >= from && e.cp < to) {
        // The host is told while the object is still held by this list. A step in undo_ may keep
        // the object alive afterwards and bring it back.
        if (callback_ && e.object) callback_->DeleteObject(e.object.Get());
        continue;
      }
      // Replacing units 2 to 5 by one unit moves an object at 8 to 8 - 3 + 1 = 6. For a plain
      // insertion an object at the insertion point moves behind the new text.
      if (e.cp >= to) e.cp = e.cp - (to - from) + with.size();
      kept.push_back(std::move(e));
    }
    objects_.swap(kept);
    if (object) {
      Embedded e = *object;
      e.cp = from;
      // Inserted by position to keep the list sorted, because an index passed to
      // IRichEditOle::GetObject counts the objects in text order.
      objects_.insert(std::upper_bound(objects_.begin(), objects_.end(), from,
                                       [](size_t cp, const Embedded& x) { return cp < x.cp; }),
                      std::move(e));
    }
    caret_ = anchor_ = from + with.size();
    Changed();
    return true;
  }
  // Replaces the whole text for the program, with neither the limit nor read-only applied. The
  // objects go with the text, since their characters are gone, and caret and view return to the
  // start.
  void SetAll(const std::u16string& text) {
    text_ = WithoutEmbeddings(NormaliseBreaks(text, Multiline()));
    objects_.clear();
    caret_ = anchor_ = 0;
    scroll_ = 0;
    Changed();
  }

  // --- Undo -----------------------------------------------------------------
  // One step per edit; a run of typing at the caret is one step.
  void PushUndo(bool typing) {
    // Typing that goes on where the last typed text ended adds no step. The step taken before the
    // first character already covers the run, so typing "abc" and undoing once removes all three.
    // A selection, or a caret moved elsewhere, starts a new step.
    if (typing && typing_run_ && caret_ == anchor_ && caret_ == typed_end_) return;
    // Taken before the edit: the step is the state to go back to, selection included.
    undo_.push_back(Snapshot{text_, anchor_, caret_, objects_});
    if (undo_.size() > kUndoSteps) undo_.erase(undo_.begin());
    typing_run_ = typing;
  }
  bool Undo() {
    if (undo_.empty()) return false;
    Snapshot last = std::move(undo_.back());
    undo_.pop_back();
    text_ = std::move(last.text);
    objects_ = std::move(last.objects);
    anchor_ = std::min(last.anchor, text_.size());
    caret_ = std::min(last.caret, text_.size());
    // The caret may now stand where the run ended. Clearing the flag makes the next character
    // start a step of its own.
    typing_run_ = false;
    Changed();
    return true;
  }
  // A user's edit: undoable, stopped at the limit.
  bool Edit(const std::u16string& with, bool typing = false) {
    if (ReadOnly()) return false;
    const size_t steps = undo_.size();
    const bool was_run = typing_run_;
    PushUndo(typing);
    const bool changed = Replace(with, true);
    if (!changed && undo_.size() > steps) {
      undo_.pop_back();
      typing_run_ = was_run;
    }
    // Remembers where the run ended, which PushUndo compares with the caret at the next character.
    if (typing && changed) typed_end_ = caret_;
    if (!typing) typing_run_ = false;
    return changed;
  }

  // --- Clipboard --------------------------------------------------------------
  std::u16string SelectedText() const {
    return WithoutEmbeddings(text_.substr(SelMin(), SelMax() - SelMin()));
  }
  bool Copy() {
    // A password text gives nothing to the clipboard, and since Copy then fails, Cut leaves the
    // selection in place as well.
    if (SelMin() == SelMax() || (bits_ & TXTBIT_USEPASSWORD)) return false;
    const std::u16string sel = SelectedText();
    const std::wstring wide = ToWide(sel.data(), sel.size());
    // Wide text with its terminator, four bytes a character here, as ReadText expects it for
    // CF_UNICODETEXT.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (!block) return false;
    std::memcpy(GlobalLock(block), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
      GlobalFree(block);
      return false;
    }
    EmptyClipboard();
    // Once accepted, the block belongs to the clipboard and must not be freed here; a refused
    // block is still ours.
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    CloseClipboard();
    return true;
  }
  void Cut() {
    if (ReadOnly() || SelMin() == SelMax()) return;
    if (Copy()) Edit(std::u16string());
  }
  // The host's callback sees the clipboard first and may keep its content
  // out (it takes pictures itself); then the text is pasted, in `format`
  // when one is asked for.
  void Paste(UINT format) {
    if (ReadOnly()) return;
    IDataObject* data = nullptr;
    if (OleGetClipboard(&data) != S_OK || !data) return;
    if (callback_) {
      CLIPFORMAT cf = static_cast<CLIPFORMAT>(format);
      if (FAILED(callback_->QueryAcceptData(data, &cf, RECO_PASTE, TRUE, nullptr))) {
        data->Release();
        return;
      }
    }
    std::u16string text;
    // With format 0 Unicode text is tried first and narrow text after it. A request for CF_TEXT
    // reads that format alone, and other requests read Unicode text.
    const bool got = ReadText(data, format == CF_TEXT ? CF_TEXT : CF_UNICODETEXT, &text) ||
                     (format == 0 && ReadText(data, CF_TEXT, &text));
    data->Release();
    if (got && !text.empty()) Edit(text);
  }
  static bool ReadText(IDataObject* data, CLIPFORMAT format, std::u16string* out) {
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (!data || data->GetData(&f, &m) != S_OK) return false;
    const void* p = GlobalLock(m.hGlobal);
    const size_t size = GlobalSize(m.hGlobal);
    if (format == CF_TEXT) {
      std::string narrow(static_cast<const char*>(p), size);
      // A block may be larger than its text, so what follows the first zero is cut off. The bytes
      // are then read as UTF-8.
      narrow.resize(std::strlen(narrow.c_str()));
      const std::wstring wide = win32_Utf8ToWide(narrow);
      *out = ToUtf16(wide.data(), wide.size());
    } else {
      std::wstring wide(static_cast<const wchar_t*>(p), size / sizeof(wchar_t));
      wide.resize(std::wcslen(wide.c_str()));
      *out = ToUtf16(wide.data(), wide.size());
    }
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    return true;
  }
  bool CanPaste() const {
    return !ReadOnly() && (IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT));
  }

  // --- Drops --------------------------------------------------------------------
  bool Acceptable(IDataObject* data) const {
    if (!data || ReadOnly()) return false;
    // File lists are accepted for the sake of the host's callback. DropData itself inserts text
    // alone, so a drop without text adds nothing here.
    for (CLIPFORMAT f : {CLIPFORMAT(CF_HDROP), CLIPFORMAT(CF_UNICODETEXT), CLIPFORMAT(CF_TEXT)}) {
      FORMATETC fe{f, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      if (data->QueryGetData(&fe) == S_OK) return true;
    }
    return false;
  }
  bool DropData(IDataObject* data, POINTL pt) {
    if (!Acceptable(data)) return false;
    if (callback_) {
      CLIPFORMAT cf = 0;
      if (FAILED(callback_->QueryAcceptData(data, &cf, RECO_DROP, TRUE, nullptr))) return false;
    }
    std::u16string text;
    if (!ReadText(data, CF_UNICODETEXT, &text) && !ReadText(data, CF_TEXT, &text)) return false;
    POINT at{pt.x, pt.y};
    host_->TxScreenToClient(&at);
    const size_t unit = HitUnit(at.x, at.y);
    // The text goes in where it was dropped. Select clears the old selection first, so Edit
    // inserts there and does not replace what was selected.
    Select(unit, unit);
    return Edit(text);
  }

  // --- Objects ----------------------------------------------------------------
  // Fitted to the object height with the object's proportions.
  static SIZE FittedSize(IOleObject* object) {
    SIZE extent{0, 0};
    if (!object || FAILED(object->GetExtent(DVASPECT_CONTENT, &extent)) || extent.cx <= 0 || extent.cy <= 0)
      return SIZE{kObjectHeight, kObjectHeight};
    // An extent of 2000 by 1000 becomes 80 by 40 pixels. The width is held between 1 and 4000, so
    // an extreme shape still gets a usable box.
    const double w = double(extent.cx) * kObjectHeight / double(extent.cy);
    return SIZE{std::max<LONG>(1, std::min<LONG>(static_cast<LONG>(w), 4000)), kObjectHeight};
  }
  void MeasureObjects() {
    for (Embedded& e : objects_) e.size = FittedSize(e.object.Get());
  }
  const Embedded* ObjectAt(size_t cp) const {
    for (const Embedded& e : objects_)
      if (e.cp == cp) return &e;
    return nullptr;
  }
  // Finds the object by position, by selection or by index. A selection counts when it covers
  // exactly one unit and that unit is an object. The fields describing the object are written
  // after it has been found, so a failed call leaves the caller's structure as it was.
  HRESULT GetObjectInfo(LONG index, REOBJECT* out, DWORD flags) {
    if (!out) return E_INVALIDARG;
    const Embedded* e = nullptr;
    if (index == REO_IOB_USE_CP) {
      if (out->cp >= 0) e = ObjectAt(static_cast<size_t>(out->cp));
    } else if (index == REO_IOB_SELECTION) {
      if (SelMax() == SelMin() + 1) e = ObjectAt(SelMin());
    } else if (index >= 0 && static_cast<size_t>(index) < objects_.size()) {
      e = &objects_[static_cast<size_t>(index)];
    }
    if (!e) return E_INVALIDARG;
    out->cp = static_cast<LONG>(e->cp);
    out->clsid = e->clsid;
    // The interface fields are cleared first, so one that was not asked for by flags comes back
    // null and not as the caller left it.
    out->poleobj = nullptr;
    out->pstg = nullptr;
    out->polesite = nullptr;
    if ((flags & REO_GETOBJ_POLEOBJ) && e->object) {
      out->poleobj = e->object.Get();
      out->poleobj->AddRef();
    }
    if (flags & REO_GETOBJ_POLESITE) out->polesite = &site_;
    // HIMETRIC, as the format has it.
    out->sizel = SIZE{e->size.cx * 2540 / 96, e->size.cy * 2540 / 96};
    out->dvaspect = e->aspect;
    out->dwFlags = e->flags;
    out->dwUser = e->user;
    return S_OK;
  }
  // Puts an object in place of the selection, or at in->cp after clamping it to the text. It does
  // not pass through Edit, so the limit and read-only do not hold it back, and it takes its own
  // undo step.
  HRESULT InsertObjectAt(REOBJECT* in) {
    if (!in || !in->poleobj) return E_INVALIDARG;
    if (in->cp != REO_CP_SELECTION) {
      const size_t cp = std::min(static_cast<size_t>(std::max<LONG>(0, in->cp)), text_.size());
      Select(cp, cp);
    }
    if (callback_) {
      CLSID clsid = in->clsid;
      // The host is asked before anything changes, so a refusal leaves the text and the undo list
      // untouched; the selection has already moved to in->cp when one was given.
      if (FAILED(callback_->QueryInsertObject(&clsid, in->pstg, static_cast<LONG>(SelMin())))) return E_FAIL;
    }
    Embedded e;
    e.object = ComPtr<IOleObject>(in->poleobj);
    e.clsid = in->clsid;
    e.aspect = in->dvaspect ? in->dvaspect : DVASPECT_CONTENT;
    e.flags = in->dwFlags;
    e.user = in->dwUser;
    e.size = FittedSize(in->poleobj);
    PushUndo(false);
    // The empty string is a placeholder: with an object given, Replace inserts U+FFFC and links
    // the object to that position.
    Replace(std::u16string(), false, &e);
    return S_OK;
  }
  // Where an object stands in the window, from the layout.
  RECT ObjectRect(const Embedded& e, const RECT& client) {
    const Para& p = paras_[ParaOf(e.cp)];
    PangoRectangle pos;
    pango_layout_index_to_pos(p.layout, p.bytes[e.cp - p.start], &pos);
    const int x = client.left + PANGO_PIXELS(pos.x), y = client.top + p.y + PANGO_PIXELS(pos.y) - scroll_;
    return RECT{x, y, x + e.size.cx, y + e.size.cy};
  }
  void DrawObjects(HDC draw, const RECT& client, const RECT& area) {
    if (objects_.empty()) return;
    // An object may change the clip or other settings while drawing; the saved state undoes that
    // after the loop.
    const int saved = SaveDC(draw);
    IntersectClipRect(draw, area.left, area.top, area.right, area.bottom);
    for (const Embedded& e : objects_) {
      ComPtr<IViewObject> view = e.object.As<IViewObject>(IID_IViewObject);
      if (!view) continue;
      RECT rc = ObjectRect(e, client);
      RECT seen;
      // Objects outside the area being redrawn are not asked to draw, which also passes over those
      // scrolled out of view.
      if (!IntersectRect(&seen, &rc, &area)) continue;
      view->Draw(e.aspect, -1, nullptr, nullptr, nullptr, draw, &rc, nullptr, nullptr, 0);
    }
    RestoreDC(draw, saved);
  }
  void Select(size_t anchor, size_t caret) {
    // Moving the selection ends a run of typing, even if the caret later returns to the same
    // place.
    typing_run_ = false;
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
    SelectionMoved();
  }
  // Moves the caret; with extend the anchor stays and the selection grows or shrinks, otherwise
  // both end up at the same position.
  void Go(size_t to, bool extend) { Select(extend ? anchor_ : to, to); }

  void OnKey(WPARAM vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const RECT c = Client();
    // The line lookups below read lines_ directly, so the layout has to be current before the
    // switch.
    Layout(c.right - c.left);
    switch (vk) {
      case VK_LEFT:
        // With a selection a plain arrow key goes to its near edge and drops it, without moving a
        // further character.
        if (!shift && anchor_ != caret_) return Go(SelMin(), false);
        return Go(ctrl ? WordLeft(caret_) : Prev(caret_), shift);
      case VK_RIGHT:
        if (!shift && anchor_ != caret_) return Go(SelMax(), false);
        return Go(ctrl ? WordRight(caret_) : Next(caret_), shift);
      case VK_UP:
      case VK_DOWN: {
        const size_t li = LineOf(caret_);
        if ((vk == VK_UP && li == 0) || (vk == VK_DOWN && li + 1 >= lines_.size()))
          return Go(vk == VK_UP ? 0 : text_.size(), shift);
        const RECT r = CaretRect();
        const Line& target = lines_[vk == VK_UP ? li - 1 : li + 1];
        // Aims at the middle of the target line at the caret's present x. The x is taken afresh at
        // each key press, so passing through a short line loses the earlier column.
        return Go(HitUnit(r.left, c.top + target.y - scroll_ + target.height / 2), shift);
      }
      case VK_HOME:
        return Go(ctrl ? 0 : lines_[LineOf(caret_)].start, shift);
      case VK_END: {
        if (ctrl) return Go(text_.size(), shift);
        const size_t li = LineOf(caret_);
        const Line& l = lines_[li];
        size_t end = l.start + l.length;
        // A wrapped line ends before its last space, not at the next line.
        const bool last_of_para = li + 1 == lines_.size() || lines_[li + 1].para != l.para;
        if (!last_of_para && end > l.start) end = Prev(end);
        return Go(end, shift);
      }
      case VK_DELETE:
        if (ReadOnly()) return;
        if (anchor_ == caret_) {
          const size_t to = ctrl ? WordRight(caret_) : Next(caret_);
          if (to == caret_) return;
          // Selects the character or word ahead and lets the edit below remove it like a selection
          // made by the user.
          anchor_ = to;
        }
        if (shift && !ctrl && anchor_ != caret_) return Cut();
        Edit(std::u16string());
        return;
      case 'A':
        if (ctrl) Select(0, text_.size());
        return;
      case 'C':
        if (ctrl) Copy();
        return;
      case 'X':
        if (ctrl) Cut();
        return;
      case 'V':
        if (ctrl) Paste(0);
        return;
      case 'Z':
        if (ctrl && !ReadOnly()) Undo();
        return;
      case VK_INSERT:
        if (ctrl) Copy();
        else if (shift) Paste(0);
        return;
      default:
        return;
    }
  }

  void OnChar(WPARAM unit) {
    const char16_t c = static_cast<char16_t>(unit);
    // WPARAM can carry more than 16 bits, so such a value is converted to its surrogate pair and
    // inserted in one edit.
    if (unit > 0xFFFF) {  // a whole code point from a caller of our own
      const wchar_t w = static_cast<wchar_t>(unit);
      Edit(ToUtf16(&w, 1), true);
      return;
    }
    if (IsHigh(c)) {
      // The first half of a pair waits for the second. Both then go in as one edit, so neither the
      // text nor an undo step ever holds half of it.
      pending_high_ = c;
      return;
    }
    if (IsLow(c)) {
      if (pending_high_) Edit(std::u16string{pending_high_, c}, true);
      pending_high_ = 0;
      return;
    }
    // Another character in between means the waiting half has lost its partner, so it is dropped.
    pending_high_ = 0;
    if (ReadOnly()) return;
    if (c == 8) {
      if (anchor_ == caret_) {
        if (caret_ == 0) return;
        // Backspace selects the character before the caret, or the word with Ctrl, and the edit
        // removes the selection. It is not part of a typing run, so each Backspace has its own
        // undo step.
        anchor_ = GetKeyState(VK_CONTROL) < 0 ? WordLeft(caret_) : Prev(caret_);
      }
      Edit(std::u16string());
      return;
    }
    if (c == u'\r' || c == u'\n') {
      if (Multiline()) Edit(u"\r", true);
      return;
    }
    // Shortcuts with Ctrl can also arrive as control characters, 1 for Ctrl+A for example. OnKey
    // has dealt with the shortcut, and here the character is dropped; the tab goes into the text.
    if (c < 0x20 && c != u'\t') return;
    if (c == 0x7F) return;
    Edit(std::u16string(1, c), true);
  }

  // --- Messages -----------------------------------------------------------
  HRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* r) {
    switch (msg) {
      case WM_CHAR:
        OnChar(wparam);
        return S_OK;
      case WM_KEYDOWN:
        OnKey(wparam);
        return S_OK;
      case WM_KEYUP:
        return S_OK;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        const size_t at = HitUnit(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        if (msg == WM_LBUTTONDBLCLK) {
          // Starts one character past the hit, so that a click on a word's first letter still
          // finds that word and not the one before. WordRight then takes in the spaces after it:
          // in "one two" a double click on "one" selects 0 to 4.
          Select(WordLeft(std::min(Next(at), text_.size())), WordRight(at));
        } else {
          Go(at, (wparam & MK_SHIFT) != 0);
          dragging_ = true;
          // With the mouse captured, moves outside the window still arrive and can extend the
          // selection.
          host_->TxSetCapture(TRUE);
        }
        return S_OK;
      }
      case WM_MOUSEMOVE:
        if (dragging_) Go(HitUnit(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)), true);
        return S_OK;
      case WM_LBUTTONUP:
        if (dragging_) host_->TxSetCapture(FALSE);
        dragging_ = false;
        return S_OK;
      case WM_SETCURSOR:
        host_->TxSetCursor(LoadCursorW(nullptr, IDC_IBEAM), TRUE);
        *r = TRUE;
        return S_OK;
      case WM_SETFOCUS:
        focus_ = true;
        ShowCaretIfFocused();
        host_->TxInvalidateRect(nullptr, FALSE);
        return S_OK;
      case WM_KILLFOCUS:
        // The caret is hidden before the flag is cleared, as the test needs to know whether it was
        // showing.
        if (focus_ && active_) host_->TxShowCaret(FALSE);
        focus_ = false;
        dragging_ = false;
        host_->TxInvalidateRect(nullptr, FALSE);
        return S_OK;
      case WM_SETTEXT:
        // The recorded steps belong to the text that is being replaced.
        undo_.clear();
        SetAll(lparam ? ToUtf16(reinterpret_cast<LPCWSTR>(lparam), std::wcslen(reinterpret_cast<LPCWSTR>(lparam)))
                      : std::u16string());
        *r = TRUE;
        return S_OK;
      case WM_GETTEXTLENGTH:
        *r = static_cast<LRESULT>(ToWide(text_.data(), text_.size()).size());
        return S_OK;
      case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lparam);
        if (!out || wparam == 0) return S_OK;
        const std::wstring wide = ToWide(text_.data(), text_.size());
        // wparam counts the terminator, so a buffer of 5 takes 4 characters and the zero.
        const size_t n = std::min(wide.size(), static_cast<size_t>(wparam) - 1);
        std::copy(wide.begin(), wide.begin() + static_cast<long>(n), out);
        out[n] = 0;
        *r = static_cast<LRESULT>(n);
        return S_OK;
      }
      case EM_GETTEXTLENGTHEX: {
        const auto* how = reinterpret_cast<const GETTEXTLENGTHEX*>(wparam);
        size_t n = text_.size();
        // With GTL_USECRLF each paragraph end will be written as two units, so "a\rb" counts 4 and
        // not 3, matching what EM_GETTEXTEX writes with GT_USECRLF.
        if (how && (how->flags & GTL_USECRLF)) n += static_cast<size_t>(std::count(text_.begin(), text_.end(), u'\r'));
        if (how && how->codepage != CP_UNICODE_UTF16) n = ToWide(text_.data(), text_.size()).size();
        *r = static_cast<LRESULT>(n);
        return S_OK;
      }
      case EM_GETTEXTEX: {
        const auto* how = reinterpret_cast<const GETTEXTEX*>(wparam);
        if (!how || !lparam || how->codepage != CP_UNICODE_UTF16 || how->cb < sizeof(char16_t)) return S_OK;
        std::u16string text;
        for (char16_t c : text_) {
          text += c;
          if (c == u'\r' && (how->flags & GT_USECRLF)) text += u'\n';
        }
        // cb is in bytes and includes the terminator: 10 bytes are 5 units, which leaves 4 for
        // text.
        const size_t room = how->cb / sizeof(char16_t) - 1;
        size_t n = std::min(text.size(), room);
        // A cut between the halves of a pair would leave a lone high half at the end, so the whole
        // pair is left out.
        if (n > 0 && n < text.size() && IsHigh(text[n - 1])) --n;
        auto* out = reinterpret_cast<char16_t*>(lparam);
        std::copy(text.begin(), text.begin() + static_cast<long>(n), out);
        out[n] = 0;
        *r = static_cast<LRESULT>(n);
        return S_OK;
      }
      case EM_GETTEXTRANGE: {
        auto* range = reinterpret_cast<TEXTRANGEW*>(lparam);
        if (!range || !range->lpstrText) return S_OK;
        const size_t from = std::min<size_t>(static_cast<size_t>(std::max<LONG>(0, range->chrg.cpMin)), text_.size());
        const size_t to = range->chrg.cpMax < 0 ? text_.size()
                                                : std::min<size_t>(static_cast<size_t>(range->chrg.cpMax), text_.size());
        // Pairs become one wide character, so the result has no more than to - from characters and
        // the buffer asked for in TEXTRANGEW is large enough.
        const std::wstring wide = from < to ? ToWide(text_.data() + from, to - from) : std::wstring();
        std::copy(wide.begin(), wide.end(), range->lpstrText);
        range->lpstrText[wide.size()] = 0;
        *r = static_cast<LRESULT>(wide.size());
        return S_OK;
      }
      case EM_SETSEL:
      case EM_EXSETSEL: {
        LONG from, to;
        if (msg == EM_EXSETSEL) {
          const auto* cr = reinterpret_cast<const CHARRANGE*>(lparam);
          if (!cr) return S_OK;
          from = cr->cpMin;
          to = cr->cpMax;
        } else {
          from = static_cast<LONG>(wparam);
          to = static_cast<LONG>(lparam);
        }
        // The range 0 to -1 selects the whole text, a negative start drops the selection at the
        // caret, and another negative end means the end of the text. Select clamps positions past
        // the end.
        if (from == 0 && to == -1) {
          Select(0, text_.size());
        } else if (from < 0) {
          Select(caret_, caret_);
        } else {
          const size_t end = to < 0 ? text_.size() : static_cast<size_t>(to);
          Select(static_cast<size_t>(from), end);
        }
        *r = static_cast<LRESULT>(caret_);
        return S_OK;
      }
      case EM_GETSEL:
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(SelMin());
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(SelMax());
        *r = MAKELONG(std::min<size_t>(SelMin(), 0xFFFF), std::min<size_t>(SelMax(), 0xFFFF));
        return S_OK;
      case EM_EXGETSEL:
        if (auto* cr = reinterpret_cast<CHARRANGE*>(lparam)) {
          cr->cpMin = static_cast<LONG>(SelMin());
          cr->cpMax = static_cast<LONG>(SelMax());
        }
        return S_OK;
      case EM_REPLACESEL:
        // wparam says whether the replacement can be undone. The run of typing ends in both cases,
        // so characters typed afterwards get their own step. Passing false to Replace leaves the
        // limit and read-only out of it.
        if (wparam) PushUndo(false);
        typing_run_ = false;
        Replace(lparam ? ToUtf16(reinterpret_cast<LPCWSTR>(lparam), std::wcslen(reinterpret_cast<LPCWSTR>(lparam)))
                       : std::u16string(),
                false);
        return S_OK;
      case EM_GETLINECOUNT: {
        const RECT c = Client();
        Layout(c.right - c.left);
        *r = static_cast<LRESULT>(lines_.size());
        return S_OK;
      }
      case EM_LINEINDEX:
      case EM_LINELENGTH:
      case EM_LINEFROMCHAR:
      case EM_EXLINEFROMCHAR:
      case EM_GETLINE:
        return LineMessage(msg, wparam, lparam, r);
      case EM_LIMITTEXT:
      case EM_EXLIMITTEXT: {
        const LONG n = static_cast<LONG>(msg == EM_LIMITTEXT ? wparam : static_cast<WPARAM>(lparam));
        // A limit of zero or less brings back the default. Text that is already there is not
        // shortened.
        limit_ = n <= 0 ? kDefaultLimit : n;
        return S_OK;
      }
      case EM_GETLIMITTEXT:
        *r = limit_;
        return S_OK;
      case EM_SETREADONLY:
        bits_ = wparam ? (bits_ | TXTBIT_READONLY) : (bits_ & ~TXTBIT_READONLY);
        *r = TRUE;
        return S_OK;
      case EM_SETCHARFORMAT: {
        const auto* cf = reinterpret_cast<const CHARFORMAT2W*>(lparam);
        if (!cf) return S_OK;
        MergeCharFormat(*cf, false);  // plain text: one format for all
        // The new font may change the caret's height, and this makes MoveCaret create it again.
        caret_height_ = -1;
        host_->TxInvalidateRect(nullptr, FALSE);
        MoveCaret();
        *r = TRUE;
        return S_OK;
      }
      case EM_GETCHARFORMAT:
        if (auto* cf = reinterpret_cast<CHARFORMAT2W*>(lparam)) {
          // The caller's cbSize bounds the write, so a shorter structure is filled as far as it
          // reaches; 0 counts as the full size.
          const UINT size = std::min<UINT>(cf->cbSize ? cf->cbSize : sizeof cf_, sizeof cf_);
          std::memcpy(cf, &cf_, size);
          cf->cbSize = size;
          *r = static_cast<LRESULT>(cf_.dwMask);
        }
        return S_OK;
      case EM_SETPARAFORMAT:
        if (const auto* pf = reinterpret_cast<const PARAFORMAT2*>(lparam)) {
          MergeParaFormat(*pf);
          host_->TxInvalidateRect(nullptr, FALSE);
          *r = TRUE;
        }
        return S_OK;
      case EM_GETPARAFORMAT:
        if (auto* pf = reinterpret_cast<PARAFORMAT2*>(lparam)) {
          const UINT size = std::min<UINT>(pf->cbSize ? pf->cbSize : sizeof pf_, sizeof pf_);
          std::memcpy(pf, &pf_, size);
          pf->cbSize = size;
        }
        return S_OK;
      case EM_SETEVENTMASK:
        *r = static_cast<LRESULT>(event_mask_);
        event_mask_ = static_cast<DWORD>(lparam);
        return S_OK;
      case EM_GETEVENTMASK:
        *r = static_cast<LRESULT>(event_mask_);
        return S_OK;
      case EM_SETLANGOPTIONS:
        lang_options_ = static_cast<DWORD>(lparam);
        *r = TRUE;
        return S_OK;
      case EM_GETLANGOPTIONS:
        *r = static_cast<LRESULT>(lang_options_);
        return S_OK;
      case WM_COPY:
        Copy();
        return S_OK;
      case WM_CUT:
        Cut();
        return S_OK;
      case WM_PASTE:
        Paste(0);
        return S_OK;
      case WM_CLEAR:
        Edit(std::u16string());
        return S_OK;
      case EM_PASTESPECIAL:
        Paste(static_cast<UINT>(wparam));
        return S_OK;
      case EM_CANPASTE:
        *r = CanPaste() ? TRUE : FALSE;
        return S_OK;
      case WM_UNDO:
      case EM_UNDO:
        *r = !ReadOnly() && Undo() ? TRUE : FALSE;
        return S_OK;
      case EM_CANUNDO:
        *r = undo_.empty() || ReadOnly() ? FALSE : TRUE;
        return S_OK;
      case EM_EMPTYUNDOBUFFER:
        undo_.clear();
        typing_run_ = false;
        return S_OK;
      case EM_GETOLEINTERFACE:
        if (!lparam) return S_OK;
        *reinterpret_cast<IRichEditOle**>(lparam) = &ole_;
        // The caller receives a reference of its own and has to release it; the count is the text
        // object's.
        AddRef();
        *r = TRUE;
        return S_OK;
      case WM_VSCROLL:
        if (!Multiline()) return S_FALSE;
        ScrollBy(wparam);
        return S_OK;
      case WM_MOUSEWHEEL: {
        // Three lines a notch; a text with nothing to scroll leaves the
        // wheel to its host.
        if (!Multiline() || MaxScroll() == 0) return S_FALSE;
        const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
        // Turning the wheel away from the user gives a positive delta, which moves towards the
        // top: 240 is two notches, so six lines up.
        ScrollLines(-3 * notches);
        return S_OK;
      }
      case EM_SCROLL: {
        const WPARAM request = wparam;
        if (!Multiline() || LOWORD(request) > SB_PAGEDOWN) return S_OK;
        const int before = scroll_;
        // The result is worked out from how far the view really moved, so at the end of the text
        // it is 0 lines: 45 pixels with a step of 15 report 3.
        ScrollBy(request);
        *r = MAKELONG(static_cast<WORD>(std::abs(scroll_ - before) / std::max(1, LineStep())), 1);
        return S_OK;
      }
      case EM_SCROLLCARET:
        ScrollCaretIntoView();
        return S_OK;
      case EM_GETSCROLLPOS:
        if (auto* pt = reinterpret_cast<POINT*>(lparam)) *pt = POINT{0, scroll_};
        *r = 1;
        return S_OK;
      case EM_SETSCROLLPOS:
        if (const auto* pt = reinterpret_cast<const POINT*>(lparam)) ScrollTo(pt->y);
        *r = 1;
        return S_OK;
      case EM_SETOLECALLBACK: {
        auto* callback = reinterpret_cast<IRichEditOleCallback*>(lparam);
        // The new callback is referenced before the old one is released, so setting the same one
        // again does not let its count drop to zero in between. Null removes the callback.
        if (callback) callback->AddRef();
        if (callback_) callback_->Release();
        callback_ = callback;
        *r = TRUE;
        return S_OK;
      }
      default:
        return S_FALSE;
    }
  }

  // Line numbers here count display lines, so a wrapped paragraph has several. EM_LINEINDEX and
  // EM_GETLINE take a line number, while EM_LINELENGTH and the two LINEFROMCHAR messages take a
  // position in the text.
  HRESULT LineMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* r) {
    const RECT c = Client();
    Layout(c.right - c.left);
    const long count = static_cast<long>(lines_.size());
    switch (msg) {
      case EM_LINEINDEX: {
        // A line of -1 means the line with the caret; a line outside the text gives -1 as the
        // result.
        const long line = static_cast<long>(wparam) == -1 ? static_cast<long>(LineOf(caret_)) : static_cast<long>(wparam);
        *r = line >= 0 && line < count ? static_cast<LRESULT>(lines_[static_cast<size_t>(line)].start) : -1;
        return S_OK;
      }
      case EM_LINELENGTH: {
        const long at = static_cast<long>(wparam);
        const size_t li = at < 0 ? LineOf(caret_) : LineOf(std::min<size_t>(static_cast<size_t>(at), text_.size()));
        *r = static_cast<LRESULT>(lines_[li].length);
        return S_OK;
      }
      case EM_LINEFROMCHAR:
      case EM_EXLINEFROMCHAR: {
        const long at = static_cast<long>(msg == EM_LINEFROMCHAR ? wparam : static_cast<WPARAM>(lparam));
        *r = static_cast<LRESULT>(at < 0 ? LineOf(caret_) : LineOf(std::min<size_t>(static_cast<size_t>(at), text_.size())));
        return S_OK;
      }
      default: {  // EM_GETLINE: the first 16 bits of the buffer hold its size
        auto* out = reinterpret_cast<LPWSTR>(lparam);
        const long line = static_cast<long>(wparam);
        if (!out || line < 0 || line >= count) {
          *r = 0;
          return S_OK;
        }
        WORD room = 0;
        // Read before the copy below overwrites it. The text goes in without a terminator, so the
        // caller has to go by the returned length.
        std::memcpy(&room, out, sizeof room);
        const Line& l = lines_[static_cast<size_t>(line)];
        const std::wstring wide = ToWide(text_.data() + l.start, l.length);
        const size_t n = std::min<size_t>(wide.size(), room);
        std::copy(wide.begin(), wide.begin() + static_cast<long>(n), out);
        *r = static_cast<LRESULT>(n);
        return S_OK;
      }
    }
  }

  ComRefCount refs_;
  OleFace ole_{this};
  SiteFace site_{this};
  DropFace drop_{this};
  // Holds a reference, taken in EM_SETOLECALLBACK and given up there or in the destructor.
  IRichEditOleCallback* callback_ = nullptr;
  IDataObject* drop_data_ = nullptr;  // while a drag is over the text
  std::vector<Embedded> objects_;     // by position
  std::vector<Snapshot> undo_;
  bool typing_run_ = false;
  // The caret after the last typed character; it means something while typing_run_ is set.
  size_t typed_end_ = 0;
  // Kept without a reference, so the host has to outlive this object.
  ITextHost* host_;
  PangoContext* context_ = nullptr;
  std::u16string text_;
  size_t anchor_ = 0, caret_ = 0;
  // The first half of a pair sent as two WM_CHAR messages, or 0 when none is waiting.
  char16_t pending_high_ = 0;
  CHARFORMAT2W cf_;
  PARAFORMAT2 pf_;
  // Stands until the host answers TxGetPropertyBits, and stays if it does not.
  DWORD bits_ = TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
  DWORD event_mask_ = ENM_NONE;
  DWORD lang_options_ = 0x83;  // keyboard and fonts follow the text
  LONG limit_ = kDefaultLimit;
  bool active_ = false, focus_ = false, dragging_ = false;
  // The height of the caret last created; -1 makes MoveCaret create a new one.
  int caret_height_ = -1;
  std::vector<Para> paras_;
  std::vector<Line> lines_;
  // The width paras_ and lines_ were built for; -1 marks them stale.
  int layout_width_ = -1;
  int total_height_ = 0;
  int scroll_ = 0;  // pixels of the text above the client rectangle
  SIZE cached_{0, 0};
};

}  // namespace

// Clears *unknown before the checks that can fail, so a failure after that leaves null there.
// Aggregation is refused because the object answers QueryInterface for itself and has no outer
// object to pass it to. The constructor already calls the host, so the host must be ready to
// answer by now.
extern "C" __attribute__((visibility("default"))) HRESULT CreateTextServices(IUnknown* outer, ITextHost* host,
                                                                              IUnknown** unknown) {
  if (!unknown) return E_INVALIDARG;
  *unknown = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!host) return E_INVALIDARG;
  *unknown = static_cast<ITextServices*>(new TextServices(host));
  return S_OK;
}
