// The GDI+ subset: Graphics over a DC or an image, pens with caps and
// dashes, solid brushes, paths, fonts and strings, images and bitmaps with
// their codecs (BMP, PNG, JPEG, GIF frames).
#pragma once

#include <gdi/gdi.h>
#include <gdi/stream.h>

#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {

// Single precision: the INT overloads below widen through REAL(...), which is exact up to 16777216
// in magnitude; larger coordinates may be rounded.
typedef float REAL;
// Packed as 0xAARRGGBB, alpha in the top byte. COLORREF is a DWORD too but keeps red in the low
// byte, so the compiler will not catch one passed for the other.
typedef DWORD ARGB;
typedef DWORD PROPID;
typedef INT PixelFormat;

// Results come back as values rather than exceptions. Ok is zero, so a Status used directly as a
// condition is true on failure.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// ---------------------------------------------------------------------------
// Start-up

struct GdiplusStartupInput {
  // The member initialisers make a default-constructed input ready to pass: version 1, no debug
  // callback, and neither suppression asked for.
  UINT32 GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
// The token is an out parameter here and is passed by value to GdiplusShutdown, so the caller has
// to keep it for as long as the library is in use.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// ---------------------------------------------------------------------------
// Values

enum Unit { UnitWorld, UnitDisplay, UnitPixel, UnitPoint, UnitInch, UnitDocument, UnitMillimeter };
enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  // Same value as SmoothingModeAntiAlias, so a switch cannot have a case for both and a getter
  // cannot tell which name was set.
  SmoothingModeAntiAlias8x4 = SmoothingModeAntiAlias,
  SmoothingModeAntiAlias8x8 = 5,
};
enum PixelOffsetMode {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum TextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};
enum CompositingMode { CompositingModeSourceOver, CompositingModeSourceCopy };
enum CompositingQuality {
  CompositingQualityDefault,
  CompositingQualityHighSpeed,
  CompositingQualityHighQuality,
  CompositingQualityGammaCorrected,
  CompositingQualityAssumeLinear,
};
// The anchor caps set the 0x10 bit, which separates them from the plain caps 0 to 3. LineCapCustom
// stands apart at 0xff and means that the shape comes from a CustomLineCap object.
enum LineCap {
  LineCapFlat = 0,
  LineCapSquare = 1,
  LineCapRound = 2,
  LineCapTriangle = 3,
  LineCapNoAnchor = 0x10,
  LineCapSquareAnchor = 0x11,
  LineCapRoundAnchor = 0x12,
  LineCapDiamondAnchor = 0x13,
  LineCapArrowAnchor = 0x14,
  LineCapCustom = 0xff,
};
// The value 1 is skipped so that the numbers agree with LineCap, where 0 is flat, 2 round and 3
// triangle; there is no square dash cap.
enum DashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum DashStyle {
  DashStyleSolid,
  DashStyleDash,
  DashStyleDot,
  DashStyleDashDot,
  DashStyleDashDotDot,
  DashStyleCustom,
};
enum FillMode { FillModeAlternate, FillModeWinding };
enum CombineMode {
  CombineModeReplace,
  CombineModeIntersect,
  CombineModeUnion,
  CombineModeXor,
  CombineModeExclude,
  CombineModeComplement,
};
// Says on which side a new transform joins the existing one. Prepend applies the new one to a
// point first, append applies it last. With a scale by 2 in place and a translation by 10 added, x
// = 1 becomes (1 + 10) * 2 = 22 when prepended and 1 * 2 + 10 = 12 when appended.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
// These are bits to be ORed: bold with underline is 1 | 4 = 5, which has no enumerator of its own.
// That is why Font takes and stores the style as INT. BoldItalic is just 1 | 2.
enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5,
};
// Independent bits, passed around as INT because a combination such as NoWrap with NoClip, 0x5000,
// is not an enumerator.
enum StringFormatFlags {
  StringFormatFlagsDirectionRightToLeft = 0x0001,
  StringFormatFlagsDirectionVertical = 0x0002,
  StringFormatFlagsNoFitBlackBox = 0x0004,
  StringFormatFlagsDisplayFormatControl = 0x0020,
  StringFormatFlagsNoFontFallback = 0x0400,
  StringFormatFlagsMeasureTrailingSpaces = 0x0800,
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsLineLimit = 0x2000,
  StringFormatFlagsNoClip = 0x4000,
};
// Four turns and two flips in X give eight distinct results; the remaining names are aliases. The
// low two bits count quarter turns and the value 4 adds the X flip, so Rotate270FlipX is 3 | 4 =
// 7. A half turn mirrors both axes, which is why Rotate180FlipY leaves just an X flip and equals
// RotateNoneFlipX.
enum RotateFlipType {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
  RotateNoneFlipY = Rotate180FlipX,
  Rotate90FlipY = Rotate270FlipX,
  Rotate180FlipY = RotateNoneFlipX,
  Rotate270FlipY = Rotate90FlipX,
  RotateNoneFlipXY = Rotate180FlipNone,
  Rotate90FlipXY = Rotate270FlipNone,
  Rotate180FlipXY = RotateNoneFlipNone,
  Rotate270FlipXY = Rotate90FlipNone,
};
enum ImageType { ImageTypeUnknown, ImageTypeBitmap, ImageTypeMetafile };
// Bits for the flags argument of Bitmap::LockBits, which is a UINT so that they can be combined;
// read and write together is 3.
enum ImageLockMode {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
  ImageLockModeUserInputBuf = 4,
};

// A pixel format packs an index in its low byte, the bits per pixel in the next byte and these
// flags above them. The depth can therefore be had with (format >> 8) & 0xff.
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatCanonical 0x00200000
// Undefined and DontCare are both zero, so code that receives 0 cannot tell them apart.
#define PixelFormatUndefined 0
#define PixelFormatDontCare 0
// Works out to 8 | 0x1800 | 0x20000 = 0x21808; shifting right by 8 and masking with 0xff gives
// back 24.
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
// Straight alpha: the colour channels are stored unscaled. The PARGB format below adds
// PixelFormatPAlpha, meaning that they are already multiplied by alpha, so pixels cannot be copied
// between the two without conversion unless alpha is 0xff or the pixel is all zero.
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)
#define PixelFormat32bppPARGB (11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI)

// Values for PropertyItem::type, which tells how to read the untyped value pointer: as BYTE,
// 16-bit or 32-bit elements.
#define PropertyTagTypeByte 1
#define PropertyTagTypeShort 3
#define PropertyTagTypeLong 4
#define PropertyTagFrameDelay 0x5100
#define PropertyTagLoopCount 0x5101

// Goes into EncoderParameter::Type and says that Value points at 32-bit integers, such as the
// ULONG that carries a JPEG quality.
#define EncoderParameterValueTypeLong 4

class Color {
 public:
  // Unscoped with ARGB as its base type, so Color::Red converts to an ARGB and from there, through
  // the converting constructor, to a Color wherever one is expected.
  enum : ARGB {
    Black = 0xFF000000u,
    White = 0xFFFFFFFFu,
    Red = 0xFFFF0000u,
    // Half intensity, 0x80, as in the web colour of that name; full green has to be built as
    // Color(0, 255, 0).
    Green = 0xFF008000u,
    Blue = 0xFF0000FFu,
    // Alpha is zero but the colour channels are white, so dropping the alpha, as ToCOLORREF does,
    // turns this into white rather than black.
    Transparent = 0x00FFFFFFu,
  };
  Color() : argb_(Black) {}
  // Not explicit, so a plain number is taken as a colour. A COLORREF gets through as well and is
  // misread: RGB(255, 0, 0) is 0x000000FF, which as ARGB is blue with zero alpha. SetFromCOLORREF
  // does the conversion properly.
  Color(ARGB argb) : argb_(argb) {}
  Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
  // The cast to BYTE drops the channels above the wanted one. For 0x80FF4020, shifting by 16
  // leaves 0x80FF and the cast keeps 0xFF as red.
  BYTE GetA() const { return BYTE(argb_ >> 24); }
  BYTE GetR() const { return BYTE(argb_ >> 16); }
  BYTE GetG() const { return BYTE(argb_ >> 8); }
  BYTE GetB() const { return BYTE(argb_); }
  BYTE GetAlpha() const { return GetA(); }
  BYTE GetRed() const { return GetR(); }
  BYTE GetGreen() const { return GetG(); }
  BYTE GetBlue() const { return GetB(); }
  ARGB GetValue() const { return argb_; }
  void SetValue(ARGB argb) { argb_ = argb; }
  // A COLORREF has no alpha, so the result is made opaque, and red and blue change places in the
  // packed value: RGB(255, 128, 0), stored as 0x000080FF, becomes 0xFFFF8000.
  void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
  // Alpha is discarded without blending, so a round trip through COLORREF returns an opaque
  // colour.
  COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    // Each byte is widened to ARGB before the shift. Otherwise it would be promoted to a signed
    // int, and 255 << 24 does not fit in one.
    return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
  }

 private:
  ARGB argb_;
};

struct PointF {
  REAL X = 0, Y = 0;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Point {
  INT X = 0, Y = 0;
  Point() = default;
  Point(INT x, INT y) : X(x), Y(y) {}
};
struct SizeF {
  REAL Width = 0, Height = 0;
  SizeF() = default;
  SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};
struct Size {
  INT Width = 0, Height = 0;
  Size() = default;
  Size(INT w, INT h) : Width(w), Height(h) {}
};
// Stored as origin and extent, not as two corners. Code that has left, top, right and bottom must
// subtract before filling this in.
struct RectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
  RectF() = default;
  RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
  REAL GetLeft() const { return X; }
  REAL GetTop() const { return Y; }
  REAL GetRight() const { return X + Width; }
  REAL GetBottom() const { return Y + Height; }
  // A negative extent counts as empty; nothing here swaps the edges to normalise it.
  BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
  // The left and top edges belong to the rectangle, the right and bottom ones do not, so two
  // rectangles that share an edge do not both claim a point on it. With a zero or negative extent
  // no point passes.
  BOOL Contains(REAL x, REAL y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};
struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
  INT GetLeft() const { return X; }
  INT GetTop() const { return Y; }
  // One past the last column: X = 10 with Width = 5 gives 15, while the columns covered are 10 to
  // 14. The sum has to fit in an INT.
  INT GetRight() const { return X + Width; }
  INT GetBottom() const { return Y + Height; }
  BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
  BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};

// ---------------------------------------------------------------------------
// Codecs

struct ImageCodecInfo {
  // Identifies the codec and is what Image::Save takes as its encoder. FormatID names the file
  // format instead and compares with the ImageFormat GUIDs, so the two are not interchangeable.
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

// Value is untyped: NumberOfValues and Type together say how much memory it points at and how to
// read it. The struct has no destructor, so whoever allocates that memory also frees it.
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  VOID* Value;
};
struct EncoderParameters {
  UINT Count;
  // Declared with one element but used as a trailing array of Count entries. One parameter fits a
  // plain local variable; for more, the caller allocates sizeof(EncoderParameters) + (Count - 1) *
  // sizeof(EncoderParameter) bytes.
  EncoderParameter Parameter[1];
};

struct PropertyItem {
  PROPID id;
  // Counted in bytes, not in elements: three values of type PropertyTagTypeLong give a length of
  // 12.
  ULONG length;
  WORD type;
  VOID* value;
};

struct BitmapData {
  UINT Width;
  UINT Height;
  // Bytes from one row to the next, which may exceed the width times the pixel size because of
  // padding. It is signed, as a bottom-up bitmap has a negative stride; row y starts at the byte
  // address Scan0 + y * Stride in both cases.
  INT Stride;
  // Spelled INT because the member's own name hides the typedef inside this struct.
  INT PixelFormat;  // a PixelFormat value
  VOID* Scan0;
  UINT_PTR Reserved;
};

extern const GUID EncoderQuality;
extern const GUID FrameDimensionTime;
extern const GUID FrameDimensionPage;
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatPNG;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatGIF;

// First half of a two-step query: it reports the number of codecs and the bytes they need. The
// caller allocates size bytes and passes both numbers on to GetImageEncoders. The decoder pair
// works in the same way.
Status GetImageEncodersSize(UINT* count, UINT* size);
Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);
Status GetImageDecodersSize(UINT* count, UINT* size);
Status GetImageDecoders(UINT count, UINT size, ImageCodecInfo* decoders);

// ---------------------------------------------------------------------------
// Drawing objects

class Brush {
 public:
  // Virtual because Clone hands out a Brush pointer to a derived object, and the caller deletes it
  // through that pointer.
  virtual ~Brush() = default;
  virtual Brush* Clone() const = 0;
  Status GetLastStatus() const { return Ok; }
  // Premultiplied source colour for one fill; the layer's own use.
  virtual ARGB FillColor() const = 0;
};

// Holds its colour by value, so a clone is independent and a later SetColor on the original does
// not reach it.
class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) : color_(color) {}
  Brush* Clone() const override { return new SolidBrush(color_); }
  Status GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = color_;
    return Ok;
  }
  Status SetColor(const Color& color) {
    color_ = color;
    return Ok;
  }
  ARGB FillColor() const override { return color_.GetValue(); }

 private:
  Color color_;
};

class CustomLineCap {
 public:
  virtual ~CustomLineCap() = default;
  // Copies just the base part. A derived cap has to override this, or a clone taken through a base
  // pointer would lose its own type and overrides.
  virtual CustomLineCap* Clone() const { return new CustomLineCap(*this); }
  Status GetLastStatus() const { return Ok; }
  // Arrow geometry in pen widths; zero for a cap that draws nothing.
  REAL arrow_height() const { return height_; }
  REAL arrow_width() const { return width_; }
  bool arrow_filled() const { return filled_; }

 protected:
  // Protected, so client code cannot create a blank cap directly; it starts from a derived class,
  // which fills in the geometry below. Zero height and width mean that there is nothing to draw.
  CustomLineCap() = default;
  REAL height_ = 0;
  REAL width_ = 0;
  bool filled_ = true;
};

// Adds no fields of its own. It writes the geometry kept in the base class, so drawing code can
// read an arrow through a CustomLineCap pointer without a cast.
class AdjustableArrowCap : public CustomLineCap {
 public:
  AdjustableArrowCap(REAL height, REAL width, BOOL isFilled = TRUE) {
    height_ = height;
    width_ = width;
    // Comparing with FALSE takes each non-zero BOOL as true, not just the value 1.
    filled_ = isFilled != FALSE;
  }
  // The return type stays CustomLineCap, so a caller that wants SetHeight or SetWidth on the clone
  // has to cast it back.
  CustomLineCap* Clone() const override { return new AdjustableArrowCap(*this); }
  Status SetHeight(REAL h) {
    height_ = h;
    return Ok;
  }
  Status SetWidth(REAL w) {
    width_ = w;
    return Ok;
  }
  Status SetFillState(BOOL f) {
    filled_ = f != FALSE;
    return Ok;
  }
  REAL GetHeight() const { return height_; }
  REAL GetWidth() const { return width_; }
  BOOL IsFilled() const { return filled_; }
};

// A bundle of stroke settings that Graphics reads when it draws. The inline setters store what
// they are given without a range check and return Ok, so their status says nothing about whether
// the value makes sense.
class Pen {
 public:
  Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
  // Reads the brush's colour once and keeps no link to it, so changing or deleting the brush
  // afterwards does not affect the pen. A null brush gives opaque black, the default Color.
  Pen(const Brush* brush, REAL width = 1.0f)
      : color_(brush ? Color(brush->FillColor()) : Color()), width_(width) {}
  // Copying has to be written by hand because the custom caps sit in unique_ptr members, which
  // cannot be copied member by member. A field added to the class must be added there and in the
  // assignment as well, or Clone will lose it.
  Pen(const Pen& other);
  Pen& operator=(const Pen& other);
  ~Pen();
  Pen* Clone() const { return new Pen(*this); }
  Status SetColor(const Color& c) {
    color_ = c;
    return Ok;
  }
  Status GetColor(Color* c) const {
    if (!c) return InvalidParameter;
    *c = color_;
    return Ok;
  }
  Status SetWidth(REAL w) {
    width_ = w;
    return Ok;
  }
  REAL GetWidth() const { return width_; }
  Status SetLineJoin(LineJoin j) {
    join_ = j;
    return Ok;
  }
  LineJoin GetLineJoin() const { return join_; }
  Status SetStartCap(LineCap c) {
    start_cap_ = c;
    return Ok;
  }
  Status SetEndCap(LineCap c) {
    end_cap_ = c;
    return Ok;
  }
  Status SetDashCap(DashCap c) {
    dash_cap_ = c;
    return Ok;
  }
  Status SetLineCap(LineCap start, LineCap end, DashCap dash) {
    start_cap_ = start;
    end_cap_ = end;
    dash_cap_ = dash;
    return Ok;
  }
  LineCap GetStartCap() const { return start_cap_; }
  LineCap GetEndCap() const { return end_cap_; }
  Status SetDashStyle(DashStyle s);
  DashStyle GetDashStyle() const { return dash_style_; }
  // In units of the pen width, as dash and gap lengths alternately.
  Status SetDashPattern(const REAL* pattern, INT count);
  Status SetDashOffset(REAL offset) {
    dash_offset_ = offset;
    return Ok;
  }
  Status SetCustomStartCap(const CustomLineCap* cap);
  Status SetCustomEndCap(const CustomLineCap* cap);
  Status SetMiterLimit(REAL limit) {
    miter_limit_ = limit;
    return Ok;
  }
  Status GetLastStatus() const { return Ok; }

  // Read by the layer's Graphics.
  const std::vector<REAL>& dash_pattern() const { return dash_; }
  REAL dash_offset() const { return dash_offset_; }
  DashCap dash_cap() const { return dash_cap_; }
  // Null when the pen holds no custom start cap. The pen keeps ownership, so the pointer must not
  // be deleted or kept beyond the pen's life.
  const CustomLineCap* custom_start_cap() const { return custom_start_.get(); }
  const CustomLineCap* custom_end_cap() const { return custom_end_.get(); }
  REAL miter_limit() const { return miter_limit_; }

 private:
  Color color_;
  REAL width_;
  LineJoin join_ = LineJoinMiter;
  LineCap start_cap_ = LineCapFlat;
  LineCap end_cap_ = LineCapFlat;
  DashCap dash_cap_ = DashCapFlat;
  DashStyle dash_style_ = DashStyleSolid;
  std::vector<REAL> dash_;
  REAL dash_offset_ = 0;
  // Limits how far a mitred corner may stick out, as a ratio to the line width; sharp angles would
  // otherwise give very long spikes.
  REAL miter_limit_ = 10;
  std::unique_ptr<CustomLineCap> custom_start_;
  std::unique_ptr<CustomLineCap> custom_end_;
};

// An affine transform kept as six numbers: a 2x2 part, then the translation. Points are row
// vectors, so x' = x * m11 + y * m21 + dx and y' = x * m12 + y * m22 + dy. Matrix(2, 0, 0, 2, 10,
// 5) takes (3, 4) to (16, 13).
class Matrix {
 public:
  Matrix() = default;
  Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
      : m_{m11, m12, m21, m22, dx, dy} {}
  // The order matters as soon as the matrix is not the identity, and the default is prepend: the
  // new step acts on points before what is already there. The same holds for Rotate, Scale and
  // Multiply.
  Status Translate(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status Rotate(REAL degrees, MatrixOrder order = MatrixOrderPrepend);
  Status Scale(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status Reset();
  // The caller provides room for six REALs, in the order of the six-argument constructor; the
  // parameter is a bare pointer, so the size is not checked by the compiler.
  Status GetElements(REAL* m) const;
  Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  // Overwrites the points in place. The default count lets a single point be passed by its
  // address.
  Status TransformPoints(PointF* points, INT count = 1) const;
  // A matrix with m11 * m22 - m12 * m21 equal to zero, such as a scale by 0, has no inverse, so
  // the status needs checking here.
  Status Invert();
  Status Multiply(const Matrix* other, MatrixOrder order = MatrixOrderPrepend);
  BOOL IsIdentity() const;
  Matrix* Clone() const { return new Matrix(*this); }
  Status GetLastStatus() const { return Ok; }

 private:
  // Starts as the identity, which leaves points unchanged.
  REAL m_[6] = {1, 0, 0, 1, 0, 0};
};

// Records a shape as a list of nodes that Graphics later walks to stroke or fill. The convenience
// overloads convert their arguments and end in the REAL or PointF forms. All members copy by
// value, so a clone shares nothing with its source.
class GraphicsPath {
 public:
  explicit GraphicsPath(FillMode fillMode = FillModeAlternate) : fill_mode_(fillMode) {}
  GraphicsPath* Clone() const { return new GraphicsPath(*this); }
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  // Arguments must be all INT or all REAL: a mix, or unsuffixed double literals, matches neither
  // overload better and does not compile.
  Status AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(REAL(x1), REAL(y1), REAL(x2), REAL(y2));
  }
  Status AddLine(const Point& a, const Point& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  Status AddLines(const PointF* points, INT count);
  Status AddLines(const Point* points, INT count);
  // A cubic curve from p1 to p4; p2 and p3 are control points that pull the curve and generally do
  // not lie on it.
  Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
  Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
    return AddBezier(PointF(x1, y1), PointF(x2, y2), PointF(x3, y3), PointF(x4, y4));
  }
  Status AddBezier(const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
    return AddBezier(PointF(REAL(p1.X), REAL(p1.Y)), PointF(REAL(p2.X), REAL(p2.Y)),
                     PointF(REAL(p3.X), REAL(p3.Y)), PointF(REAL(p4.X), REAL(p4.Y)));
  }
  Status AddRectangle(const RectF& rect);
  Status AddRectangle(const Rect& r) {
    return AddRectangle(RectF(REAL(r.X), REAL(r.Y), REAL(r.Width), REAL(r.Height)));
  }
  // Given by the bounding box, not by centre and radii: a circle of radius 5 around (20, 20) is x
  // = 15, y = 15, w = 10, h = 10.
  Status AddEllipse(REAL x, REAL y, REAL w, REAL h);
  Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
  Status AddEllipse(INT x, INT y, INT w, INT h) { return AddEllipse(REAL(x), REAL(y), REAL(w), REAL(h)); }
  Status AddEllipse(const Rect& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
  // The box is that of the full ellipse, not of the arc. Angles are in degrees, and the second is
  // a sweep relative to the first, not an end angle: 90 and 45 end at 135.
  Status AddArc(REAL x, REAL y, REAL w, REAL h, REAL startAngle, REAL sweepAngle);
  Status AddArc(const RectF& r, REAL start, REAL sweep) {
    return AddArc(r.X, r.Y, r.Width, r.Height, start, sweep);
  }
  Status AddArc(INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
    return AddArc(REAL(x), REAL(y), REAL(w), REAL(h), start, sweep);
  }
  Status AddPolygon(const PointF* points, INT count);
  Status AddPolygon(const Point* points, INT count);
  Status StartFigure();
  Status CloseFigure();
  Status CloseAllFigures();
  Status Reset();
  Status SetFillMode(FillMode mode) {
    fill_mode_ = mode;
    return Ok;
  }
  FillMode GetFillMode() const { return fill_mode_; }
  Status GetBounds(RectF* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
  Status GetBounds(Rect* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
  INT GetPointCount() const;
  Status GetLastPoint(PointF* point) const;
  Status GetLastStatus() const { return Ok; }

  // Read by the layer's Graphics.
  enum class Op : BYTE { Move, Line, Curve, Close };
  // Three points are enough for a cubic curve, whose start is the end of the node before it.
  // Walking the nodes therefore means carrying the current point along.
  struct Node {
    Op op;
    PointF p[3];
  };
  // A reference into the path, not a copy; adding to or resetting the path while iterating can
  // invalidate it.
  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  void LineTo(const PointF& p);
  std::vector<Node> nodes_;
  bool figure_open_ = false;
  FillMode fill_mode_;
};

// Declared by name alone, which is enough for the pointer parameters below, all of which default
// to null.
class FontCollection;

class FontFamily {
 public:
  FontFamily() = default;
  FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
  FontFamily* Clone() const { return new FontFamily(*this); }
  // Despite the bracketed size this parameter is a plain pointer, so the caller must make sure
  // that LF_FACESIZE characters are available.
  Status GetFamilyName(WCHAR name[LF_FACESIZE], WCHAR language = 0) const;
  // Judged by the stored name, not by status_, so a default-constructed family is unavailable even
  // though its GetLastStatus is Ok.
  BOOL IsAvailable() const { return !name_.empty(); }
  Status GetLastStatus() const { return status_; }
  static const FontFamily* GenericSansSerif();
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
  Status status_ = Ok;
};

class Font {
 public:
  // The default unit is points: size 12 is 12 * 96 / 72 = 16 pixels at 96 DPI. For pixel sizes
  // UnitPixel has to be passed explicitly.
  Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
       const FontCollection* collection = nullptr);
  Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
  Font(HDC hdc, const LOGFONTW* logfont);
  Font(HDC hdc, HFONT hfont);
  explicit Font(HDC hdc);
  Font* Clone() const { return new Font(*this); }
  Status GetFamily(FontFamily* family) const;
  // The number as stored, in the unit that GetUnit reports, so the two must be read together;
  // EmPixels gives a size that can be compared between fonts.
  REAL GetSize() const { return size_; }
  INT GetStyle() const { return style_; }
  Unit GetUnit() const { return unit_; }
  REAL GetHeight(REAL dpi) const;
  // Writing class in the parameter type also declares Graphics in the namespace, ahead of its
  // definition further down.
  Status GetLogFontW(const class Graphics* g, LOGFONTW* logfont) const;
  BOOL IsAvailable() const { return status_ == Ok; }
  Status GetLastStatus() const { return status_; }

  // Em height in pixels at 96 DPI.
  REAL EmPixels() const;
  const std::wstring& face() const { return face_; }

 private:
  void FromLogFont(const LOGFONTW& lf);
  std::wstring face_;
  REAL size_ = 12;
  INT style_ = FontStyleRegular;
  // These initial values describe a 12 pixel font, unlike the public constructors' default of
  // points, so a constructor that sets the size has to set the unit with it.
  Unit unit_ = UnitPixel;
  Status status_ = Ok;
};

class StringFormat {
 public:
  // The language is accepted for source compatibility and then ignored; the cast to void just
  // silences the unused-parameter warning.
  StringFormat(INT formatFlags = 0, LANGID language = 0) : flags_(formatFlags) { (void)language; }
  StringFormat(const StringFormat* format);
  // Passes the this pointer, so it is the pointer constructor above that makes the copy, not the
  // implicit copy constructor. That constructor must carry over each field for a clone to be
  // complete.
  StringFormat* Clone() const { return new StringFormat(this); }
  static const StringFormat* GenericDefault();
  static const StringFormat* GenericTypographic();
  Status SetAlignment(StringAlignment a) {
    align_ = a;
    return Ok;
  }
  StringAlignment GetAlignment() const { return align_; }
  Status SetLineAlignment(StringAlignment a) {
    line_align_ = a;
    return Ok;
  }
  StringAlignment GetLineAlignment() const { return line_align_; }
  Status SetFormatFlags(INT flags) {
    flags_ = flags;
    return Ok;
  }
  INT GetFormatFlags() const { return flags_; }
  Status SetTrimming(StringTrimming t) {
    trimming_ = t;
    return Ok;
  }
  StringTrimming GetTrimming() const { return trimming_; }
  Status GetLastStatus() const { return Ok; }
  bool typographic() const { return typographic_; }

 private:
  INT flags_ = 0;
  StringAlignment align_ = StringAlignmentNear;
  StringAlignment line_align_ = StringAlignmentNear;
  StringTrimming trimming_ = StringTrimmingCharacter;
  // There is no setter, so client code can read this flag through typographic() but can change it
  // just by assigning a whole StringFormat.
  bool typographic_ = false;
};

// ---------------------------------------------------------------------------
// Images

struct ImageData;  // frames and codec facts; defined by the layer

// Owns the decoded picture through data_, and reports problems through status_. A constructor
// cannot return a Status, so callers check GetLastStatus after creating one. The unique_ptr rules
// out plain copying, which leaves Clone as the way to duplicate an image.
class Image {
 public:
  Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  // Defined out of line because ImageData is incomplete here, and unique_ptr needs the full type
  // in order to delete it.
  virtual ~Image();
  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  virtual Image* Clone();

  UINT GetWidth();
  UINT GetHeight();
  REAL GetHorizontalResolution();
  REAL GetVerticalResolution();
  PixelFormat GetPixelFormat();
  // Depends on the presence of data alone: an image that holds data reports a bitmap even when the
  // object is a plain Image, and ImageTypeMetafile is not returned.
  ImageType GetType() const { return data_ ? ImageTypeBitmap : ImageTypeUnknown; }
  Status GetRawFormat(GUID* format);
  Status GetLastStatus() const { return status_; }

  UINT GetFrameDimensionsCount();
  Status GetFrameDimensionsList(GUID* dimensionIDs, UINT count);
  UINT GetFrameCount(const GUID* dimensionID);
  // To step through an animation, get the count for a dimension from GetFrameCount, then select
  // indices 0 to count - 1 and draw after each selection. The selection is state of the image, so
  // each user of the same object sees it.
  Status SelectActiveFrame(const GUID* dimensionID, UINT frameIndex);
  // Ask for the size in bytes first, allocate that much, then pass it to GetPropertyItem as
  // propSize. The size covers the value data too and so can be larger than sizeof(PropertyItem).
  UINT GetPropertyItemSize(PROPID propId);
  Status GetPropertyItem(PROPID propId, UINT propSize, PropertyItem* buffer);

  Status RotateFlip(RotateFlipType rotateFlipType);
  // The encoder is chosen by its CLSID, found through GetImageEncoders, and not by the file name:
  // a .png name with the JPEG encoder still holds JPEG data.
  Status Save(const WCHAR* filename, const CLSID* clsidEncoder,
              const EncoderParameters* encoderParams = nullptr);
  Status Save(IStream* stream, const CLSID* clsidEncoder,
              const EncoderParameters* encoderParams = nullptr);

  // Lends the data without giving it up; null when the image holds none.
  ImageData* data() const { return data_.get(); }

 protected:
  Image();
  // Takes the pointer by value, so the caller must move it in and is left with null; data and
  // status arrive together.
  void Adopt(std::unique_ptr<ImageData> data, Status status);
  // Returns what it stores, so a method can record and report a failure in one return statement.
  // It can be const because status_ is mutable.
  Status SetStatus(Status s) const {
    status_ = s;
    return s;
  }
  std::unique_ptr<ImageData> data_;
  mutable Status status_ = Ok;
};

class Bitmap : public Image {
 public:
  Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  // Defaults to 32 bits per pixel with straight alpha, so a new bitmap can hold transparency
  // unless another format is asked for.
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  Bitmap(HBITMAP hbm, HPALETTE hpal);
  static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
  static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE hpal);
  // Returns an Image pointer, whereas the overloads that take a rectangle and a format return a
  // Bitmap pointer.
  Image* Clone() override;
  Bitmap* Clone(const Rect& rect, PixelFormat format);
  Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format);

  Status GetPixel(INT x, INT y, Color* color);
  Status SetPixel(INT x, INT y, const Color& color);
  Status SetResolution(REAL xdpi, REAL ydpi);
  // Gives direct access to the pixels of a rectangle, described by the BitmapData that it fills
  // in. With ImageLockModeUserInputBuf the caller sets Scan0 and Stride beforehand to its own
  // buffer. Each successful lock needs an UnlockBits with the same struct, after which Scan0 must
  // no longer be used.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
  Status UnlockBits(BitmapData* lockedBitmapData);
  // The caller owns the returned handle and releases it with DeleteObject.
  Status GetHBITMAP(const Color& colorBackground, HBITMAP* hbmReturn);

 private:
  // Private, so an empty bitmap can be made just by Bitmap itself and by Image, its friend below;
  // client code has to give a size or a source.
  Bitmap() = default;
  friend class Image;
};

// ---------------------------------------------------------------------------
// Graphics

struct GraphicsTarget;  // where a Graphics draws; defined by the layer

// Turns drawing calls into output on a DC or an image, using the modes, transform and clip kept
// here. These settings last from one call to the next. Shape overloads for INT, Point and Rect
// arguments convert and pass on to the REAL forms or their array counterparts.
class Graphics {
 public:
  explicit Graphics(HDC hdc);
  // The image is not owned, so it has to outlive this object.
  explicit Graphics(Image* image);
  // Out of line for the same reason as in Image: GraphicsTarget is incomplete at this point.
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  // Allocates with new, so the caller deletes the result. A pointer comes back even if set-up
  // failed; GetLastStatus tells.
  static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
  static Graphics* FromImage(Image* image) { return new Graphics(image); }
  Status GetLastStatus() const { return status_; }

  Status SetSmoothingMode(SmoothingMode mode);
  SmoothingMode GetSmoothingMode() const { return smoothing_; }
  Status SetPixelOffsetMode(PixelOffsetMode mode);
  PixelOffsetMode GetPixelOffsetMode() const { return pixel_offset_; }
  Status SetInterpolationMode(InterpolationMode mode);
  InterpolationMode GetInterpolationMode() const { return interpolation_; }
  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const { return text_hint_; }
  Status SetCompositingMode(CompositingMode mode);
  Status SetCompositingQuality(CompositingQuality quality);
  Status SetPageUnit(Unit unit);

  Status Clear(const Color& color);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
  }
  Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) {
    return DrawLine(pen, a.X, a.Y, b.X, b.Y);
  }
  Status DrawLine(const Pen* pen, const Point& a, const Point& b) {
    // Picks the INT overload, which in turn widens to REAL, so the line is drawn by the same code
    // in the end.
    return DrawLine(pen, a.X, a.Y, b.X, b.Y);
  }
  Status DrawLines(const Pen* pen, const PointF* points, INT count);
  Status DrawLines(const Pen* pen, const Point* points, INT count);
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawRectangle(pen, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status DrawRectangle(const Pen* pen, const RectF& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
  Status DrawRectangle(const Pen* pen, const Rect& r) { return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h) {
    return FillRectangle(brush, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
  Status FillRectangle(const Brush* brush, const Rect& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
  Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h);
  Status DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawEllipse(pen, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status DrawEllipse(const Pen* pen, const RectF& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
  Status DrawEllipse(const Pen* pen, const Rect& r) { return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h);
  Status FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h) {
    return FillEllipse(brush, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status FillEllipse(const Brush* brush, const RectF& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
  Status FillEllipse(const Brush* brush, const Rect& r) { return FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
  Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
  Status DrawPolygon(const Pen* pen, const Point* points, INT count);
  // The mode matters where the outline crosses itself. In a five-pointed star drawn in one stroke
  // the middle is enclosed twice: alternate leaves it open as an even count, winding fills it.
  Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
  Status FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode = FillModeAlternate);
  Status DrawPath(const Pen* pen, const GraphicsPath* path);
  Status FillPath(const Brush* brush, const GraphicsPath* path);

  Status DrawImage(Image* image, REAL x, REAL y);
  Status DrawImage(Image* image, INT x, INT y) { return DrawImage(image, REAL(x), REAL(y)); }
  Status DrawImage(Image* image, const PointF& p) { return DrawImage(image, p.X, p.Y); }
  Status DrawImage(Image* image, const Point& p) { return DrawImage(image, p.X, p.Y); }
  Status DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h);
  Status DrawImage(Image* image, INT x, INT y, INT w, INT h) {
    return DrawImage(image, REAL(x), REAL(y), REAL(w), REAL(h));
  }
  Status DrawImage(Image* image, const RectF& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
  Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
  // Maps the source rectangle on to dest, scaling when the sizes differ. srcUnit applies to the
  // four source numbers, not to dest.
  Status DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcw, REAL srch,
                   Unit srcUnit, const void* imageAttributes = nullptr, void* callback = nullptr,
                   void* callbackData = nullptr);
  Status DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcw, INT srch,
                   Unit srcUnit, const void* imageAttributes = nullptr, void* callback = nullptr,
                   void* callbackData = nullptr) {
    return DrawImage(image, RectF(REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height)),
                     REAL(srcx), REAL(srcy), REAL(srcw), REAL(srch), srcUnit, imageAttributes,
                     callback, callbackData);
  }
  Status DrawImage(Image* image, REAL x, REAL y, REAL srcx, REAL srcy, REAL srcw, REAL srch,
                   Unit srcUnit) {
    // No target size is given, so the source size is used for it as well: x = 10, y = 20 with the
    // source (32, 0, 16, 16) draws into (10, 20, 16, 16).
    return DrawImage(image, RectF(x, y, srcw, srch), srcx, srcy, srcw, srch, srcUnit);
  }
  Status DrawImage(Image* image, INT x, INT y, INT srcx, INT srcy, INT srcw, INT srch, Unit srcUnit) {
    return DrawImage(image, REAL(x), REAL(y), REAL(srcx), REAL(srcy), REAL(srcw), REAL(srch), srcUnit);
  }

  // The length is in WCHARs; -1 means that the string ends at its null terminator. layoutRect is
  // where the text is wrapped and aligned, while the overloads with an origin have no width to
  // wrap at.
  Status DrawString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                    const StringFormat* format, const Brush* brush);
  Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                    const Brush* brush);
  Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                    const StringFormat* format, const Brush* brush);
  // Measures without drawing. The last two results are optional and may be left null.
  Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                       const StringFormat* format, RectF* boundingBox,
                       INT* codepointsFitted = nullptr, INT* linesFilled = nullptr) const;
  Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                       const StringFormat* format, RectF* boundingBox) const;
  Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                       RectF* boundingBox) const;
  Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                       RectF* boundingBox) const;

  // With the default order, calls read from the outside in: TranslateTransform(100, 0) followed by
  // ScaleTransform(2, 2) takes x = 5 to 5 * 2 + 100 = 110. Swapping the calls gives (5 + 100) * 2
  // = 210.
  Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
  Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
  Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
  Status ResetTransform();
  Status SetTransform(const Matrix* matrix);
  Status GetTransform(Matrix* matrix) const;

  // The default mode discards the clip so far; the other modes combine the rectangle with it.
  Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
  Status SetClip(const Rect& rect, CombineMode mode = CombineModeReplace) {
    return SetClip(RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height)), mode);
  }
  Status SetClip(const GraphicsPath* path, CombineMode mode = CombineModeReplace);
  // Can narrow the clip but not widen it: (0, 0, 10, 10) intersected with (5, 5, 10, 10) leaves
  // (5, 5, 5, 5).
  Status IntersectClip(const RectF& rect) { return SetClip(rect, CombineModeIntersect); }
  Status IntersectClip(const Rect& rect) { return SetClip(rect, CombineModeIntersect); }
  Status ResetClip();

  // Each call is paired with ReleaseHDC on the same handle, and drawing through this object waits
  // until the handle has been given back.
  HDC GetHDC();
  void ReleaseHDC(HDC hdc);
  // Does nothing and reports success, so it cannot be used to detect a drawing failure.
  Status Flush() { return Ok; }

 private:
  friend struct GraphicsAccess;
  std::unique_ptr<GraphicsTarget> target_;
  Status status_ = Ok;
  SmoothingMode smoothing_ = SmoothingModeNone;
  PixelOffsetMode pixel_offset_ = PixelOffsetModeDefault;
  InterpolationMode interpolation_ = InterpolationModeBilinear;
  TextRenderingHint text_hint_ = TextRenderingHintSystemDefault;
  CompositingMode compositing_ = CompositingModeSourceOver;
  Matrix transform_;
  // One clip operation with the transform stored beside its path, by value, so later changes to
  // transform_ do not alter it. The unique_ptr makes an item movable but not copyable.
  struct ClipItem {
    Matrix transform;
    std::unique_ptr<GraphicsPath> path;
    CombineMode mode;
  };
  // The order of the items matters: replacing and then excluding gives a different region from
  // excluding and then replacing.
  std::vector<ClipItem> clip_;
};

}  // namespace Gdiplus
