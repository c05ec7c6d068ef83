// The image object server: picture and emoticon objects for rich edits
// and the OLE callback that takes pasted and dropped pictures.
#include "ImageOle.h"

#include <gdi/gdi.h>
#include <gdi/gdiplus.h>
#include <win32/ole.h>
#include <win32/shell.h>
#include <win32/text.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Live picture objects and callbacks together, counted in their constructors and destructors.
// DllCanUnloadNow lets the library go only at zero.
std::atomic<long> g_objects{0};

bool StartsWithHttp(const std::wstring& path) {
  // Without this check the loop would read past the end of a short path.
  if (path.size() < 7) return false;
  const wchar_t* prefix = L"http://";
  for (int i = 0; i < 7; ++i)
    if (static_cast<wchar_t>(std::towlower(path[static_cast<size_t>(i)])) != prefix[i]) return false;
  return true;
}

// Only files whose first bytes are a picture's are taken from drops.
bool LooksLikePicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[4] = {0, 0, 0, 0};
  in.read(reinterpret_cast<char*>(b), 4);
  // The count is below 4 for a short file and 0 for one that cannot be opened, so each test below
  // also asks for enough bytes.
  const std::streamsize n = in.gcount();
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return true;
  // The shared start of GIF87a and GIF89a.
  if (n >= 4 && std::memcmp(b, "GIF8", 4) == 0) return true;
  return n >= 4 && b[0] == 0x89 && std::memcmp(b + 1, "PNG", 3) == 0;
}

// For /tmp/a.png this gives /c["/tmp/a.png"]. Markups can be joined without a separator, which
// DroppedPictures relies on.
std::wstring PictureMarkup(const std::wstring& path) { return L"/c[\"" + path + L"\"]"; }

// One object with three COM faces and a single reference count: the rich edit holds and draws it
// through IOleObject and IViewObject, the host sets it up through IImageOle. LoadFile decides what
// Draw and GetExtent have to work with.
class ImageObject final : public IOleObject, public IViewObject, public IImageOle {
 public:
  ImageObject() { ++g_objects; }
  ~ImageObject() {
    --g_objects;
    delete picture_;
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    // IUnknown is answered through IOleObject whichever interface is asked, because COM compares
    // IUnknown pointers to tell whether two interfaces are the same object. All three bases carry
    // an IUnknown, so the cast has to name one.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOleObject)) {
      *object = static_cast<IOleObject*>(this);
    } else if (IsEqualGUID(iid, IID_IViewObject)) {
      *object = static_cast<IViewObject*>(this);
    } else if (IsEqualGUID(iid, IID_IImageOle)) {
      *object = static_cast<IImageOle*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    site_ = ComPtr<IOleClientSite>(site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    *site = site_.Get();
    // The caller gets a reference of its own. With no site set it gets null and still S_OK.
    if (*site) (*site)->AddRef();
    return S_OK;
  }
  HRESULT SetHostNames(const OLECHAR*, const OLECHAR*) override { return S_OK; }
  HRESULT Close(DWORD) override {
    // Lets go of the host's site, so that the object and its host do not keep each other alive.
    // The picture stays loaded.
    site_.Reset();
    return S_OK;
  }
  HRESULT SetMoniker(DWORD, void*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, void**) override { return E_NOTIMPL; }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT DoVerb(LONG, void*, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
  HRESULT EnumVerbs(void**) override { return E_NOTIMPL; }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_ImageOle;
    return S_OK;
  }
  HRESULT GetUserType(DWORD, OLECHAR**) override { return E_NOTIMPL; }
  HRESULT SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
  // The picture's own size in HIMETRIC; none for a frame.
  HRESULT GetExtent(DWORD, SIZE* size) override {
    if (!size) return E_POINTER;
    // Both are 0 before a load, after a failed one and for a web address.
    if (width_ <= 0 || height_ <= 0) return E_FAIL;
    // HIMETRIC counts 2540 units to the inch, and a pixel is taken as 1/96 inch: 96 pixels give
    // 2540, 100 pixels give 2645 after rounding down.
    size->cx = width_ * 2540 / 96;
    size->cy = height_ * 2540 / 96;
    return S_OK;
  }
  HRESULT Advise(void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumAdvise(void**) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    if (status) *status = 0;
    return S_OK;
  }
  HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }

  // IViewObject
  HRESULT Draw(DWORD, LONG, void*, void*, HDC, HDC draw, const RECT* bounds, const RECT*, BOOL (*)(ULONG_PTR),
               ULONG_PTR) override {
    if (!draw || !bounds) return E_INVALIDARG;
    // Kept for GetObjectRect, which reports the place of the latest drawing.
    rect_ = *bounds;
    const int w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
    // The background is filled first, since transparent pixels of the picture let it show through.
    HBRUSH back = CreateSolidBrush(back_colour_);
    FillRect(draw, bounds, back);
    DeleteObject(back);
    if (picture_) {
      Gdiplus::Graphics g(draw);
      // The picture is stretched to the given bounds; its proportions are kept only if the bounds
      // have them.
      g.DrawImage(picture_, bounds->left, bounds->top, w, h);
    } else {
      // A web picture or an emoticon without a picture: a frame.
      HBRUSH frame = CreateSolidBrush(RGB(0xAC, 0xAC, 0xAC));
      FrameRect(draw, bounds, frame);
      DeleteObject(frame);
    }
    return S_OK;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, void*, HDC, void**) override { return E_NOTIMPL; }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, void**) override { return E_NOTIMPL; }

  // IImageOle
  HRESULT SetTextServices(ITextServices* services) override {
    services_ = services;
    return S_OK;
  }
  HRESULT SetTextHost(ITextHost* host) override {
    host_ = host;
    return S_OK;
  }
  HRESULT SetMaxWidth(int width) override {
    max_width_ = width;
    return S_OK;
  }
  HRESULT SetMaxHeight(int height) override {
    max_height_ = height;
    return S_OK;
  }
  HRESULT SetBackColor(COLORREF colour) override {
    back_colour_ = colour;
    return S_OK;
  }
  HRESULT SetHeightRange(int min_height, int max_height) override {
    min_height_ = min_height;
    max_height_range_ = max_height;
    return S_OK;
  }
  HRESULT LoadFile(BSTR path) override {
    // An empty path is refused before anything changes, so the earlier picture stays.
    if (!path || !*path) return E_INVALIDARG;
    path_ = path;
    // The old picture goes before the new one is tried. If the load then fails, the object has the
    // new path but no picture, and Draw shows a frame. Clearing the pointer keeps the destructor
    // from deleting it a second time.
    delete picture_;
    picture_ = nullptr;
    width_ = height_ = 0;
    // A web address counts as loaded although there is no picture: Draw shows the frame and
    // GetExtent fails.
    if (StartsWithHttp(path_)) return S_OK;
    auto* image = Gdiplus::Image::FromFile(path_.c_str());
    // FromFile can return an object that failed to load, so the status is checked too. The sizes
    // must not be 0, because GetExtent reads 0 as having no picture.
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0) {
      delete image;
      return E_FAIL;
    }
    // From here the object owns the image; LoadFile and the destructor delete it.
    picture_ = image;
    width_ = static_cast<int>(image->GetWidth());
    height_ = static_cast<int>(image->GetHeight());
    return S_OK;
  }
  HRESULT GetFaceIndex(int* face) override {
    if (!face) return E_POINTER;
    *face = face_;
    return S_OK;
  }
  HRESULT SetFaceIndex(int face) override {
    face_ = face;
    return S_OK;
  }
  HRESULT GetFilePath(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = SysAllocString(path_.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetObjectRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    *rect = rect_;
    return S_OK;
  }

 private:
  ComRefCount refs_;
  ComPtr<IOleClientSite> site_;
  ITextServices* services_ = nullptr;  // not owned: the rich edit holds the object
  ITextHost* host_ = nullptr;
  int max_width_ = -1, max_height_ = -1, min_height_ = 1, max_height_range_ = 40;
  COLORREF back_colour_ = RGB(255, 255, 255);
  std::wstring path_;
  Gdiplus::Image* picture_ = nullptr;
  int width_ = 0, height_ = 0;
  // Stays -1, a picture, until SetFaceIndex is called; LoadFile does not change it.
  int face_ = -1;
  RECT rect_{0, 0, 0, 0};
};

// The "capture" folder of the user's data, made when missing.
std::wstring CaptureFolder() {
  wchar_t root[MAX_PATH] = {0};
  // An empty result means there is nowhere to save, and SavePastedPicture then gives up on the
  // paste.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, root))) return std::wstring();
  const std::string folder = win32_WideToUtf8(root) + "/tvrjorvo_st/capture";
  std::error_code ec;
  // A folder that is already there is no error. The overload with an error code is used so that a
  // failure comes back as an empty path and not as an exception through a COM call.
  std::filesystem::create_directories(folder, ec);
  return ec ? std::wstring() : win32_Utf8ToWide(folder);
}

// The rich edit talks to this object through IRichEditOleCallback, the host sets its window and
// text services through IImageOleCallback. Both faces share one reference count. QueryAcceptData
// does the real work; most of the other calls only give a fixed answer.
class Callback final : public IRichEditOleCallback, public IImageOleCallback {
 public:
  Callback() { ++g_objects; }
  ~Callback() { --g_objects; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IRichEditOleCallback)) {
      *object = static_cast<IRichEditOleCallback*>(this);
    } else if (IsEqualGUID(iid, IID_IImageOleCallback)) {
      *object = static_cast<IImageOleCallback*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  HRESULT SetNotifyWindow(HWND window) override {
    window_ = window;
    return S_OK;
  }
  HRESULT SetTextServices(ITextServices* services) override {
    services_ = services;
    return S_OK;
  }

  HRESULT GetNewStorage(void**) override { return E_NOTIMPL; }
  HRESULT GetInPlaceContext(void**, void**, void*) override { return E_NOTIMPL; }
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID*, void*, LONG) override { return S_OK; }
  HRESULT DeleteObject(IOleObject*) override { return S_OK; }
  HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT*, DWORD reco, BOOL really, HGLOBAL) override {
    if (!data) return E_INVALIDARG;
    // Text is looked for first, so data that carries both text and a bitmap goes in as text and no
    // file is saved.
    if (Has(data, CF_UNICODETEXT) || Has(data, CF_TEXT)) return S_OK;
    // Here the rich edit only asks whether it could insert. Going on would save a file and notify
    // the window for a paste that has not happened.
    if (!really) return E_FAIL;
    std::wstring markup;
    // A drop names files that already exist, so their paths are used as they are. Anything else
    // has to be a bitmap, which needs a file first.
    if (reco == RECO_DROP) {
      markup = DroppedPictures(data);
    } else {
      const std::wstring saved = SavePastedPicture(data);
      if (!saved.empty()) markup = PictureMarkup(saved);
    }
    // Empty markup means no picture was found or saving failed; the window then hears nothing.
    if (!markup.empty()) Notify(markup);
    return E_FAIL;  // the window inserts what it takes; nothing else goes in
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT GetDragDropEffect(BOOL, DWORD, DWORD* effect) override {
    if (effect) *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU*) override { return E_NOTIMPL; }

 private:
  static bool Has(IDataObject* data, CLIPFORMAT format) {
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Compared with S_OK itself, because S_FALSE also counts as success in COM.
    return data->QueryGetData(&f) == S_OK;
  }
  // On true the medium belongs to the caller, who has to free it with ReleaseStgMedium once the
  // data has been read.
  static bool Get(IDataObject* data, CLIPFORMAT format, STGMEDIUM* medium) {
    FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data->GetData(&f, medium) == S_OK && medium->hGlobal;
  }

  static std::wstring DroppedPictures(IDataObject* data) {
    STGMEDIUM m{};
    if (!Get(data, CF_HDROP, &m)) return std::wstring();
    std::wstring markup;
    auto drop = static_cast<HDROP>(m.hGlobal);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
      // Without a buffer the call returns the length without the terminating null, hence the + 1.
      // The second call returns the characters copied, again without the null, and the resize cuts
      // it off: "/a.png" goes from 7 back to 6.
      std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      name.resize(DragQueryFileW(drop, i, &name[0], static_cast<UINT>(name.size())));
      // Files that are not pictures are skipped one by one. Two pictures a and b give
      // /c["a"]/c["b"] in a single notification.
      if (!name.empty() && LooksLikePicture(win32_WideToUtf8(name))) markup += PictureMarkup(name);
    }
    // The drop handle is the medium's memory, so this has to wait until the last name is read.
    ReleaseStgMedium(&m);
    return markup;
  }

  // The pasted bitmap as a new PNG file; empty when there is none.
  static std::wstring SavePastedPicture(IDataObject* data) {
    STGMEDIUM m{};
    if (!Get(data, CF_DIB, &m)) return std::wstring();
    std::vector<uint8_t> png;
    // The locked pointer is good only until GlobalUnlock. The PNG bytes are in a vector of their
    // own, so the medium can be released before the file is written.
    const bool ok = win32_DibToPng(GlobalLock(m.hGlobal), GlobalSize(m.hGlobal), &png);
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    const std::wstring folder = CaptureFolder();
    if (!ok || folder.empty()) return std::wstring();
    // Shared by all callbacks in the process. It keeps two pastes within the same millisecond
    // apart, as in 1700000000000_1.png and 1700000000000_2.png.
    static std::atomic<unsigned> counter{0};
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const std::wstring path = folder + L"/" + std::to_wstring(ms) + L"_" + std::to_wstring(++counter) + L".png";
    std::ofstream out(win32_WideToUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closed before the check, because buffered bytes may fail to reach the disk only now. A
    // failed write returns an empty path, so the window is not sent a broken file.
    out.close();
    return out ? path : std::wstring();
  }

  void Notify(const std::wstring& markup) {
    // Without a window, or when it has been destroyed meanwhile, the markup is dropped.
    if (!window_ || !IsWindow(window_)) return;
    IMAGEOLE_NOTIFY n{};
    n.hdr.hwndFrom = window_;
    n.hdr.idFrom = reinterpret_cast<UINT_PTR>(services_);
    n.hdr.code = IMAGEOLE_NOTIFY_INSERT;
    n.markup = markup.c_str();
    // This has to be a send and not a post: it returns only after the window has handled the
    // message, and both n and the markup's characters live no longer than this call.
    SendMessageW(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }

  ComRefCount refs_;
  HWND window_ = nullptr;
  ITextServices* services_ = nullptr;  // not owned
};

// One class object: the interface asked for picks what is made.
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The only instance is the static g_factory, which is never deleted, so the counts are fixed and
  // QueryInterface above takes no reference.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // These objects cannot be made part of another COM object.
    if (outer) return CLASS_E_NOAGGREGATION;
    if (IsEqualGUID(iid, IID_IImageOleCallback) || IsEqualGUID(iid, IID_IRichEditOleCallback)) {
      auto* made = new Callback();
      HRESULT hr = made->QueryInterface(iid, object);
      made->Release();
      return hr;
    }
    // Any other interface leads here, and the object's own QueryInterface refuses the ones it does
    // not have.
    auto* made = new ImageObject();
    HRESULT hr = made->QueryInterface(iid, object);
    // Drops the reference held since creation, leaving the caller's from QueryInterface. If the
    // interface was refused, this deletes the object.
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                             void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(clsid, CLSID_ImageOle)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

// Registers this library, by its own path, as the class's server.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  Dl_info info{};
  // dladdr finds the file an address was loaded from; asked about this very function, it names
  // this library wherever it is installed.
  if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return E_FAIL;
  const std::wstring path = win32_Utf8ToWide(info.dli_fname);
  return CoRegisterInprocServer(CLSID_ImageOle, path.c_str());
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_objects.load() == 0 ? S_OK : S_FALSE;
}
