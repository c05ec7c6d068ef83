// tvrpdf: the PDF and JPEG helper. Bitmaps are 32-bit, top-down, 4 bytes a
// pixel in memory order B, G, R, X, rows without padding.
//
// A document lays its pages out at 144 pixels per inch, so a 1600 x 1160
// bitmap becomes an 800 x 580 pt page. Each page's picture is embedded as
// JPEG (quality 90), which keeps a long notes file small enough to upload.
#pragma once

#include <cstdint>

extern "C" {
typedef struct tvrpdf_doc tvrpdf_doc;

// A new, empty document whose pages default to width x height pixels.
// Null when the PDF writer cannot be set up.
tvrpdf_doc* tvrpdf_create_doc(int width, int height);
// Appends one page made from the bitmap. 1 when the page was added, 0 for a
// null document, a bad size or no pixels (nothing is added then).
int tvrpdf_add_bmp_page(tvrpdf_doc* doc, int width, int height, const void* bits);
// Writes the PDF to `path` (UTF-8) and releases the document in every case.
// 1 when the file was written; on failure no partial file is left.
int tvrpdf_save_and_clean_doc(tvrpdf_doc* doc, const char* path);

// Saves the bitmap as a JPEG file (quality 90). 1 on success, 0 otherwise.
int tvrsave_bmpbits_to_jpg(int width, int height, const void* bits, const char* path);
}
