// OLE's data transfer: data objects, the clipboard as one, dropped files,
// and drop targets registered on windows.
//
// Drops: a window registered with RegisterDragDrop gets DragEnter,
// DragOver and Drop (or DragLeave) on its thread when files are dropped on
// it. Under the X11 backend every top-level window is XDND-aware and a drop
// of text/uri-list (file: addresses) arrives as CF_HDROP; a drop of text as
// CF_UNICODETEXT. win32_DropFiles hands a drop to a window as the backend
// would, for tests and headless use.
#pragma once

#include <win32/clipboard.h>
#include <win32/com.h>

#include <string>
#include <vector>

#define DVASPECT_CONTENT 1
#define TYMED_HGLOBAL 1

struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

// `pUnkForRelease` null: ReleaseStgMedium frees the block.
struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};

void ReleaseStgMedium(STGMEDIUM* medium);

extern "C" {
extern const IID IID_IDataObject;
extern const IID IID_IDropTarget;
}

// The methods past QueryGetData are there for their slots; the layer's
// objects answer E_NOTIMPL.
struct IDataObject : IUnknown {
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, void** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, void* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(void** advises) = 0;

 protected:
  ~IDataObject() = default;
};

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102)

struct POINTL {
  LONG x;
  LONG y;
};

struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

// The registry keeps a reference until RevokeDragDrop or the window's end.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);

// A data object over what the clipboard holds now; each GetData reads the
// clipboard afresh.
HRESULT OleGetClipboard(IDataObject** data);

// A data object holding `files` as CF_HDROP and, when `text` is given,
// that text as CF_UNICODETEXT and CF_TEXT.
IDataObject* win32_CreateDropData(const std::vector<std::wstring>& files, const std::wstring* text);

// Hands a drop at the screen point to the window's registered target:
// DragEnter, DragOver, then Drop, on the calling thread. False when the
// window has no target or it refused the drop.
bool win32_DropFiles(HWND hwnd, POINT screen, const std::vector<std::wstring>& files);

// --- Dropped files (CF_HDROP) -------------------------------------------------
struct DROPFILES {
  DWORD pFiles;  // offset of the file list
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};

// Index 0xFFFFFFFF: the count of files. Otherwise the file's length, its
// name copied when `file` is given (cut to `size` - 1 characters).
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size);

// Marks an object as embedded in a container; nothing more is kept here.
HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);
