// The picture coder's encoders by MIME type, and the ways the picture
// viewers read a picture of a kind other than BMP: as a temporary BMP file,
// or straight into a packed DIB.
#pragma once

#include <windows.h>

#include <string>

// The encoder whose MIME type is `mime` ("image/png"); false when none is.
bool FindImageEncoder(const wchar_t* mime, CLSID* clsid);

// The picture as a new BMP file of a unique name in the per-user "imgtmp"
// folder, see-through pixels laid over white; the caller removes it. Empty
// when the picture does not decode or the file cannot be written.
std::wstring ConvertPictureToTemporaryBmp(const std::wstring& path);

// The picture as a packed 24-bit DIB (40-byte header, rows bottom-up) in
// movable memory, see-through pixels laid over white: what the temporary
// BMP above holds, without writing a photo's tens of megabytes to disk and
// reading them back. Null when the picture does not decode.
HGLOBAL ReadPictureAsDib(const std::wstring& path);
