// What a kit rich edit on the text services holds in objects: their count,
// and an image object turned into an emoticon, which nothing in the
// program inserts but the image control can hold.
#pragma once

#include <richole.h>

#include <ImageOle.h>
#include <UIlib.h>
#include <textserv.h>

namespace testing_support {

inline IRichEditOle* RichEditOle(DuiLib::CRichEditUI* edit) {
  IRichEditOle* ole = nullptr;
  LRESULT ok = 0;
  edit->TxSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole), &ok);
  return ole;
}

// The objects in the rich edit; -1 without its text services.
inline LONG RichEditObjects(DuiLib::CRichEditUI* edit) {
  IRichEditOle* ole = RichEditOle(edit);
  const LONG n = ole ? ole->GetObjectCount() : -1;
  if (ole) ole->Release();
  return n;
}

// The image object at `index`, for the caller to release; null when there
// is none.
inline IImageOle* ImageObjectAt(DuiLib::CRichEditUI* edit, LONG index) {
  IRichEditOle* ole = RichEditOle(edit);
  if (!ole) return nullptr;
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  IImageOle* image = nullptr;
  if (ole->GetObject(index, &reo, REO_GETOBJ_POLEOBJ) == S_OK && reo.poleobj) {
    if (reo.poleobj->QueryInterface(IID_IImageOle, reinterpret_cast<void**>(&image)) != S_OK) image = nullptr;
    reo.poleobj->Release();
  }
  ole->Release();
  return image;
}

// Gives the image object at `index` the face number `face`.
inline bool SetObjectFace(DuiLib::CRichEditUI* edit, LONG index, int face) {
  IImageOle* image = ImageObjectAt(edit, index);
  if (!image) return false;
  const bool done = image->SetFaceIndex(face) == S_OK;
  image->Release();
  return done;
}

}  // namespace testing_support
