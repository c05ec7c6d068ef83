// The rich edit's image objects and their callback: the in-process server
// "ImageOleCtrl.dll" (here libImageOleCtrl.so), registered by its
// DllRegisterServer and made through CoCreateInstance.
//
// One class serves both: asked for IID_IImageOle it makes a picture (or
// emoticon) object for a rich edit, asked for IID_IImageOleCallback the
// object the host installs with EM_SETOLECALLBACK. The callback keeps
// pictures out of the rich edit's own pastes and drops and hands them to
// the window it was given instead, as markup in a WM_NOTIFY of code
// IMAGEOLE_NOTIFY_INSERT: a pasted picture saved as a PNG file in the
// user's "capture" folder, a dropped picture file as it is. Text it lets
// through to the rich edit.
#pragma once

#include <richole.h>
#include <textserv.h>
#include <win32/com.h>
#include <windows.h>

inline const CLSID CLSID_ImageOle = {0xC5B3A481, 0x21E3, 0x4CAB, {0x8A, 0xBD, 0x3C, 0x6A, 0x85, 0x89, 0x2A, 0xD2}};
inline const IID IID_IImageOle = {0xE41FE3BB, 0x7218, 0x423D, {0x95, 0x2E, 0x96, 0xE5, 0x56, 0xAE, 0xE3, 0x0F}};
inline const IID IID_IImageOleCallback = {0x89FC1386, 0x91E5, 0x415F,
                                          {0xAD, 0x8F, 0x04, 0x41, 0x5C, 0x15, 0xF8, 0xF5}};

#define IMAGEOLE_NOTIFY_INSERT 0x800

// lParam of the notification; `markup` is valid during the call. idFrom
// holds the text services the callback was given.
struct IMAGEOLE_NOTIFY {
  NMHDR hdr;
  const wchar_t* markup;
};

// A picture or emoticon object. Its settings are taken in this order
// before the picture: the rich edit's text services and host, the widest
// and tallest it may be drawn (-1: no bound), the colour behind a
// picture's transparent pixels, and the range its drawn height is kept in.
struct IImageOle : IUnknown {
  virtual HRESULT SetTextServices(ITextServices* services) = 0;
  virtual HRESULT SetTextHost(ITextHost* host) = 0;
  virtual HRESULT SetMaxWidth(int width) = 0;
  virtual HRESULT SetMaxHeight(int height) = 0;
  virtual HRESULT SetBackColor(COLORREF colour) = 0;
  virtual HRESULT SetHeightRange(int min_height, int max_height) = 0;
  // A local file or an http:// address (shown as a frame: nothing is fetched).
  virtual HRESULT LoadFile(BSTR path) = 0;
  // -1 for a picture, the face number of an emoticon.
  virtual HRESULT GetFaceIndex(int* face) = 0;
  virtual HRESULT SetFaceIndex(int face) = 0;
  // A new BSTR the caller frees.
  virtual HRESULT GetFilePath(BSTR* path) = 0;
  // Where it was last drawn, in the rich edit's client coordinates; empty
  // before its first drawing.
  virtual HRESULT GetObjectRect(RECT* rect) = 0;

 protected:
  ~IImageOle() = default;
};

struct IImageOleCallback : IUnknown {
  virtual HRESULT SetNotifyWindow(HWND window) = 0;
  virtual HRESULT SetTextServices(ITextServices* services) = 0;

 protected:
  ~IImageOleCallback() = default;
};
