// Shared by the chat window's tests: what the input box holds.
#pragma once

#include <richole.h>

#include <UIlib.h>
#include <textserv.h>

namespace chat_test {

// The picture objects in a rich edit on the text services; -1 without them.
inline LONG PictureObjects(DuiLib::CRichEditUI* edit) {
  IRichEditOle* ole = nullptr;
  LRESULT ok = 0;
  edit->TxSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole), &ok);
  const LONG n = ole ? ole->GetObjectCount() : -1;
  if (ole) ole->Release();
  return n;
}

}  // namespace chat_test
