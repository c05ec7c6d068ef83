/*
 * Turns raw 32-bit bitmaps into JPEG files, or into a PDF that carries one JPEG per page, with
 * libjpeg-turbo and cairo. A document pairs a cairo PDF surface with the string that receives its
 * output. Adding a page encodes the bitmap, attaches the bytes to an image surface and paints
 * that. Saving finishes the surface, writes the string out and frees the document, so its pointer
 * is dead afterwards. The plain JPEG export shares the encoder and the file writer.
 */
#include "tvrpdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#define TVRPDF_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int kJpegQuality = 90;
// Pixels per inch of a page, against the 72 points of an inch.
constexpr double kPixelsPerInch = 144.0;
constexpr double kPointsPerPixel = 72.0 / kPixelsPerInch;
// Keeps width * height * 4 within an int, as the JPEG encoder counts in ints.
constexpr int kMaxSide = 16384;

// At the limit, 16384 * 16384 * 4 is 1073741824, which still fits a 32-bit int.
bool SizeIsUsable(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// JPEG bytes owned by tjFree, or empty.
struct Jpeg {
  // Null means that encoding failed; callers test this and not the size.
  unsigned char* data = nullptr;
  unsigned long size = 0;
};

Jpeg EncodeJpeg(int width, int height, const void* bits) {
  Jpeg out;
  tjhandle encoder = tjInitCompress();
  if (!encoder) return out;
  // Starting from a null data pointer makes the library allocate the buffer, which is why tjFree
  // must release it. The fourth byte of each pixel is ignored.
  if (tjCompress2(encoder, static_cast<const unsigned char*>(bits), width, width * 4, height, TJPF_BGRX,
                  &out.data, &out.size, TJSAMP_420, kJpegQuality, TJFLAG_ACCURATEDCT) != 0) {
    tjFree(out.data);
    out = Jpeg();
  }
  tjDestroy(encoder);
  return out;
}

void FreeJpeg(void* data) { tjFree(static_cast<unsigned char*>(data)); }

// Cairo hands over the PDF in pieces, in order; closure is the document's pdf string.
cairo_status_t AppendToBuffer(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool WriteWholeFile(const char* path, const void* data, size_t size) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  // fclose stands first so that it runs even after a short write. Its result counts because
  // buffered bytes may only fail to reach the disk here.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) unlink(path);
  return ok;
}

}  // namespace

// The PDF is written into memory as pages come, and to the file at the save,
// so a document that is never saved leaves nothing on disk.
struct tvrpdf_doc {
  // Cairo keeps this member's address as its closure, so the document must stay where it was
  // allocated for as long as the surface can write.
  std::string pdf;
  cairo_surface_t* surface = nullptr;
  int pages = 0;
};

extern "C" {

TVRPDF_EXPORT tvrpdf_doc* tvrpdf_create_doc(int width, int height) {
  if (!SizeIsUsable(width, height)) return nullptr;
  auto* doc = new tvrpdf_doc;
  doc->surface = cairo_pdf_surface_create_for_stream(AppendToBuffer, &doc->pdf, width * kPointsPerPixel,
                                                     height * kPointsPerPixel);
  // Cairo reports a failed creation through the status of a non-null surface, which still has to
  // be destroyed.
  if (cairo_surface_status(doc->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(doc->surface);
    delete doc;
    return nullptr;
  }
  return doc;
}

TVRPDF_EXPORT int tvrpdf_add_bmp_page(tvrpdf_doc* doc, int width, int height, const void* bits) {
  if (!doc || !bits || !SizeIsUsable(width, height)) return 0;
  // Encoding comes before any use of the surface, so a failure here leaves the document as it was.
  Jpeg jpeg = EncodeJpeg(width, height, bits);
  if (!jpeg.data) return 0;

  // The pixels stay beside the JPEG in case the writer ever needs them; the
  // page itself carries the JPEG bytes.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    tjFree(jpeg.data);
    return 0;
  }
  cairo_surface_flush(image);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* dest = cairo_image_surface_get_data(image);
  const auto* src = static_cast<const unsigned char*>(bits);
  // Cairo picks its own stride, so rows are copied one at a time. On a little-endian machine RGB24
  // lies in memory as B, G, R, X, the layout of the input.
  for (int y = 0; y < height; ++y) {
    std::memcpy(dest + static_cast<size_t>(y) * stride, src + static_cast<size_t>(y) * width * 4,
                static_cast<size_t>(width) * 4);
  }
  cairo_surface_mark_dirty(image);
  // On success cairo owns the bytes and calls FreeJpeg when it drops them; on failure they are
  // still ours to free.
  if (cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, jpeg.data, jpeg.size, FreeJpeg, jpeg.data) !=
      CAIRO_STATUS_SUCCESS) {
    tjFree(jpeg.data);
    cairo_surface_destroy(image);
    return 0;
  }

  // The size applies to the current page and must be set before anything is drawn on it. This is
  // how pages of one document can differ.
  cairo_pdf_surface_set_size(doc->surface, width * kPointsPerPixel, height * kPointsPerPixel);
  cairo_t* cr = cairo_create(doc->surface);
  // One image pixel now covers 0.5 points, so a 1600 pixel wide picture exactly fills an 800 point
  // page.
  cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  // Errors stick to a cairo context, so one check covers the calls above; it has to come before
  // the context is destroyed.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  if (ok) ++doc->pages;
  return ok ? 1 : 0;
}

TVRPDF_EXPORT int tvrpdf_save_and_clean_doc(tvrpdf_doc* doc, const char* path) {
  if (!doc) return 0;
  // Finishing sends the rest of the PDF through AppendToBuffer; until then the string is
  // incomplete.
  cairo_surface_finish(doc->surface);
  const bool finished = cairo_surface_status(doc->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(doc->surface);
  bool ok = false;
  // A null or empty path writes nothing, but the document is released all the same.
  if (finished && path && *path) ok = WriteWholeFile(path, doc->pdf.data(), doc->pdf.size());
  delete doc;
  return ok ? 1 : 0;
}

TVRPDF_EXPORT int tvrsave_bmpbits_to_jpg(int width, int height, const void* bits, const char* path) {
  if (!bits || !path || !*path || !SizeIsUsable(width, height)) return 0;
  Jpeg jpeg = EncodeJpeg(width, height, bits);
  if (!jpeg.data) return 0;
  const bool ok = WriteWholeFile(path, jpeg.data, jpeg.size);
  tjFree(jpeg.data);
  return ok ? 1 : 0;
}

}  // extern "C"
