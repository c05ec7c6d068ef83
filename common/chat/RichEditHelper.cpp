/*
 * Turns a rich edit's content into chat markup and back, and puts picture objects into it.
 * RichEditToMarkup walks the positions, sending text runs through EscapeSlashes and objects
 * through ObjectMarkup. InsertMarkupIntoRichEdit scans the other way, replacing the selection with
 * text and handing picture paths to InsertPicture, which goes on to InsertImageObject. The
 * functions that work on objects get the control's OLE interface from OleOf and release it before
 * they return.
 */
#include "chat/RichEditHelper.h"

#include <richole.h>
#include <win32/ole.h>

#include <cstdio>
#include <cstring>
#include <cwctype>

#include "PictureInfo.h"
#include "string_util.h"

namespace {

// The interface comes back with a reference that the caller must release; null without services or
// when the message returns 0.
IRichEditOle* OleOf(ITextServices* services) {
  if (!services) return nullptr;
  IRichEditOle* ole = nullptr;
  LRESULT ok = 0;
  services->TxSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole), &ok);
  return ok ? ole : nullptr;
}

bool StartsWithHttp(const std::wstring& path) {
  if (path.size() < 7) return false;
  const wchar_t* prefix = L"http://";
  for (size_t i = 0; i < 7; ++i)
    if (static_cast<wchar_t>(std::towlower(path[i])) != prefix[i]) return false;
  return true;
}

// The object's picture markup or emoticon markup; empty for other classes.
std::wstring ObjectMarkup(const REOBJECT& reo) {
  if (!IsEqualGUID(reo.clsid, CLSID_ImageOle) || !reo.poleobj) return std::wstring();
  IImageOle* image = nullptr;
  if (reo.poleobj->QueryInterface(IID_IImageOle, reinterpret_cast<void**>(&image)) != S_OK || !image)
    return std::wstring();
  // Stays -1 if the call sets nothing, and the object is then written as a picture with its path.
  int face = -1;
  image->GetFaceIndex(&face);
  std::wstring out;
  if (face == -1) {
    BSTR path = nullptr;
    if (image->GetFilePath(&path) == S_OK && path) out = L"/c[\"" + std::wstring(path) + L"\"]";
    SysFreeString(path);
  } else {
    wchar_t digits[32];
    std::swprintf(digits, 32, L"/f[\"%03d\"]", face);
    out = digits;
  }
  image->Release();
  return out;
}

void ReplaceSelection(DuiLib::CRichEditUI* edit, const std::wstring& text) {
  LRESULT ignored = 0;
  edit->TxSendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()), &ignored);
}

}  // namespace

int GetRichEditTextRange(ITextServices* services, long first, long last, std::wstring& text) {
  text.clear();
  if (!services || last <= first) return 0;
  // One character more than the range, for the null that EM_GETTEXTRANGE writes after the text.
  std::wstring buffer(static_cast<size_t>(last - first) + 1, L'\0');
  TEXTRANGEW range{{static_cast<LONG>(first), static_cast<LONG>(last)}, &buffer[0]};
  LRESULT copied = 0;
  services->TxSendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range), &copied);
  // Cutting to the reported count drops that null and whatever part of the buffer was not filled.
  buffer.resize(static_cast<size_t>(copied));
  text = buffer;
  return static_cast<int>(copied);
}

// Doubling keeps typed text from reading back as markup: a typed "/c" becomes "//c".
void EscapeSlashes(std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'/') out += L'/';
  }
  text.swap(out);
}

// Takes what lies between the first [" and the next "], so a path that holds "] itself ends there.
std::wstring ExtractMarkupPath(const std::wstring& text) {
  const size_t open = text.find(L"[\"");
  if (open == std::wstring::npos) return std::wstring();
  const size_t close = text.find(L"\"]", open + 2);
  if (close == std::wstring::npos || close == open + 2) return std::wstring();
  return text.substr(open + 2, close - open - 2);
}

// Appends to markup without clearing it, so the caller passes an empty string to get this content
// alone. For "a/b", an object and "c" the length is 5: the object at 3 first flushes "a//b", last
// becomes 4, and the tail [4, 5) adds "c".
void RichEditToMarkup(ITextServices* services, std::wstring& markup) {
  IRichEditOle* ole = OleOf(services);
  if (!ole) return;
  // Positions count the text services' units.
  GETTEXTLENGTHEX how{GTL_DEFAULT, CP_UNICODE_UTF16};
  LRESULT length = 0;
  services->TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0, &length);
  long last = 0;
  std::wstring piece;
  for (long p = 0; p < static_cast<long>(length); ++p) {
    REOBJECT reo{};
    reo.cbStruct = sizeof reo;
    reo.cp = p;
    // REO_IOB_USE_CP looks for an object at reo.cp; a plain text position fails here and is picked
    // up later as part of a run.
    if (ole->GetObject(REO_IOB_USE_CP, &reo, REO_GETOBJ_POLEOBJ) != S_OK) continue;
    const long b = reo.cp;
    // Two objects side by side have no text between them: last then equals b.
    if (b > 0 && last < b) {
      GetRichEditTextRange(services, last, b, piece);
      EscapeSlashes(piece);
      markup += piece;
    }
    markup += ObjectMarkup(reo);
    if (reo.poleobj) reo.poleobj->Release();
    // An object takes up one position, so the next text run starts right after it.
    last = b + 1;
  }
  if (last < static_cast<long>(length)) {
    GetRichEditTextRange(services, last, static_cast<long>(length), piece);
    EscapeSlashes(piece);
    markup += piece;
  }
  ole->Release();
}

void InsertMarkupIntoRichEdit(DuiLib::CRichEditUI* edit, const std::wstring& markup) {
  if (!edit || markup.empty()) return;
  std::wstring pending;
  size_t i = 0;
  while (i < markup.size()) {
    // Tested before "/c", so that "//c" gives the text "/c" and not the start of a picture.
    if (markup[i] == L'/' && i + 1 < markup.size() && markup[i + 1] == L'/') {
      pending += L'/';
      i += 2;
      continue;
    }
    if (markup[i] == L'/' && i + 1 < markup.size() && markup[i + 1] == L'c') {
      // Only a "/c" that opens a picture markup with a path is a picture.
      const std::wstring rest = markup.substr(i + 2);
      // The [" must follow the "c" directly; otherwise "/cat [\"p\"]" would yield the path p from
      // further on.
      const std::wstring path = rest.compare(0, 2, L"[\"") == 0 ? ExtractMarkupPath(rest) : std::wstring();
      if (!path.empty()) {
        // Text gathered so far goes in first, to stand before the picture.
        if (!pending.empty()) {
          ReplaceSelection(edit, pending);
          pending.clear();
        }
        InsertPicture(edit, path);
        // Goes on after the closing "]: in x/c["p"]y it is found at 6, so the scan resumes at 8
        // with the y.
        i = markup.find(L"\"]", i + 2) + 2;
        continue;
      }
      // Takes the slash alone; the "c" follows as ordinary text on the next turn.
      pending += L'/';
      i += 1;
      continue;
    }
    pending += markup[i++];
  }
  if (!pending.empty()) ReplaceSelection(edit, pending);
}

bool InsertPicture(DuiLib::CRichEditUI* edit, const std::wstring& path) {
  if (!edit || path.empty()) return false;
  return InsertImageObject(edit->GetTextServices(), edit->GetTextHost(), path);
}

bool InsertImageObject(ITextServices* services, ITextHost* host, const std::wstring& path) {
  if (path.empty() || !services) return false;
  if (!StartsWithHttp(path)) {
    // Only a picture becomes a chat picture: it is uploaded and opened later.
    PictureInfo info;
    if (!GetPictureInfo(&info, WideToUtf8(path)) || info.type == 0) return false;
  }
  IRichEditOle* ole = OleOf(services);
  if (!ole) return false;
  bool inserted = false;
  IOleObject* object = nullptr;
  IImageOle* image = nullptr;
  IOleClientSite* site = nullptr;
  BSTR bstr = SysAllocString(path.c_str());
  // The chain stops at the first failure, and the pointers it did not reach are still null for the
  // releases below.
  if (bstr &&
      CoCreateInstance(CLSID_ImageOle, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                       reinterpret_cast<void**>(&object)) == S_OK &&
      object->QueryInterface(IID_IImageOle, reinterpret_cast<void**>(&image)) == S_OK &&
      ole->GetClientSite(&site) == S_OK && object->SetClientSite(site) == S_OK) {
    image->SetTextServices(services);
    image->SetTextHost(host);
    image->SetMaxWidth(-1);
    image->SetMaxHeight(-1);
    image->SetBackColor(0xFFFFFF);
    image->SetHeightRange(1, 40);
    if (image->LoadFile(bstr) == S_OK && OleSetContainedObject(object, TRUE) == S_OK) {
      REOBJECT reo{};
      reo.cbStruct = sizeof reo;
      reo.cp = REO_CP_SELECTION;
      reo.clsid = CLSID_ImageOle;
      reo.poleobj = object;
      reo.polesite = site;
      reo.pstg = nullptr;
      reo.sizel = SIZE{0, 0};
      reo.dvaspect = DVASPECT_CONTENT;
      reo.dwFlags = REO_BELOWBASELINE;
      reo.dwUser = 0;
      inserted = ole->InsertObject(&reo) == S_OK;
    }
  }
  // These are this function's own references, given up whether or not the object went in.
  if (site) site->Release();
  if (image) image->Release();
  if (object) object->Release();
  SysFreeString(bstr);
  ole->Release();
  return inserted;
}

bool FindImageObjectAt(ITextServices* services, IImageOle** object, int x, int y) {
  if (!object) return false;
  *object = nullptr;
  IRichEditOle* ole = OleOf(services);
  if (!ole) return false;
  bool found = false;
  const LONG count = ole->GetObjectCount();
  for (LONG i = 0; i < count && !found; ++i) {
    REOBJECT reo{};
    reo.cbStruct = sizeof reo;
    if (ole->GetObject(i, &reo, REO_GETOBJ_POLEOBJ) != S_OK || !reo.poleobj) continue;
    IImageOle* image = nullptr;
    if (IsEqualGUID(reo.clsid, CLSID_ImageOle) &&
        reo.poleobj->QueryInterface(IID_IImageOle, reinterpret_cast<void**>(&image)) == S_OK) {
      RECT rc{0, 0, 0, 0};
      image->GetObjectRect(&rc);
      const POINT pt{x, y};
      // A hit keeps its reference for the caller and ends the loop; a miss gives it back at once.
      if (PtInRect(&rc, pt)) {
        *object = image;
        found = true;
      } else {
        image->Release();
      }
    }
    reo.poleobj->Release();
  }
  ole->Release();
  return found;
}

void PasteAsPlainText(DuiLib::CRichEditUI* edit) {
  if (!edit || !edit->GetTextServices()) return;
  REPASTESPECIAL special{0, 0};
  LRESULT ignored = 0;
  edit->TxSendMessage(EM_PASTESPECIAL, CF_TEXT, reinterpret_cast<LPARAM>(&special), &ignored);
}

bool RegisterOleControl(const wchar_t* dll_path) {
  HMODULE library = LoadLibraryW(dll_path);
  if (!library) return false;
  typedef HRESULT (*RegisterFn)();
  auto reg = reinterpret_cast<RegisterFn>(GetProcAddress(library, "DllRegisterServer"));
  if (reg) reg();
  FreeLibrary(library);
  return reg != nullptr;
}

wchar_t* AnsiToWideAlloc(const char* text) {
  if (!text) return nullptr;
  const std::wstring wide = AnsiToWide(text);
  // The () zero-fills the buffer, so the extra character serves as the terminator.
  auto* out = new wchar_t[wide.size() + 1]();
  std::copy(wide.begin(), wide.end(), out);
  return out;
}
