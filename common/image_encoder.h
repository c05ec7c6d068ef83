// The picture coder's encoders by MIME type, and the temporary BMP that
// the picture viewers read a picture of any other kind through.
#pragma once

#include <windows.h>

#include <string>

// The encoder whose MIME type is `mime` ("image/png"); false when none is.
bool FindImageEncoder(const wchar_t* mime, CLSID* clsid);

// The picture as a new BMP file of a unique name in the per-user "imgtmp"
// folder, see-through pixels laid over white; the caller removes it. Empty
// when the picture does not decode or the file cannot be written.
std::wstring ConvertPictureToTemporaryBmp(const std::wstring& path);
