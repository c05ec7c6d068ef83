// Movable memory blocks and the clipboard.
//
// The clipboard holds blocks by format, one owner at a time, opened by one
// thread at a time. CF_TEXT (UTF-8 here, the system code page) and
// CF_UNICODETEXT are each made from the other when only one was put.
// Under the X11 backend the clipboard is also the X CLIPBOARD selection:
// what the program puts is offered to other programs (UTF8_STRING and
// STRING for text, image/png for CF_DIB), and what another program offers
// is read when the program asks for it (text as CF_UNICODETEXT and CF_TEXT,
// image/png as a 32-bit CF_DIB).
#pragma once

#include <win32/types.h>

#include <cstdint>
#include <vector>

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

typedef WORD CLIPFORMAT;

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15

// Fails while another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open; the opener becomes its owner.
BOOL EmptyClipboard();
// Needs the clipboard open. The clipboard takes the block (a GlobalAlloc
// block) and frees it when the format is replaced or emptied; null on
// failure, when the caller still owns it.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// Needs the clipboard open. The block stays the clipboard's; null when the
// format is not there.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();

// Layer extension: the PNG of a 24- or 32-bit uncompressed CF_DIB block's
// bytes; false for anything else.
bool win32_DibToPng(const void* dib, size_t size, std::vector<uint8_t>* png);
