// Data objects (the clipboard's and a drop's), the drop-target registry
// and the file lists of drops.
#include "win32/ole.h"

#include "clipboard_internal.h"

#include <win32/text.h>
#include <win32/window.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}

// When pUnkForRelease is set, that object looks after the storage, so the block is freed here only
// when there is none. Doing both could free the same block twice.
void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
    GlobalFree(medium->hGlobal);
  }
  // Both fields are cleared so that a second call on the same medium finds nothing left to
  // release.
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

namespace {

using win32_detail::BlockFromBytes;
using win32_detail::BytesOfBlock;

// What every data object of the layer shares; `Get` gives a new block.
class DataObjectBase : public IDataObject {
 public:
  // A successful query hands the caller a reference of its own, which it must release. On an
  // unknown interface the out pointer is set to null, so no stale value is left behind.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override { return refs_.Release(this); }

  // The caller may accept several kinds of medium in tymed, a bit mask, and one of them must be
  // TYMED_HGLOBAL. Any null from Get is reported as DV_E_FORMATETC, so a clipboard that could not
  // be opened looks the same as a missing format.
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    HGLOBAL block = Get(format->cfFormat);
    if (!block) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // Null here passes ownership of the block to the caller, whose ReleaseStgMedium then frees it
    // with GlobalFree. Get must therefore give a fresh block each time.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    return Has(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, void**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(void**) override { return E_NOTIMPL; }

  virtual ~DataObjectBase() = default;

 protected:
  static constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
  static constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069);
  virtual HGLOBAL Get(CLIPFORMAT format) = 0;
  virtual bool Has(CLIPFORMAT format) = 0;

 private:
  ComRefCount refs_;
};

// Holds no snapshot: each request reads the clipboard as it is at that moment, so two calls on one
// object can see different contents.
class ClipboardData final : public DataObjectBase {
 protected:
  HGLOBAL Get(CLIPFORMAT format) override {
    if (!OpenClipboard(nullptr)) return nullptr;
    HGLOBAL copy = nullptr;
    // The block belongs to the clipboard, so its bytes are copied while the clipboard is still
    // open. Returning the block itself would let the receiver free memory it does not own.
    if (HANDLE block = GetClipboardData(format)) {
      const std::vector<uint8_t> bytes = BytesOfBlock(block);
      copy = BlockFromBytes(bytes.data(), bytes.size());
    }
    CloseClipboard();
    return copy;
  }
  bool Has(CLIPFORMAT format) override { return IsClipboardFormatAvailable(format) != FALSE; }
};

// Builds the CF_HDROP layout: a DROPFILES header, the names with a zero after each, and one more
// zero to end the list. For "a" and "bc" that is 2 + 3 + 1 = 6 characters after the header.
// DragQueryFileW below reads the same layout back.
HGLOBAL MakeHdrop(const std::vector<std::wstring>& files) {
  std::vector<uint8_t> bytes(sizeof(DROPFILES), 0);
  DROPFILES head{};
  // The offset from the start of the block to the first name; the names follow the header
  // directly.
  head.pFiles = sizeof(DROPFILES);
  head.fWide = TRUE;
  std::memcpy(bytes.data(), &head, sizeof head);
  for (const std::wstring& f : files) {
    const auto* p = reinterpret_cast<const uint8_t*>(f.c_str());
    bytes.insert(bytes.end(), p, p + (f.size() + 1) * sizeof(wchar_t));
  }
  const wchar_t end = 0;
  const auto* e = reinterpret_cast<const uint8_t*>(&end);
  bytes.insert(bytes.end(), e, e + sizeof end);
  return BlockFromBytes(bytes.data(), bytes.size());
}

class DropData final : public DataObjectBase {
 public:
  // A null text means that no text is offered, while an empty string is offered as empty text.
  // has_text_ keeps the two apart, since text_ is empty in both cases.
  DropData(std::vector<std::wstring> files, const std::wstring* text)
      : files_(std::move(files)), has_text_(text != nullptr), text_(text ? *text : std::wstring()) {}

 protected:
  HGLOBAL Get(CLIPFORMAT format) override {
    if (format == CF_HDROP && !files_.empty()) return MakeHdrop(files_);
    if (format == CF_UNICODETEXT && has_text_) return BlockFromBytes(text_.c_str(), (text_.size() + 1) * sizeof(wchar_t));
    if (format == CF_TEXT && has_text_) {
      // CF_TEXT carries UTF-8 here; the extra byte in the size is the closing zero.
      const std::string narrow = win32_WideToUtf8(text_);
      return BlockFromBytes(narrow.c_str(), narrow.size() + 1);
    }
    return nullptr;
  }
  bool Has(CLIPFORMAT format) override {
    return (format == CF_HDROP && !files_.empty()) ||
           ((format == CF_UNICODETEXT || format == CF_TEXT) && has_text_);
  }

 private:
  std::vector<std::wstring> files_;
  bool has_text_;
  std::wstring text_;
};

// Guards the map, in which each entry owns one reference to its target. Calls to Release are made
// after the lock is dropped, because they can run the target's own code, and that code may come
// back to register or revoke, which would deadlock on this mutex.
std::mutex g_targets_mutex;
std::map<HWND, IDropTarget*>& Targets() {
  static auto* targets = new std::map<HWND, IDropTarget*>();
  return *targets;
}

// The target for a window, with a reference for the caller; a stale entry
// of a window that has gone is dropped.
IDropTarget* TargetOf(HWND hwnd) {
  IDropTarget* stale = nullptr;
  IDropTarget* found = nullptr;
  {
    std::lock_guard<std::mutex> g(g_targets_mutex);
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return nullptr;
    if (!IsWindow(hwnd)) {
      stale = it->second;
      Targets().erase(it);
    } else {
      found = it->second;
      // Taken under the lock, so that a revoke on another thread cannot drop the last reference
      // before the caller has its own.
      found->AddRef();
    }
  }
  if (stale) stale->Release();
  return found;
}

}  // namespace

HRESULT OleGetClipboard(IDataObject** data) {
  if (!data) return E_INVALIDARG;
  *data = new ClipboardData();
  return S_OK;
}

IDataObject* win32_CreateDropData(const std::vector<std::wstring>& files, const std::wstring* text) {
  return new DropData(files, text);
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  IDropTarget* stale = nullptr;
  {
    std::lock_guard<std::mutex> g(g_targets_mutex);
    auto it = Targets().find(hwnd);
    if (it != Targets().end()) {
      // A handle reused after its window went.
      stale = it->second;
      Targets().erase(it);
    }
    // The new reference is taken before the old entry's is released below, so registering the same
    // object again cannot destroy it in between.
    target->AddRef();
    Targets()[hwnd] = target;
  }
  if (stale) stale->Release();
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> g(g_targets_mutex);
    auto it = Targets().find(hwnd);
    if (it == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    Targets().erase(it);
  }
  target->Release();
  return S_OK;
}

namespace win32_detail {

bool HasDropTarget(HWND hwnd) {
  // After the Release the pointer is compared with null but no longer followed. The lookup can
  // also remove the entry of a window that has gone.
  IDropTarget* target = TargetOf(hwnd);
  if (target) target->Release();
  return target != nullptr;
}

// The drop of a data object on a window; from the X11 backend and tests.
bool DeliverDrop(HWND hwnd, POINT screen, IDataObject* data) {
  // This reference keeps the target alive through the whole sequence, even if it revokes its own
  // registration during one of the calls.
  IDropTarget* target = TargetOf(hwnd);
  if (!target) return false;
  const POINTL pt{screen.x, screen.y};
  DWORD effect = DROPEFFECT_COPY;
  bool dropped = false;
  if (SUCCEEDED(target->DragEnter(data, 0, pt, &effect)) && effect != DROPEFFECT_NONE) {
    // The effect is both input and output: the target overwrites it with its answer, so the offer
    // of a copy is set again before each call. An answer of DROPEFFECT_NONE from DragEnter or
    // DragOver ends in DragLeave instead of Drop.
    effect = DROPEFFECT_COPY;
    target->DragOver(0, pt, &effect);
    if (effect != DROPEFFECT_NONE) {
      effect = DROPEFFECT_COPY;
      dropped = SUCCEEDED(target->Drop(data, 0, pt, &effect)) && effect != DROPEFFECT_NONE;
    } else {
      target->DragLeave();
    }
  } else {
    target->DragLeave();
  }
  target->Release();
  return dropped;
}

}  // namespace win32_detail

bool win32_DropFiles(HWND hwnd, POINT screen, const std::vector<std::wstring>& files) {
  IDataObject* data = win32_CreateDropData(files, nullptr);
  const bool dropped = win32_detail::DeliverDrop(hwnd, screen, data);
  // Gives up the creator's reference; a target that wants the data after the drop must have taken
  // its own.
  data->Release();
  return dropped;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size) {
  const std::vector<uint8_t> bytes = BytesOfBlock(drop);
  if (bytes.size() < sizeof(DROPFILES)) return 0;
  DROPFILES head;
  std::memcpy(&head, bytes.data(), sizeof head);
  // Lists of narrow names are refused, as the loop below reads wide characters. An offset past the
  // end of the block counts as no files.
  if (!head.fWide || head.pFiles > bytes.size()) return 0;
  std::vector<std::wstring> names;
  std::wstring current;
  for (size_t at = head.pFiles; at + sizeof(wchar_t) <= bytes.size(); at += sizeof(wchar_t)) {
    wchar_t c;
    std::memcpy(&c, &bytes[at], sizeof c);
    if (c == 0) {
      // An empty name is the second zero in a row and ends the list. A last name without its
      // closing zero is never added.
      if (current.empty()) break;
      names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::wstring& name = names[index];
  // With a buffer the name is cut to size - 1 characters and always closed: "abc" with size 3
  // gives "ab" and returns 2. Without one the full length, 3, is returned, so the caller must add
  // one for the zero.
  if (file && size > 0) {
    const size_t n = std::min<size_t>(name.size(), size - 1);
    std::copy(name.begin(), name.begin() + static_cast<long>(n), file);
    file[n] = 0;
    return static_cast<UINT>(n);
  }
  return static_cast<UINT>(name.size());
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL) { return object ? S_OK : E_INVALIDARG; }
