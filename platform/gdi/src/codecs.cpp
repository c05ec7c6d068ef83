// Picture codecs: the decoders in picture_decode read, stb_image_write
// writes PNG, libjpeg-turbo writes JPEG, BMP is written here.
#include "image_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <glog/logging.h>

// The third-party header is not held to our warning flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#include <turbojpeg.h>

namespace Gdiplus {

// Our own identifiers; callers only compare them with what the codec list
// hands out.
const GUID EncoderQuality = {0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};
const GUID FrameDimensionTime = {0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
const GUID FrameDimensionPage = {0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};
// The format ids differ from one another only in their first field (0xb96b3cab for BMP, 0xb96b3caf
// for PNG), so a comparison that left out that field would take one format for another.
const GUID ImageFormatBMP = {0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatPNG = {0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatJPEG = {0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
const GUID ImageFormatGIF = {0xb96b3cb0, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

namespace {

// The codec ids differ only in the last byte. Encoder and decoder of one format share an id,
// because Decoders copies its records from Encoders. The GIF id stands in the decoder list alone,
// so EncoderFormat does not find it.
const CLSID kBmpCodec = {0x8a1f3e01, 0x51c4, 0x4b0e, {0x9a, 0x11, 0x6b, 0x65, 0x73, 0x74, 0x72, 0x01}};
const CLSID kJpegCodec = {0x8a1f3e01, 0x51c4, 0x4b0e, {0x9a, 0x11, 0x6b, 0x65, 0x73, 0x74, 0x72, 0x02}};
const CLSID kGifCodec = {0x8a1f3e01, 0x51c4, 0x4b0e, {0x9a, 0x11, 0x6b, 0x65, 0x73, 0x74, 0x72, 0x03}};
const CLSID kPngCodec = {0x8a1f3e01, 0x51c4, 0x4b0e, {0x9a, 0x11, 0x6b, 0x65, 0x73, 0x74, 0x72, 0x04}};

// Keeps the string pointers as given and copies no text, so callers must pass strings that live as
// long as the program, such as literals. The name serves as the format description too.
ImageCodecInfo MakeInfo(const CLSID& clsid, const GUID& format, const WCHAR* name,
                        const WCHAR* ext, const WCHAR* mime, DWORD flags) {
  ImageCodecInfo info{};
  info.Clsid = clsid;
  info.FormatID = format;
  info.CodecName = name;
  info.DllName = nullptr;
  info.FormatDescription = name;
  info.FilenameExtension = ext;
  info.MimeType = mime;
  info.Flags = flags;
  info.Version = 1;
  return info;
}

// Bits to be combined: a codec that reads and writes carries 0x10003, the read-only GIF codec
// 0x10002.
constexpr DWORD kEncoder = 1, kDecoder = 2, kBuiltin = 0x10000;

// Built on the first call and then kept, so references and string pointers taken from it stay
// valid. The order matters: Decoders picks these records by index.
const std::vector<ImageCodecInfo>& Encoders() {
  static const std::vector<ImageCodecInfo> list = {
      MakeInfo(kBmpCodec, ImageFormatBMP, L"Built-in BMP Codec", L"*.BMP;*.DIB;*.RLE", L"image/bmp",
               kEncoder | kDecoder | kBuiltin),
      MakeInfo(kJpegCodec, ImageFormatJPEG, L"Built-in JPEG Codec", L"*.JPG;*.JPEG;*.JPE;*.JFIF",
               L"image/jpeg", kEncoder | kDecoder | kBuiltin),
      MakeInfo(kPngCodec, ImageFormatPNG, L"Built-in PNG Codec", L"*.PNG", L"image/png",
               kEncoder | kDecoder | kBuiltin),
  };
  return list;
}

// Gives BMP, JPEG, GIF, PNG. Indices 0, 1 and 2 must stay BMP, JPEG and PNG in Encoders; a codec
// inserted there in the middle would shift what is picked here.
const std::vector<ImageCodecInfo>& Decoders() {
  static const std::vector<ImageCodecInfo> list = {
      Encoders()[0], Encoders()[1],
      MakeInfo(kGifCodec, ImageFormatGIF, L"Built-in GIF Codec", L"*.GIF", L"image/gif",
               kDecoder | kBuiltin),
      Encoders()[2]};
  return list;
}

// The count must match exactly, while the size may be larger than needed. Callers therefore ask
// the matching size function first and pass its two numbers back. Nothing is written to the buffer
// on a mismatch.
Status CopyList(const std::vector<ImageCodecInfo>& list, UINT count, UINT size, ImageCodecInfo* out) {
  if (!out || count != list.size() || size < list.size() * sizeof(ImageCodecInfo))
    return InvalidParameter;
  // The strings are static, so the caller's buffer only holds the records.
  std::memcpy(out, list.data(), list.size() * sizeof(ImageCodecInfo));
  return Ok;
}

}  // namespace

Status GetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  *count = UINT(Encoders().size());
  *size = UINT(Encoders().size() * sizeof(ImageCodecInfo));
  return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  return CopyList(Encoders(), count, size, encoders);
}

Status GetImageDecodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  *count = UINT(Decoders().size());
  *size = UINT(Decoders().size() * sizeof(ImageCodecInfo));
  return Ok;
}

Status GetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders) {
  return CopyList(Decoders(), count, size, decoders);
}

// Comparing raw bytes works because the fields (4 + 2 + 2 + 8 bytes) fill the 16 bytes without
// padding.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Which format an encoder id writes; false for ids we did not hand out.
bool EncoderFormat(const CLSID& clsid, GUID* format) {
  for (const ImageCodecInfo& info : Encoders())
    if (SameGuid(info.Clsid, clsid)) {
      *format = info.FormatID;
      return true;
    }
  // The caller's format is left untouched here, so it may be read only after a true result.
  return false;
}

}  // namespace Gdiplus

namespace gdi_internal {

using namespace Gdiplus;

namespace {

// Reorders each 0xAARRGGBB word into the bytes R, G, B, A: 0x80102030 becomes 10 20 30 80. Rows
// follow each other without padding, which is why the PNG writer is given a stride of width * 4.
std::vector<unsigned char> ToRgba(ImageData& img) {
  const picture::PixelBuffer& px = img.Pixels();
  std::vector<unsigned char> out(px.size() * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    uint32_t v = px[i];
    out[i * 4] = uint8_t(v >> 16);
    out[i * 4 + 1] = uint8_t(v >> 8);
    out[i * 4 + 2] = uint8_t(v);
    out[i * 4 + 3] = uint8_t(v >> 24);
  }
  return out;
}

// Appends the low bytes of a value, lowest first, whatever the byte order of the machine: 54 in 4
// bytes becomes 36 00 00 00.
void PutLe(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

// A BMP file in pieces, in file order: the headers, then runs of rows from
// the bottom up, each piece handed to `put` (false stops the writing). A
// photo's rows are tens of megabytes, so they never are in memory at once.
template <class Put>
bool WriteBmp(ImageData& img, Put put) {
  const picture::PixelBuffer& px = img.Pixels();
  // A photo's pixels are tens of megabytes: read once, not twice, when the
  // decoder already said they are opaque.
  bool opaque = true;
  // One pixel that is not fully opaque is enough to need the alpha byte, so the scan stops at the
  // first.
  if (!img.KnownOpaque())
    for (uint32_t v : px)
      if ((v >> 24) != 255) {
        opaque = false;
        break;
      }
  const int bpp = opaque ? 24 : 32;
  // BMP rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits; (120 + 31)
  // / 32 = 3 in whole words would fall short of nothing here only at 96, so the sum 151 / 32 = 4
  // words gives 16 bytes, 15 of them pixels.
  const size_t stride = ((size_t(img.width) * bpp + 31) / 32) * 4;
  const uint32_t image_size = uint32_t(stride * size_t(img.height));
  std::vector<uint8_t> head;
  // 14 bytes of file header and 40 of info header; the same 54 is written below as the offset of
  // the pixels.
  head.reserve(54);
  head.push_back('B');
  head.push_back('M');
  PutLe(&head, 54 + image_size, 4);
  PutLe(&head, 0, 4);
  PutLe(&head, 54, 4);
  PutLe(&head, 40, 4);
  PutLe(&head, uint32_t(img.width), 4);
  PutLe(&head, uint32_t(img.height), 4);  // bottom-up, as BMP readers expect
  PutLe(&head, 1, 2);
  PutLe(&head, uint32_t(bpp), 2);
  PutLe(&head, 0, 4);
  PutLe(&head, image_size, 4);
  // The header wants pixels per metre: 96 dpi / 0.0254 + 0.5 is 3780.03, stored as 3780.
  PutLe(&head, uint32_t(int(img.dpi_x / 0.0254 + 0.5)), 4);
  PutLe(&head, uint32_t(int(img.dpi_y / 0.0254 + 0.5)), 4);
  PutLe(&head, 0, 4);
  PutLe(&head, 0, 4);
  // The headers go out whole and first; EncodeBmp reads the file size from this piece.
  if (!put(head.data(), head.size())) return false;
  constexpr size_t kPiece = size_t(256) << 10;
  // A stride of 5760 bytes gives 45 rows a piece; a row longer than 256 KiB still gets a piece of
  // its own. The stride is not zero because both public callers refuse widths below 1.
  const size_t rows_per_piece = std::max<size_t>(1, kPiece / stride);
  std::vector<uint8_t> piece(rows_per_piece * stride);
  const int bytes = bpp / 8;
  size_t filled = 0;
  for (int y = img.height - 1; y >= 0; --y) {
    uint8_t* row = piece.data() + filled * stride;
    // Zeroes the padding after the pixels, 0 to 3 bytes at 24 bits and none at 32.
    std::memset(row + size_t(img.width) * bytes, 0, stride - size_t(img.width) * bytes);
    const uint32_t* in = px.data() + size_t(y) * img.width;
    for (int x = 0; x < img.width; ++x, row += bytes) {
      const uint32_t v = in[x];
      row[0] = uint8_t(v);
      row[1] = uint8_t(v >> 8);
      row[2] = uint8_t(v >> 16);
      if (bytes == 4) row[3] = uint8_t(v >> 24);
    }
    // The top row comes last and flushes whatever is there: 10 rows at 4 a piece go out as 4, 4
    // and 2.
    if (++filled == rows_per_piece || y == 0) {
      if (!put(piece.data(), filled * stride)) return false;
      filled = 0;
    }
  }
  return true;
}

// The vector has to start empty, since that is how the callback recognises the header piece.
void EncodeBmp(ImageData& img, std::vector<uint8_t>* out) {
  out->clear();
  WriteBmp(img, [out](const uint8_t* p, size_t n) {
    if (out->empty()) {
      // The headers tell the file's size.
      uint32_t size;
      // Copied byte by byte because p + 2 need not be aligned for a 32-bit read.
      std::memcpy(&size, p + 2, 4);
      out->reserve(size);
    }
    out->insert(out->end(), p, p + n);
    return true;
  });
}

// Callback for stb_image_write; the context is the output vector. It appends, so data arriving in
// several chunks would stay in order.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* p = static_cast<uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

bool EncodeJpeg(ImageData& img, int quality, std::vector<uint8_t>* out) {
  // Straight ARGB words are B, G, R, A bytes in memory.
  const auto* bgrx = reinterpret_cast<const unsigned char*>(img.Pixels().data());
  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  // A null buffer makes libjpeg-turbo allocate the output itself, so it must go back through
  // tjFree, after the bytes are copied out and also when compression fails.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, bgrx, img.width, img.width * 4, img.height, TJPF_BGRX, &jpeg,
                       &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  if (rc == 0) out->assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return rc == 0;
}

}  // namespace

std::unique_ptr<ImageData> DecodeImage(const uint8_t* bytes, size_t size, Status* status) {
  picture::Picture pic;
  std::string why;
  picture::Limits limits;
  limits.max_side = kMaxImageSide;
  const bool empty = !bytes || size == 0;
  if (empty || !picture::Decode(bytes, size, limits, &pic, &why)) {
    LOG(WARNING) << "picture refused (" << size << " bytes): " << (empty ? "empty" : why);
    *status = UnknownImageFormat;
    return nullptr;
  }
  // Both values are read before the picture is moved into the ImageData, after which pic must not
  // be relied on.
  const picture::Format format = pic.format;
  const bool alpha = pic.alpha;
  auto img = std::make_unique<ImageData>(std::move(pic));
  switch (format) {
    case picture::Format::kPng:
      img->format = ImageFormatPNG;
      break;
    case picture::Format::kJpeg:
      img->format = ImageFormatJPEG;
      break;
    case picture::Format::kGif:
      img->format = ImageFormatGIF;
      break;
    // A picture of unknown format is labelled BMP, so a decoded image carries a format that
    // EncodeImage accepts, except for GIF, which has no encoder.
    case picture::Format::kBmp:
    case picture::Format::kUnknown:
      img->format = ImageFormatBMP;
      break;
  }
  img->pixel_format = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  *status = Ok;
  return img;
}

// Empties the output before encoding, so earlier content does not survive a failure. Images
// without area are refused first, since the BMP writer divides by the row size.
Status EncodeImage(ImageData& img, const GUID& format, int quality, std::vector<uint8_t>* out) {
  if (img.width <= 0 || img.height <= 0) return InvalidParameter;
  out->clear();
  if (SameGuid(format, ImageFormatBMP)) {
    EncodeBmp(img, out);
    return Ok;
  }
  if (SameGuid(format, ImageFormatPNG)) {
    std::vector<unsigned char> rgba = ToRgba(img);
    if (!stbi_write_png_to_func(AppendBytes, out, img.width, img.height, 4, rgba.data(), img.width * 4))
      return GenericError;
    return Ok;
  }
  if (SameGuid(format, ImageFormatJPEG)) {
    return EncodeJpeg(img, std::clamp(quality, 0, 100), out) ? Ok : GenericError;
  }
  return UnknownImageFormat;
}

// Other formats than BMP are encoded before the file is opened, so a failed encoding leaves an
// existing file as it was. BMP goes to the file piece by piece instead, and a write error can
// leave a partial file.
Status SaveImageFile(ImageData& img, const GUID& format, int quality, const std::string& path) {
  if (img.width <= 0 || img.height <= 0) return InvalidParameter;
  const bool bmp = SameGuid(format, ImageFormatBMP);
  std::vector<uint8_t> bytes;
  if (!bmp) {
    const Status s = EncodeImage(img, format, quality, &bytes);
    if (s != Ok) return s;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Win32Error;
  bool ok = bmp ? WriteBmp(img, [f](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, f) == n; })
                : std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first in the expression so that it also happens after a failed write. Buffered
  // data may reach the disk only now, so its result counts too.
  ok = std::fclose(f) == 0 && ok;
  return ok ? Ok : Win32Error;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, Status* status) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *status = FileNotFound;
    return false;
  }
  out->clear();
  // The length is only a hint for reserving memory; if seeking fails, the loop below still reads
  // the file and enforces the limit.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long length = std::ftell(f);
    if (length > 0 && length <= (long(512) << 20)) out->reserve(size_t(length));
    std::rewind(f);
  }
  uint8_t buf[65536];
  size_t n;
  // Pictures past 512 MiB are not something a lesson shows.
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
    out->insert(out->end(), buf, buf + n);
    // Exactly 512 MiB passes. The check follows the insert, so the vector may exceed the limit by
    // up to one 64 KiB buffer before reading stops.
    if (out->size() > (size_t(512) << 20)) {
      std::fclose(f);
      *status = OutOfMemory;
      return false;
    }
  }
  // A short read means either end of file or an error, and the stream must be asked before it is
  // closed. An empty file succeeds with no bytes; DecodeImage then refuses it.
  bool ok = !std::ferror(f);
  std::fclose(f);
  *status = ok ? Ok : Win32Error;
  return ok;
}

}  // namespace gdi_internal
