// The rich edit's embedded objects: the OLE object interfaces an embedded
// object answers, the rich edit's IRichEditOle (EM_GETOLEINTERFACE) and
// the host's IRichEditOleCallback (EM_SETOLECALLBACK).
//
// An object takes one character position (U+FFFC in the text). It is
// drawn through its IViewObject, fitted to 40 pixels high with its own
// proportions (IOleObject::GetExtent, HIMETRIC); without an extent it is a
// 40-pixel square. Methods the text services never call are there for
// their slots.
#pragma once

#include <win32/ole.h>

#include "textserv.h"

#define EM_CANPASTE (WM_USER + 50)
#define EM_GETOLEINTERFACE (WM_USER + 60)
#define EM_PASTESPECIAL (WM_USER + 64)
#define EM_SETOLECALLBACK (WM_USER + 70)
#define EM_UNDO 0x00C7
#define EM_CANUNDO 0x00C6
#define EM_EMPTYUNDOBUFFER 0x00CD

#define WCH_EMBEDDING 0xFFFC

struct REPASTESPECIAL {
  DWORD dwAspect;
  DWORD_PTR dwParam;
};

#define REO_CP_SELECTION (-1L)
#define REO_IOB_SELECTION (-1L)
#define REO_IOB_USE_CP (-2L)
#define REO_GETOBJ_NO_INTERFACES 0x00000000L
#define REO_GETOBJ_POLEOBJ 0x00000001L
#define REO_GETOBJ_PSTG 0x00000002L
#define REO_GETOBJ_POLESITE 0x00000004L
#define REO_GETOBJ_ALL_INTERFACES 0x00000007L
#define REO_BELOWBASELINE 0x00000002L
#define RECO_PASTE 0x00000000L
#define RECO_DROP 0x00000001L

// Hosts load the library by name, so the identifiers live here.
inline const IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const IID IID_IViewObject = {0x0000010D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const IID IID_IRichEditOle = {0x00020D00, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const IID IID_IRichEditOleCallback = {0x00020D03, 0x0000, 0x0000,
                                              {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IOleClientSite : IUnknown {
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, void** moniker) = 0;
  virtual HRESULT GetContainer(void** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(const OLECHAR* app, const OLECHAR* object) = 0;
  virtual HRESULT Close(DWORD save) = 0;
  virtual HRESULT SetMoniker(DWORD which, void* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, void** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  virtual HRESULT DoVerb(LONG verb, void* msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT pos) = 0;
  virtual HRESULT EnumVerbs(void** verbs) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  virtual HRESULT GetUserType(DWORD form, OLECHAR** type) = 0;
  virtual HRESULT SetExtent(DWORD aspect, SIZE* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZE* size) = 0;
  virtual HRESULT Advise(void* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(void** advises) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(void* palette) = 0;

 protected:
  ~IOleObject() = default;
};

// `bounds` is in the coordinates of `draw`.
struct IViewObject : IUnknown {
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, void* target_device, HDC target, HDC draw,
                       const RECT* bounds, const RECT* window_bounds, BOOL (*keep_going)(ULONG_PTR),
                       ULONG_PTR keep_going_arg) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info, void* target_device, HDC target,
                              void** colours) = 0;
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, void* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, void** sink) = 0;

 protected:
  ~IViewObject() = default;
};

struct REOBJECT {
  DWORD cbStruct;
  LONG cp;
  CLSID clsid;
  IOleObject* poleobj;
  void* pstg;
  IOleClientSite* polesite;
  SIZE sizel;
  DWORD dvaspect;
  DWORD dwFlags;
  DWORD dwUser;
};

struct IRichEditOle : IUnknown {
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual LONG GetObjectCount() = 0;
  virtual LONG GetLinkCount() = 0;
  // `index` an object's index, or REO_IOB_USE_CP with the position in
  // object->cp; the interfaces asked for by `flags` come with a reference.
  virtual HRESULT GetObject(LONG index, REOBJECT* object, DWORD flags) = 0;
  virtual HRESULT InsertObject(REOBJECT* object) = 0;
  virtual HRESULT ConvertObject(LONG index, REFCLSID clsid, const char* user_type) = 0;
  virtual HRESULT ActivateAs(REFCLSID clsid, REFCLSID as) = 0;
  virtual HRESULT SetHostNames(const char* app, const char* object) = 0;
  virtual HRESULT SetLinkAvailable(LONG index, BOOL available) = 0;
  virtual HRESULT SetDvaspect(LONG index, DWORD aspect) = 0;
  virtual HRESULT HandsOffStorage(LONG index) = 0;
  virtual HRESULT SaveCompleted(LONG index, void* storage) = 0;
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** data) = 0;
  virtual HRESULT ImportDataObject(IDataObject* data, CLIPFORMAT format, HGLOBAL picture) = 0;

 protected:
  ~IRichEditOle() = default;
};

// QueryAcceptData is asked before a paste (RECO_PASTE, with the
// clipboard's data object) or a drop (RECO_DROP): a failure leaves the
// content out, S_OK lets the rich edit insert its text.
struct IRichEditOleCallback : IUnknown {
  virtual HRESULT GetNewStorage(void** storage) = 0;
  virtual HRESULT GetInPlaceContext(void** frame, void** doc, void* info) = 0;
  virtual HRESULT ShowContainerUI(BOOL show) = 0;
  virtual HRESULT QueryInsertObject(CLSID* clsid, void* storage, LONG cp) = 0;
  virtual HRESULT DeleteObject(IOleObject* object) = 0;
  virtual HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD reco, BOOL really,
                                  HGLOBAL picture) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** data) = 0;
  virtual HRESULT GetDragDropEffect(BOOL drag, DWORD keys, DWORD* effect) = 0;
  virtual HRESULT GetContextMenu(WORD type, IOleObject* object, CHARRANGE* range, HMENU* menu) = 0;

 protected:
  ~IRichEditOleCallback() = default;
};
