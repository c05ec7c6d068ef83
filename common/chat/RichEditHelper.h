// Chat markup over a rich edit: the wide text in which a message with
// pictures and emoticons travels inside the program.
//   "//"                 one "/" of the text
//   "/c[\"" path "\"]"   a picture object of that file or http:// address
//   "/f[\"%03d\"]"       an emoticon object of that face number
// The path inside a picture markup is not escaped.
#pragma once

#include <string>

#include <ImageOle.h>
#include <UIlib.h>

void RichEditToMarkup(ITextServices* services, std::wstring& markup);
// Text at the selection, picture markups as picture objects; emoticon
// markup and a "/c" that starts no picture markup stay text.
void InsertMarkupIntoRichEdit(DuiLib::CRichEditUI* edit, const std::wstring& markup);
bool InsertPicture(DuiLib::CRichEditUI* edit, const std::wstring& path);
// A local picture file (JPEG, PNG, BMP or GIF by its first bytes) or an
// http:// address, as an image object at the selection.
bool InsertImageObject(ITextServices* services, ITextHost* host, const std::wstring& path);
// The image object drawn over the point (client coordinates); the caller
// releases it.
bool FindImageObjectAt(ITextServices* services, IImageOle** object, int x, int y);
// [first, last) in the text services' positions; returns the characters copied.
int GetRichEditTextRange(ITextServices* services, long first, long last, std::wstring& text);
std::wstring ExtractMarkupPath(const std::wstring& text);
void EscapeSlashes(std::wstring& text);
void PasteAsPlainText(DuiLib::CRichEditUI* edit);
// Loads the library, calls its DllRegisterServer and unloads it; false
// when it does not load or lacks the export.
bool RegisterOleControl(const wchar_t* dll_path);
// A new zero-filled wide buffer one character longer than the text's
// conversion; null for null text. The caller frees it with delete[].
wchar_t* AnsiToWideAlloc(const char* text);
