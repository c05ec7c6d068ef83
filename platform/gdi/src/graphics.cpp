// GDI+ Graphics with cairo: pens, paths, fills, images and strings.
#include "image_data.h"
#include "internal.h"
#include "text.h"

#include <cmath>
#include <cstring>

using namespace gdi_internal;

namespace Gdiplus {

// ---------------------------------------------------------------------------
// Pen

Pen::Pen(const Pen& o)
    : color_(o.color_), width_(o.width_), join_(o.join_), start_cap_(o.start_cap_),
      end_cap_(o.end_cap_), dash_cap_(o.dash_cap_), dash_style_(o.dash_style_), dash_(o.dash_),
      dash_offset_(o.dash_offset_), miter_limit_(o.miter_limit_),
      custom_start_(o.custom_start_ ? o.custom_start_->Clone() : nullptr),
      custom_end_(o.custom_end_ ? o.custom_end_->Clone() : nullptr) {}

// The whole copy, cloned caps included, is built in a temporary before any member changes, so a
// failed allocation while cloning leaves this pen as it was. The cap clones are then moved, not
// cloned a second time. A new Pen member has to be added both here and in the copy constructor.
Pen& Pen::operator=(const Pen& o) {
  if (this != &o) {
    Pen copy(o);
    color_ = copy.color_;
    width_ = copy.width_;
    join_ = copy.join_;
    start_cap_ = copy.start_cap_;
    end_cap_ = copy.end_cap_;
    dash_cap_ = copy.dash_cap_;
    dash_style_ = copy.dash_style_;
    dash_ = copy.dash_;
    dash_offset_ = copy.dash_offset_;
    miter_limit_ = copy.miter_limit_;
    custom_start_ = std::move(copy.custom_start_);
    custom_end_ = std::move(copy.custom_end_);
  }
  return *this;
}

Pen::~Pen() = default;

// Patterns alternate dash and gap lengths counted in pen widths, and StrokePath multiplies them by
// the width. DashDot on a pen 2 wide becomes 6 on, 2 off, 2 on, 2 off. An unknown style returns
// before dash_style_ is written, so the pen keeps its earlier style and pattern.
Status Pen::SetDashStyle(DashStyle s) {
  switch (s) {
    case DashStyleSolid:
      dash_.clear();
      break;
    case DashStyleDash:
      dash_ = {3, 1};
      break;
    case DashStyleDot:
      dash_ = {1, 1};
      break;
    case DashStyleDashDot:
      dash_ = {3, 1, 1, 1};
      break;
    case DashStyleDashDotDot:
      dash_ = {3, 1, 1, 1, 1, 1};
      break;
    case DashStyleCustom:
      // A pattern already present is kept. The fallback is needed because StrokePath takes an
      // empty pattern to mean a solid line.
      if (dash_.empty()) dash_ = {1, 1};
      break;
    default:
      return InvalidParameter;
  }
  dash_style_ = s;
  return Ok;
}

Status Pen::SetDashPattern(const REAL* pattern, INT count) {
  if (!pattern || count <= 0) return InvalidParameter;
  // All entries are checked before dash_ is touched, so a rejected call leaves the old pattern in
  // place. The negated comparison also turns away NaN, which a plain "<= 0" test would let
  // through.
  for (INT i = 0; i < count; ++i)
    if (!(pattern[i] > 0)) return InvalidParameter;
  dash_.assign(pattern, pattern + count);
  dash_style_ = DashStyleCustom;
  return Ok;
}

// The pen owns a clone, so the caller keeps ownership of the cap passed in and may change or free
// it afterwards. The cap style must become LineCapCustom too, since ArrowOf looks at the custom
// cap only under that style.
Status Pen::SetCustomStartCap(const CustomLineCap* cap) {
  if (!cap) return InvalidParameter;
  custom_start_.reset(cap->Clone());
  start_cap_ = LineCapCustom;
  return Ok;
}

Status Pen::SetCustomEndCap(const CustomLineCap* cap) {
  if (!cap) return InvalidParameter;
  custom_end_.reset(cap->Clone());
  end_cap_ = LineCapCustom;
  return Ok;
}

// ---------------------------------------------------------------------------
// Matrix (m11 m12 m21 m22 dx dy: x' = m11 x + m21 y + dx)

namespace {
// Points are row vectors, so the left operand acts first. The last row carries the offset of 'a'
// through 'b' and then adds the offset of 'b'.
void Mul(const REAL* a, const REAL* b, REAL* out) {  // out = a then b
  REAL r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
               a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
               a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  // The product is built in r because Combine passes its matrix as both an operand and the output.
  // Writing straight to out would overwrite values still to be read.
  std::memcpy(out, r, sizeof(r));
}
// Prepend makes op act on points before the existing matrix, and any other order makes it act
// after. With m a scale by 2 and op a move by 10, x = 0 goes to 20 when prepended (0 + 10, then
// doubled) and to 10 when appended.
void Combine(REAL* m, const REAL* op, MatrixOrder order) {
  if (order == MatrixOrderPrepend) {
    Mul(op, m, m);
  } else {
    Mul(m, op, m);
  }
}
}  // namespace

Status Matrix::Translate(REAL dx, REAL dy, MatrixOrder order) {
  REAL op[6] = {1, 0, 0, 1, dx, dy};
  Combine(m_, op, order);
  return Ok;
}
// A positive angle turns the x axis towards the y axis: 90 degrees sends (1, 0) to (0, 1), which
// is clockwise on a surface whose y grows downwards.
Status Matrix::Rotate(REAL degrees, MatrixOrder order) {
  double a = degrees * M_PI / 180.0;
  REAL c = REAL(std::cos(a)), s = REAL(std::sin(a));
  REAL op[6] = {c, s, -s, c, 0, 0};
  Combine(m_, op, order);
  return Ok;
}
Status Matrix::Scale(REAL sx, REAL sy, MatrixOrder order) {
  REAL op[6] = {sx, 0, 0, sy, 0, 0};
  Combine(m_, op, order);
  return Ok;
}
Status Matrix::Reset() {
  REAL id[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(m_, id, sizeof(m_));
  return Ok;
}
Status Matrix::GetElements(REAL* m) const {
  if (!m) return InvalidParameter;
  std::memcpy(m, m_, sizeof(m_));
  return Ok;
}
Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  REAL v[6] = {m11, m12, m21, m22, dx, dy};
  std::memcpy(m_, v, sizeof(m_));
  return Ok;
}
Status Matrix::TransformPoints(PointF* pts, INT count) const {
  if (!pts || count < 0) return InvalidParameter;
  for (INT i = 0; i < count; ++i) {
    REAL x = pts[i].X, y = pts[i].Y;
    pts[i] = PointF(m_[0] * x + m_[2] * y + m_[4], m_[1] * x + m_[3] * y + m_[5]);
  }
  return Ok;
}
// A matrix that is nearly singular is refused and left unchanged. The limit is on the determinant,
// so a uniform scale under about a millionth counts as singular as well.
Status Matrix::Invert() {
  REAL det = m_[0] * m_[3] - m_[1] * m_[2];
  if (std::fabs(det) < 1e-12f) return InvalidParameter;
  REAL r[6] = {m_[3] / det, -m_[1] / det, -m_[2] / det, m_[0] / det, 0, 0};
  // The inverse offset is the negated old offset taken through the inverted 2 x 2 part. For scale
  // 2 and dx 10, r[0] is 0.5 and r[4] is -5, so x = 20 returns to 5, and 5 * 2 + 10 gives 20
  // again.
  r[4] = -(m_[4] * r[0] + m_[5] * r[2]);
  r[5] = -(m_[4] * r[1] + m_[5] * r[3]);
  std::memcpy(m_, r, sizeof(m_));
  return Ok;
}
// Passing the matrix itself as 'other' works, because Mul finishes its result before it stores
// anything.
Status Matrix::Multiply(const Matrix* other, MatrixOrder order) {
  if (!other) return InvalidParameter;
  Combine(m_, other->m_, order);
  return Ok;
}
// The comparison is exact, with no tolerance. After Rotate(360) the sine is a tiny non-zero
// number, so the matrix no longer counts as the identity.
BOOL Matrix::IsIdentity() const {
  return m_[0] == 1 && m_[1] == 0 && m_[2] == 0 && m_[3] == 1 && m_[4] == 0 && m_[5] == 0;
}

// ---------------------------------------------------------------------------
// GraphicsPath

void GraphicsPath::LineTo(const PointF& p) {
  // With no figure open, the point begins one with a Move. Otherwise it is joined to the previous
  // point by a straight line. The Add methods send their first point through here, and that is how
  // successive pieces link into one figure.
  if (!figure_open_) {
    nodes_.push_back(Node{Op::Move, {p, {}, {}}});
    figure_open_ = true;
    return;
  }
  nodes_.push_back(Node{Op::Line, {p, {}, {}}});
}

// A second call without StartFigure or CloseFigure between continues the same figure. Two calls
// store Move, Line, Line, Line, where the third node joins the first segment to the second.
Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  LineTo(PointF(x1, y1));
  nodes_.push_back(Node{Op::Line, {PointF(x2, y2), {}, {}}});
  return Ok;
}

// One point is accepted. In a new figure it leaves a lone Move, which StrokePath skips.
Status GraphicsPath::AddLines(const PointF* pts, INT count) {
  if (!pts || count < 1) return InvalidParameter;
  LineTo(pts[0]);
  for (INT i = 1; i < count; ++i) nodes_.push_back(Node{Op::Line, {pts[i], {}, {}}});
  return Ok;
}

Status GraphicsPath::AddLines(const Point* pts, INT count) {
  if (!pts || count < 1) return InvalidParameter;
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  return AddLines(f.data(), count);
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
  LineTo(p1);
  nodes_.push_back(Node{Op::Curve, {p2, p3, p4}});
  return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r) {
  // An empty or negative size succeeds without touching the path, so a figure that was open before
  // stays open.
  if (r.Width <= 0 || r.Height <= 0) return Ok;
  // Marking the figure as not open makes LineTo emit a Move. Without it the rectangle would be
  // tied to the previous figure by a stray line. The earlier figure is left unclosed.
  figure_open_ = false;
  LineTo(PointF(r.X, r.Y));
  nodes_.push_back(Node{Op::Line, {PointF(r.X + r.Width, r.Y), {}, {}}});
  nodes_.push_back(Node{Op::Line, {PointF(r.X + r.Width, r.Y + r.Height), {}, {}}});
  nodes_.push_back(Node{Op::Line, {PointF(r.X, r.Y + r.Height), {}, {}}});
  return CloseFigure();
}

// The arc joins an open figure by a line to its starting point, which lets arcs and lines build
// rounded shapes. Angles are in degrees and a positive sweep runs from the x axis towards the y
// axis. A sweep of 270 gives three curves of 90 degrees each.
Status GraphicsPath::AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
  if (w <= 0 || h <= 0) return InvalidParameter;
  double cx = x + w / 2.0, cy = y + h / 2.0, rx = w / 2.0, ry = h / 2.0;
  // Cubic pieces of at most a quarter turn each.
  int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / 90.0)));
  // The step keeps the sign of the sweep while the number of pieces comes from its absolute value,
  // so a negative sweep runs the other way with the same precision.
  double step = sweep / pieces * M_PI / 180.0;
  double a = start * M_PI / 180.0;
  LineTo(PointF(REAL(cx + rx * std::cos(a)), REAL(cy + ry * std::sin(a))));
  for (int i = 0; i < pieces; ++i) {
    double a2 = a + step;
    // k is the distance of the control points from the ends, along the tangents, for a unit
    // circle. A quarter turn gives 4/3 * tan(22.5 degrees), about 0.5523. For a negative step k is
    // negative too, which keeps the control points on the right side.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    PointF c1(REAL(cx + rx * (std::cos(a) - k * std::sin(a))), REAL(cy + ry * (std::sin(a) + k * std::cos(a))));
    PointF c2(REAL(cx + rx * (std::cos(a2) + k * std::sin(a2))), REAL(cy + ry * (std::sin(a2) - k * std::cos(a2))));
    PointF e(REAL(cx + rx * std::cos(a2)), REAL(cy + ry * std::sin(a2)));
    nodes_.push_back(Node{Op::Curve, {c1, c2, e}});
    a = a2;
  }
  return Ok;
}

// A full turn makes a Move and four curves, starting at the middle of the right edge, so
// GetPointCount reports 13. As with rectangles, an empty size is a success that adds nothing,
// whereas AddArc would return an error.
Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL w, REAL h) {
  if (w <= 0 || h <= 0) return Ok;
  figure_open_ = false;
  AddArc(x, y, w, h, 0, 360);
  return CloseFigure();
}

Status GraphicsPath::AddPolygon(const PointF* pts, INT count) {
  if (!pts || count < 3) return InvalidParameter;
  figure_open_ = false;
  AddLines(pts, count);
  return CloseFigure();
}

Status GraphicsPath::AddPolygon(const Point* pts, INT count) {
  if (!pts || count < 3) return InvalidParameter;
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  return AddPolygon(f.data(), count);
}

// No node is stored here. The next point added becomes a Move, and the figure before it stays
// open.
Status GraphicsPath::StartFigure() {
  figure_open_ = false;
  return Ok;
}

// Closing twice in a row adds just one Close, because the first call clears figure_open_. The next
// point added then begins a new figure.
Status GraphicsPath::CloseFigure() {
  if (figure_open_ && !nodes_.empty()) nodes_.push_back(Node{Op::Close, {}});
  figure_open_ = false;
  return Ok;
}

// The node list is rebuilt with a Close put before each Move that follows an unclosed figure, and
// one at the end if needed. Move, Line, Move, Line becomes Move, Line, Close, Move, Line, Close.
// Figures already closed don't get a second one.
Status GraphicsPath::CloseAllFigures() {
  std::vector<Node> out;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].op == Op::Move && !out.empty() && out.back().op != Op::Close) out.push_back(Node{Op::Close, {}});
    out.push_back(nodes_[i]);
  }
  if (!out.empty() && out.back().op != Op::Close) out.push_back(Node{Op::Close, {}});
  nodes_.swap(out);
  figure_open_ = false;
  return Ok;
}

Status GraphicsPath::Reset() {
  nodes_.clear();
  figure_open_ = false;
  // The fill mode goes back to alternate too, so a path constructed with the winding mode needs it
  // set again after a reset.
  fill_mode_ = FillModeAlternate;
  return Ok;
}

// A curve counts its two control points and its end, since its start is the end of the node
// before. A rectangle counts 4, as Close adds no point.
INT GraphicsPath::GetPointCount() const {
  INT n = 0;
  for (const Node& node : nodes_) n += node.op == Op::Curve ? 3 : node.op == Op::Close ? 0 : 1;
  return n;
}

// Close nodes are passed over, so a closed figure yields the last vertex added and not the start
// it returned to. After AddRectangle at (0, 0) with size 10 x 5 the result is (0, 5). A path
// without points is an error.
Status GraphicsPath::GetLastPoint(PointF* point) const {
  if (!point) return InvalidParameter;
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    if (it->op == Op::Close) continue;
    *point = it->op == Op::Curve ? it->p[2] : it->p[0];
    return Ok;
  }
  return InvalidParameter;
}

// The box covers control points as well as points on the curve, so it can be larger than the
// visible shape. A Bezier through (0,0), (0,40), (30,40), (30,0) reports a height of 40 although
// the curve itself peaks at 30. Half the pen width is added on each side after the matrix is
// applied, so the matrix does not scale it.
Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix, const Pen* pen) const {
  if (!bounds) return InvalidParameter;
  std::vector<PointF> pts;
  for (const Node& node : nodes_) {
    if (node.op == Op::Close) continue;
    int n = node.op == Op::Curve ? 3 : 1;
    for (int i = 0; i < n; ++i) pts.push_back(node.p[i]);
  }
  if (matrix && !pts.empty()) matrix->TransformPoints(pts.data(), INT(pts.size()));
  if (pts.empty()) {
    *bounds = RectF();
    return Ok;
  }
  // Starting from the first point, not from zero, keeps the origin out of the box when the path
  // lies elsewhere.
  REAL l = pts[0].X, t = pts[0].Y, r = l, b = t;
  for (const PointF& p : pts) {
    l = std::min(l, p.X);
    t = std::min(t, p.Y);
    r = std::max(r, p.X);
    b = std::max(b, p.Y);
  }
  REAL grow = pen ? pen->GetWidth() / 2 : 0;
  *bounds = RectF(l - grow, t - grow, r - l + 2 * grow, b - t + 2 * grow);
  return Ok;
}

Status GraphicsPath::GetBounds(Rect* bounds, const Matrix* matrix, const Pen* pen) const {
  if (!bounds) return InvalidParameter;
  RectF f;
  GetBounds(&f, matrix, pen);
  // The edges are rounded outwards and the size is taken from the rounded edges, so the integer
  // box contains the whole of the float one. X 0.5 with width 2 gives left 0 and right 3, hence
  // width 3.
  int l = int(std::floor(f.X)), t = int(std::floor(f.Y));
  *bounds = Rect(l, t, int(std::ceil(f.X + f.Width)) - l, int(std::ceil(f.Y + f.Height)) - t);
  return Ok;
}

// ---------------------------------------------------------------------------
// Fonts and formats

FontFamily::FontFamily(const WCHAR* name, const FontCollection*) {
  // Only a null or empty name fails. The name is not looked up among installed fonts here, so an
  // Ok status does not show that the face exists.
  if (!name || !*name) {
    status_ = FontFamilyNotFound;
    return;
  }
  name_ = name;
}

// The buffer must hold LF_FACESIZE characters. wcsncpy adds no terminator when the name is too
// long, hence the explicit zero in the last place; longer names are cut to fit.
Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], WCHAR) const {
  if (!name) return InvalidParameter;
  std::wcsncpy(name, name_.c_str(), LF_FACESIZE - 1);
  name[LF_FACESIZE - 1] = 0;
  return Ok;
}

// The object is created on first use and not deleted, so the pointer stays valid until the process
// ends. Callers must not delete it.
const FontFamily* FontFamily::GenericSansSerif() {
  static const FontFamily* family = new FontFamily(L"Arial");
  return family;
}

Font::Font(const WCHAR* family, REAL emSize, INT style, Unit unit, const FontCollection*)
    : face_(family ? family : L""), size_(emSize), style_(style), unit_(unit) {
  // The constructor can't return an error, so the status carries it, and DrawString and
  // MeasureString check it before use. Writing the size test as a negation also rejects NaN.
  if (!family || !(emSize > 0) || unit == UnitDisplay) status_ = InvalidParameter;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : size_(emSize), style_(style), unit_(unit) {
  if (!family || family->GetLastStatus() != Ok || !(emSize > 0) || unit == UnitDisplay) {
    status_ = InvalidParameter;
    return;
  }
  face_ = family->name();
}

// Turns a LOGFONT into pixel-based font data. The face name may fill its whole array without a
// terminator, so the scan is bounded by LF_FACESIZE.
void Font::FromLogFont(const LOGFONTW& lf) {
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  face_.assign(lf.lfFaceName, n);
  unit_ = UnitPixel;
  // A negative height is the em size itself, so -16 gives 16 pixels. A positive one is a cell
  // height and must be converted, as a cell also includes internal leading. Zero picks 12 pixels.
  size_ = lf.lfHeight < 0 ? REAL(-lf.lfHeight)
          : lf.lfHeight > 0 ? REAL(EmForCellHeight(face_, lf.lfHeight))
                            : 12.0f;
  // Weight shrinks to a single bold flag with the threshold at semibold. A weight of 600 therefore
  // comes back from GetLogFontW as 700.
  style_ = (lf.lfWeight >= FW_SEMIBOLD ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0) |
           (lf.lfUnderline ? FontStyleUnderline : 0) | (lf.lfStrikeOut ? FontStyleStrikeout : 0);
}

Font::Font(HDC hdc, const LOGFONTW* lf) {
  if (!lf) {
    status_ = InvalidParameter;
    return;
  }
  (void)hdc;
  FromLogFont(*lf);
}

Font::Font(HDC hdc, HFONT hfont) {
  // The lock covers both the lookup and the reading of f->log, because f points at the shared
  // object and not at a copy.
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto* f = FindAs<FontObject>(hfont, Kind::Font);
  if (!f) {
    (void)hdc;
    status_ = InvalidParameter;
    return;
  }
  FromLogFont(f->log);
}

// Takes the font currently selected into the DC. Later selections don't affect this Font, since
// FromLogFont has copied what it needs. An unknown DC gives InvalidParameter.
Font::Font(HDC hdc) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  DcObject* dc = FindDc(hdc);
  auto* f = dc ? FindAs<FontObject>(dc->state.font, Kind::Font) : nullptr;
  if (!f) {
    status_ = InvalidParameter;
    return;
  }
  FromLogFont(f->log);
}

Status Font::GetFamily(FontFamily* family) const {
  if (!family) return InvalidParameter;
  *family = FontFamily(face_.c_str());
  return Ok;
}

REAL Font::EmPixels() const {
  switch (unit_) {
    case UnitPoint:
      return size_ * 96.0f / 72.0f;
    case UnitInch:
      return size_ * 96.0f;
    case UnitDocument:
      return size_ * 96.0f / 300.0f;
    case UnitMillimeter:
      return size_ * 96.0f / 25.4f;
    default:
      return size_;
  }
}

// The line height is measured at an em of 100 pixels and scaled down, so it stays proportional to
// the size. If the layout is 115 high, a 16 pixel font gives 18.4, and 36.8 at 192 dpi. A dpi of
// zero or less means 96.
REAL Font::GetHeight(REAL dpi) const {
  TextStyle st;
  st.face = face_;
  st.em_px = 100;
  PangoLayout* layout = MakeLayout(MeasureContext(), st, "Xg");
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  REAL line100 = REAL(logical.height) / PANGO_SCALE;
  return EmPixels() * line100 / 100.0f * (dpi > 0 ? dpi / 96.0f : 1.0f);
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* lf) const {
  if (!lf) return InvalidParameter;
  *lf = LOGFONTW{};
  // The negative sign marks the value as an em size rather than a cell height, matching how
  // FromLogFont reads it. Fractions are rounded, so 12 points give -16.
  lf->lfHeight = -LONG(std::lround(EmPixels()));
  lf->lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  lf->lfItalic = (style_ & FontStyleItalic) ? 1 : 0;
  lf->lfUnderline = (style_ & FontStyleUnderline) ? 1 : 0;
  lf->lfStrikeOut = (style_ & FontStyleStrikeout) ? 1 : 0;
  lf->lfCharSet = DEFAULT_CHARSET;
  // The structure was zeroed above, so copying one character less than the array holds leaves a
  // terminator even for a long name.
  std::wcsncpy(lf->lfFaceName, face_.c_str(), LF_FACESIZE - 1);
  return Ok;
}

StringFormat::StringFormat(const StringFormat* f) {
  if (f) *this = *f;
}

const StringFormat* StringFormat::GenericDefault() {
  static const StringFormat* f = new StringFormat();
  return f;
}

// The typographic flag is what makes LayoutString and DrawString drop their side padding. The
// object is built once on first use and shared, so callers get it as const and must not delete it.
const StringFormat* StringFormat::GenericTypographic() {
  static const StringFormat* f = [] {
    auto* s = new StringFormat(StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
    s->trimming_ = StringTrimmingNone;
    s->typographic_ = true;
    return s;
  }();
  return f;
}

// ---------------------------------------------------------------------------
// Graphics target and per-call cairo context

struct GraphicsTarget {
  // At most one of hdc and image is set, and both stay null when construction failed. The image is
  // borrowed, so it must outlive the Graphics. Only image_dc is owned, and it is deleted by
  // ReleaseHDC or the destructor.
  HDC hdc = nullptr;
  Image* image = nullptr;
  HDC image_dc = nullptr;  // handed out by GetHDC over an image
};

struct GraphicsAccess {
  // Builds a cairo context for one drawing call; null when the target is
  // gone (a deleted DC, an image without pixels).
  class Scope {
   public:
    // The order matters: take the lock, find the target, save the cairo state, note the base
    // matrix, apply the clips, and last the world transform. Each drawing call makes its own
    // Scope, so sources, clips and line settings from one call don't reach the next. Callers must
    // check cr() for null.
    explicit Scope(const Graphics& g) : lock_(Lock()) {
      const GraphicsTarget& t = *g.target_;
      if (t.hdc) {
        DcObject* dc = FindDc(t.hdc);
        // Leaving here keeps cr_ null, which the destructor reads as nothing to restore.
        if (!dc) return;
        dc_ = std::make_unique<DcCairo>(dc);
        cr_ = dc_->cr();
      } else if (t.image && t.image->data()) {
        ImageData* d = t.image->data();
        // cairo draws straight into the memory DrawTarget returns, with rows packed at four bytes
        // a pixel. No copy is made, so that memory has to stay valid until the destructor has
        // flushed the surface.
        surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(d->DrawTarget()),
                                                       CAIRO_FORMAT_ARGB32, d->width, d->height,
                                                       d->width * 4);
        cr_ = cairo_create(surface_);
        own_cr_ = true;
      }
      if (!cr_) return;
      cairo_save(cr_);
      // The context may already carry a matrix of its own. SetMatrix starts again from this saved
      // one each time, so the matrices of clips and world transform replace each other and don't
      // pile up.
      cairo_get_matrix(cr_, &base_);
      // The plain anti-aliasing modes sample a coarse 8 x 4 grid; cairo's
      // fast converter is the like of it and draws many short strokes in
      // half the time. The 8 x 8 mode gets cairo's fine one.
      cairo_antialias_t aa = CAIRO_ANTIALIAS_NONE;
      if (g.smoothing_ == SmoothingModeAntiAlias || g.smoothing_ == SmoothingModeHighQuality)
        aa = CAIRO_ANTIALIAS_FAST;
      else if (g.smoothing_ == SmoothingModeAntiAlias8x8)
        aa = CAIRO_ANTIALIAS_DEFAULT;
      cairo_set_antialias(cr_, aa);
      // Without pixel offset, integer coordinates name pixel centres.
      bool half = g.pixel_offset_ == PixelOffsetModeHalf || g.pixel_offset_ == PixelOffsetModeHighQuality;
      shift_ = half ? 0.0 : 0.5;
      // Each clip is replayed under the transform that was current when it was set. cairo_clip can
      // only narrow the region, so several items give their intersection, and a path without nodes
      // leaves nothing visible.
      for (const Graphics::ClipItem& c : g.clip_) {
        SetMatrix(c.transform);
        cairo_new_path(cr_);
        AddPath(cr_, *c.path);
        cairo_set_fill_rule(cr_, c.path->GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                          : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr_);
      }
      // Set after the loop, because each clip item has left its own matrix in the context.
      SetMatrix(g.transform_);
      if (g.compositing_ == CompositingModeSourceCopy) cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    }
    // A DC's context belongs to dc_, so it is only restored here, which takes off the clips and
    // matrix added for this call. For an image the context and surface are ours: the context goes
    // first, then the surface is flushed so that all drawing has reached the pixels before it is
    // released.
    ~Scope() {
      if (cr_) cairo_restore(cr_);
      if (own_cr_) cairo_destroy(cr_);
      if (surface_) {
        cairo_surface_flush(surface_);
        cairo_surface_destroy(surface_);
      }
    }
    cairo_t* cr() const { return cr_; }
    double shift() const { return shift_; }
    // Geometry without the pixel-centre shift (images and text).
    void Unshift() {
      if (shift_ != 0) cairo_translate(cr_, -shift_, -shift_);
    }

   private:
    // cairo applies the most recently added matrix first, so a point goes through m, then the
    // shift, then the base. The shift is therefore not scaled by m: with a scale of 4, x = 10
    // lands at 40.5 and not at 42.
    void SetMatrix(const Matrix& m) {
      REAL e[6];
      m.GetElements(e);
      cairo_matrix_t cm;
      cairo_matrix_init(&cm, e[0], e[1], e[2], e[3], e[4], e[5]);
      cairo_set_matrix(cr_, &base_);
      cairo_translate(cr_, shift_, shift_);
      cairo_transform(cr_, &cm);
    }
    // Declared first and so destroyed last: the lock is still held while dc_ is torn down.
    std::lock_guard<std::recursive_mutex> lock_;
    std::unique_ptr<DcCairo> dc_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool own_cr_ = false;
    double shift_ = 0;
    cairo_matrix_t base_;
  };

  // Adds to whatever path the context holds, so callers start with cairo_new_path. Coordinates are
  // converted by the matrix in force at the time of the call, which means the matrix must be set
  // before.
  static void AddPath(cairo_t* cr, const GraphicsPath& path) {
    for (const GraphicsPath::Node& n : path.nodes()) {
      switch (n.op) {
        case GraphicsPath::Op::Move:
          cairo_move_to(cr, n.p[0].X, n.p[0].Y);
          break;
        case GraphicsPath::Op::Line:
          cairo_line_to(cr, n.p[0].X, n.p[0].Y);
          break;
        case GraphicsPath::Op::Curve:
          cairo_curve_to(cr, n.p[0].X, n.p[0].Y, n.p[1].X, n.p[1].Y, n.p[2].X, n.p[2].Y);
          break;
        case GraphicsPath::Op::Close:
          cairo_close_path(cr);
          break;
      }
    }
  }
};

namespace {

// The colour is 0xAARRGGBB with channels not multiplied by alpha, which is the form cairo expects
// here. 0x80FF0000 becomes red 1.0 with alpha 128/255, about 0.5.
void SetSource(cairo_t* cr, ARGB argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

Color PenColor(const Pen* pen) {
  Color c;
  pen->GetColor(&c);
  return c;
}

// One open or closed figure of a path, as points with the kind of each
// segment.
struct Figure {
  // Close nodes are not stored here but turned into the flag, so the last node always has an end
  // point that EndPoint can read.
  std::vector<GraphicsPath::Node> nodes;
  bool closed = false;
};

// A Move begins a new figure, and the empty check also covers nodes that come before any Move.
// Move, Line, Line, Close, Move, Line gives a closed figure of three nodes and an open one of two.
std::vector<Figure> SplitFigures(const GraphicsPath& path) {
  std::vector<Figure> out;
  for (const GraphicsPath::Node& n : path.nodes()) {
    if (n.op == GraphicsPath::Op::Move || out.empty()) out.emplace_back();
    if (n.op == GraphicsPath::Op::Close) {
      out.back().closed = true;
      continue;
    }
    out.back().nodes.push_back(n);
  }
  return out;
}

PointF EndPoint(const GraphicsPath::Node& n) { return n.op == GraphicsPath::Op::Curve ? n.p[2] : n.p[0]; }

// Arrow sizes in pen widths; zero height means no arrow.
void ArrowOf(const Pen* pen, bool start, REAL* height, REAL* width, bool* filled) {
  LineCap cap = start ? pen->GetStartCap() : pen->GetEndCap();
  const CustomLineCap* custom = start ? pen->custom_start_cap() : pen->custom_end_cap();
  *height = 0;
  *width = 0;
  *filled = true;
  // A custom style without a custom cap object falls through both branches and gives no arrow.
  if (cap == LineCapCustom && custom) {
    *height = custom->arrow_height();
    *width = custom->arrow_width();
    *filled = custom->arrow_filled();
  } else if (cap == LineCapArrowAnchor) {
    *height = 2;
    *width = 2;
  }
}

// Draws a cap shape at 'tip', pointing along (dx, dy) (unit vector out of
// the line).
void DrawCap(cairo_t* cr, LineCap cap, const Pen* pen, bool start, PointF tip, double dx, double dy) {
  // The width is held to at least 1 so that the caps of very thin pens stay visible.
  double w = std::max(pen->GetWidth(), 1.0f);
  // The direction turned by a quarter. Corner points are built from these two vectors, so most
  // shapes turn with the line. If the direction is zero, as for a line of no length, square and
  // triangle caps collapse to nothing while a round one still draws a dot.
  double nx = -dy, ny = dx;
  REAL ah, aw;
  bool filled;
  ArrowOf(pen, start, &ah, &aw, &filled);
  cairo_new_path(cr);
  if (ah > 0) {
    // For a pen 3 wide and an arrow of 2 by 2, len is 6 and half is 3. With the tip at (100, 50)
    // pointing right, the base runs from (94, 47) to (94, 53).
    double len = ah * w, half = aw * w / 2;
    double bx = tip.X - dx * len, by = tip.Y - dy * len;
    cairo_move_to(cr, tip.X, tip.Y);
    cairo_line_to(cr, bx + nx * half, by + ny * half);
    cairo_line_to(cr, bx - nx * half, by - ny * half);
    cairo_close_path(cr);
    if (filled) {
      cairo_fill(cr);
    } else {
      cairo_set_line_width(cr, w);
      cairo_stroke(cr);
    }
    return;
  }
  double r = w / 2;
  switch (cap) {
    case LineCapRound:
      cairo_arc(cr, tip.X, tip.Y, r, 0, 2 * M_PI);
      break;
    case LineCapSquare:
      cairo_move_to(cr, tip.X + nx * r, tip.Y + ny * r);
      cairo_line_to(cr, tip.X + nx * r + dx * r, tip.Y + ny * r + dy * r);
      cairo_line_to(cr, tip.X - nx * r + dx * r, tip.Y - ny * r + dy * r);
      cairo_line_to(cr, tip.X - nx * r, tip.Y - ny * r);
      cairo_close_path(cr);
      break;
    case LineCapTriangle:
      cairo_move_to(cr, tip.X + nx * r, tip.Y + ny * r);
      cairo_line_to(cr, tip.X + dx * r, tip.Y + dy * r);
      cairo_line_to(cr, tip.X - nx * r, tip.Y - ny * r);
      cairo_close_path(cr);
      break;
    case LineCapRoundAnchor:
      // Anchors reach a full pen width from the tip, not the half width r of the plain caps, so
      // they stand out from the line. A pen 4 wide gets a circle 8 across.
      cairo_arc(cr, tip.X, tip.Y, w, 0, 2 * M_PI);
      break;
    case LineCapSquareAnchor:
      // This shape ignores the direction and stays parallel to the axes, even on a slanted line.
      cairo_rectangle(cr, tip.X - w, tip.Y - w, 2 * w, 2 * w);
      break;
    case LineCapDiamondAnchor:
      cairo_move_to(cr, tip.X + dx * w, tip.Y + dy * w);
      cairo_line_to(cr, tip.X + nx * w, tip.Y + ny * w);
      cairo_line_to(cr, tip.X - dx * w, tip.Y - dy * w);
      cairo_line_to(cr, tip.X - nx * w, tip.Y - ny * w);
      cairo_close_path(cr);
      break;
    default:
      return;
  }
  cairo_fill(cr);
}

// Styles cairo lacks become a butt end, because DrawCap paints them as separate shapes.
cairo_line_cap_t CairoCap(LineCap c) {
  return c == LineCapRound ? CAIRO_LINE_CAP_ROUND : c == LineCapSquare ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT;
}

bool SimpleCap(LineCap c) { return c == LineCapFlat || c == LineCapRound || c == LineCapSquare; }

// Figures are stroked one at a time, since each open one needs caps at its own two ends. Where
// cairo can make the caps itself they are left to it; otherwise the line is stroked with plain
// ends and DrawCap adds the shapes.
void StrokePath(cairo_t* cr, const Pen* pen, const GraphicsPath& path) {
  // A zero-width pen still draws one pixel, as it does on Windows.
  double w = pen->GetWidth() > 0 ? pen->GetWidth() : 1.0;
  SetSource(cr, PenColor(pen).GetValue());
  cairo_set_line_width(cr, w);
  LineJoin j = pen->GetLineJoin();
  cairo_set_line_join(cr, j == LineJoinRound ? CAIRO_LINE_JOIN_ROUND
                          : j == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                               : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, pen->miter_limit());
  bool dashed = !pen->dash_pattern().empty();
  if (dashed) {
    std::vector<double> d;
    // Dash lengths and the offset are in pen widths, while cairo wants them in user units.
    for (REAL v : pen->dash_pattern()) d.push_back(v * w);
    cairo_set_dash(cr, d.data(), int(d.size()), pen->dash_offset() * w);
  }
  LineCap sc = pen->GetStartCap(), ec = pen->GetEndCap();
  // cairo has one cap setting for both ends and also uses it on every dash. It can stand for the
  // pen's caps only if both ends match, the style is one cairo knows and the line is solid.
  bool uniform = sc == ec && SimpleCap(sc) && !dashed;
  cairo_set_line_cap(cr, dashed ? (pen->dash_cap() == DashCapRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT)
                                : uniform ? CairoCap(sc) : CAIRO_LINE_CAP_BUTT);
  // The figure is taken by value because its end points may be shortened below.
  for (Figure f : SplitFigures(path)) {
    if (f.nodes.empty()) continue;
    // A lone open point draws nothing. The check also guarantees the second node that the cap code
    // reads. A closed single point gets past it, but caps are off for closed figures.
    if (f.nodes.size() == 1 && !f.closed) continue;
    // Remembered before any shortening, so that the caps are still drawn at the true ends of the
    // line.
    PointF start = f.nodes.front().p[0], end = EndPoint(f.nodes.back());
    double sdx = 0, sdy = 0, edx = 0, edy = 0;
    bool caps = !f.closed && !uniform;
    if (caps) {
      // Directions pointing out of the line at each end.
      const auto& second = f.nodes[1];
      PointF toward = second.op == GraphicsPath::Op::Curve ? second.p[0] : second.p[0];
      sdx = start.X - toward.X;
      sdy = start.Y - toward.Y;
      const auto& last = f.nodes.back();
      // A curve leaves its end along the line from its last control point, so that point gives the
      // direction. For a straight segment the previous node's end does the same.
      PointF from = last.op == GraphicsPath::Op::Curve ? last.p[1] : EndPoint(f.nodes[f.nodes.size() - 2]);
      edx = end.X - from.X;
      edy = end.Y - from.Y;
      double sl = std::hypot(sdx, sdy), el = std::hypot(edx, edy);
      // When both points coincide the length is zero and the direction stays (0, 0), which avoids
      // a division by zero. Shortening is then skipped too.
      if (sl > 0) {
        sdx /= sl;
        sdy /= sl;
      }
      if (el > 0) {
        edx /= el;
        edy /= el;
      }
      // Arrow heads take the last stretch of the line, so the pen's square
      // end never shows past the tip.
      REAL ah, aw;
      bool filled;
      ArrowOf(pen, true, &ah, &aw, &filled);
      if (ah > 0 && sl > 0 && f.nodes[1].op == GraphicsPath::Op::Line) {
        // Nine tenths of the arrow length are removed, so line and head still overlap slightly and
        // no gap shows. The second limit stops the cut from running past the neighbouring point. A
        // pen 2 wide with arrow height 2 loses 3.6, but a segment only 3 long loses 2.97. Curves
        // are not shortened, as moving one end would change their shape.
        double cut = std::min(double(ah * w) * 0.9, sl * 0.99);
        f.nodes.front().p[0] = PointF(REAL(start.X - sdx * cut), REAL(start.Y - sdy * cut));
      }
      ArrowOf(pen, false, &ah, &aw, &filled);
      if (ah > 0 && el > 0 && f.nodes.back().op == GraphicsPath::Op::Line) {
        double cut = std::min(double(ah * w) * 0.9, el * 0.99);
        f.nodes.back().p[0] = PointF(REAL(end.X - edx * cut), REAL(end.Y - edy * cut));
      }
    }
    cairo_new_path(cr);
    for (const auto& n : f.nodes) {
      if (n.op == GraphicsPath::Op::Move) cairo_move_to(cr, n.p[0].X, n.p[0].Y);
      if (n.op == GraphicsPath::Op::Line) cairo_line_to(cr, n.p[0].X, n.p[0].Y);
      if (n.op == GraphicsPath::Op::Curve)
        cairo_curve_to(cr, n.p[0].X, n.p[0].Y, n.p[1].X, n.p[1].Y, n.p[2].X, n.p[2].Y);
    }
    if (f.closed) cairo_close_path(cr);
    cairo_stroke(cr);
    if (caps) {
      cairo_save(cr);
      // An unfilled arrow head is stroked, so the line's dashes must be off for it. The save and
      // restore around it bring back the dashes and line width for the next figure.
      cairo_set_dash(cr, nullptr, 0, 0);
      DrawCap(cr, sc, pen, true, start, sdx, sdy);
      DrawCap(cr, ec, pen, false, end, edx, edy);
      cairo_restore(cr);
    }
  }
}

template <typename P>
std::vector<PointF> ToF(const P* pts, INT count) {
  std::vector<PointF> out;
  for (INT i = 0; i < count; ++i) out.emplace_back(REAL(pts[i].X), REAL(pts[i].Y));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Graphics

Graphics::Graphics(HDC hdc) : target_(std::make_unique<GraphicsTarget>()) {
  // This checks the handle but keeps no pointer to the DC. Scope looks it up again at each call,
  // so a DC deleted in the meantime leads to an error status.
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!FindDc(hdc)) {
    status_ = InvalidParameter;
    return;
  }
  target_->hdc = hdc;
}

// On failure target_ still exists with empty fields. Later drawing calls then get a null context
// and return InvalidParameter.
Graphics::Graphics(Image* image) : target_(std::make_unique<GraphicsTarget>()) {
  if (!image || !image->data()) {
    status_ = InvalidParameter;
    return;
  }
  target_->image = image;
}

Graphics::~Graphics() {
  // Covers a caller who took a DC with GetHDC and did not give it back. A DC passed to the
  // constructor belongs to the caller and is left alone.
  if (target_ && target_->image_dc) DeleteDC(target_->image_dc);
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  if (mode == SmoothingModeInvalid) return InvalidParameter;
  smoothing_ = mode;
  return Ok;
}
Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
  if (mode == PixelOffsetModeInvalid) return InvalidParameter;
  pixel_offset_ = mode;
  return Ok;
}
Status Graphics::SetInterpolationMode(InterpolationMode mode) {
  if (mode == InterpolationModeInvalid) return InvalidParameter;
  interpolation_ = mode;
  return Ok;
}
Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  text_hint_ = hint;
  return Ok;
}
Status Graphics::SetCompositingMode(CompositingMode mode) {
  compositing_ = mode;
  return Ok;
}
// Accepted without effect, so callers that set it don't see an error.
Status Graphics::SetCompositingQuality(CompositingQuality) { return Ok; }
// Nothing is stored. Only the units that already equal pixels here are accepted, and others report
// NotImplemented so that the caller knows no scaling takes place.
Status Graphics::SetPageUnit(Unit unit) { return unit == UnitPixel || unit == UnitDisplay ? Ok : NotImplemented; }

Status Graphics::Clear(const Color& color) {
  GraphicsAccess::Scope s(*this);
  if (!s.cr()) return InvalidParameter;
  // The source operator replaces pixels together with their alpha, so clearing with a transparent
  // colour really empties the surface, where normal blending would change nothing. The clip still
  // limits the area.
  cairo_set_operator(s.cr(), CAIRO_OPERATOR_SOURCE);
  SetSource(s.cr(), color.GetValue());
  cairo_paint(s.cr());
  return Ok;
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
  if (!pen || !path) return InvalidParameter;
  GraphicsAccess::Scope s(*this);
  if (!s.cr()) return InvalidParameter;
  StrokePath(s.cr(), pen, *path);
  return Ok;
}

// Open figures are filled as if closed, which is how cairo_fill treats them. The rule decides
// about overlaps: alternate leaves areas covered twice empty, while winding fills them if both
// outlines run the same way.
Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
  if (!brush || !path) return InvalidParameter;
  GraphicsAccess::Scope s(*this);
  if (!s.cr()) return InvalidParameter;
  cairo_new_path(s.cr());
  GraphicsAccess::AddPath(s.cr(), *path);
  cairo_set_fill_rule(s.cr(), path->GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                     : CAIRO_FILL_RULE_EVEN_ODD);
  SetSource(s.cr(), brush->FillColor());
  cairo_fill(s.cr());
  return Ok;
}

// A null pen is caught by DrawPath, so the shape helpers don't check for it themselves.
Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  GraphicsPath p;
  p.AddLine(x1, y1, x2, y2);
  return DrawPath(pen, &p);
}

Status Graphics::DrawLines(const Pen* pen, const PointF* pts, INT count) {
  if (!pts || count < 2) return InvalidParameter;
  GraphicsPath p;
  p.AddLines(pts, count);
  return DrawPath(pen, &p);
}

Status Graphics::DrawLines(const Pen* pen, const Point* pts, INT count) {
  if (!pts || count < 2) return InvalidParameter;
  auto f = ToF(pts, count);
  return DrawLines(pen, f.data(), count);
}

// A width or height of zero or less leaves the path empty, so the call returns Ok and draws
// nothing.
Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
  GraphicsPath p;
  p.AddRectangle(RectF(x, y, w, h));
  return DrawPath(pen, &p);
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
  GraphicsPath p;
  p.AddRectangle(RectF(x, y, w, h));
  return FillPath(brush, &p);
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
  GraphicsPath p;
  p.AddEllipse(x, y, w, h);
  return DrawPath(pen, &p);
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
  GraphicsPath p;
  p.AddEllipse(x, y, w, h);
  return FillPath(brush, &p);
}

// Two points are enough here and draw a line there and back. The path is built with AddLines for
// that reason, as AddPolygon refuses fewer than three.
Status Graphics::DrawPolygon(const Pen* pen, const PointF* pts, INT count) {
  if (!pts || count < 2) return InvalidParameter;
  GraphicsPath p;
  p.AddLines(pts, count);
  p.CloseFigure();
  return DrawPath(pen, &p);
}

Status Graphics::DrawPolygon(const Pen* pen, const Point* pts, INT count) {
  if (!pts || count < 2) return InvalidParameter;
  auto f = ToF(pts, count);
  return DrawPolygon(pen, f.data(), count);
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* pts, INT count, FillMode mode) {
  if (!pts || count < 3) return InvalidParameter;
  GraphicsPath p(mode);
  p.AddPolygon(pts, count);
  return FillPath(brush, &p);
}

Status Graphics::FillPolygon(const Brush* brush, const Point* pts, INT count, FillMode mode) {
  if (!pts || count < 3) return InvalidParameter;
  auto f = ToF(pts, count);
  return FillPolygon(brush, f.data(), count, mode);
}

// Draws the image at one user unit per pixel, so the world transform may still scale it.
Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
  if (!image) return InvalidParameter;
  if (!image->data()) return InvalidParameter;
  REAL w = REAL(image->GetWidth()), h = REAL(image->GetHeight());
  return DrawImage(image, RectF(x, y, w, h), 0, 0, w, h, UnitPixel);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
  if (!image || !image->data()) return InvalidParameter;
  return DrawImage(image, RectF(x, y, w, h), 0, 0, REAL(image->GetWidth()), REAL(image->GetHeight()),
                   UnitPixel);
}

// The other overloads end up here. The source rectangle is in image pixels, and the trailing
// unnamed parameters are ignored.
Status Graphics::DrawImage(Image* image, const RectF& dest, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit,
                           const void*, void*, void*) {
  // A picture that failed to load draws nothing.
  if (!image || !image->data() || unit != UnitPixel) return InvalidParameter;
  // Nothing to draw counts as success, and the check also keeps sw and sh from being zero in the
  // divisions below. A negative destination width passes and mirrors the picture, since the scale
  // turns negative.
  if (dest.Width == 0 || dest.Height == 0 || sw == 0 || sh == 0) return Ok;
  ImageData* d = image->data();
  GraphicsAccess::Scope s(*this);
  cairo_t* cr = s.cr();
  if (!cr) return InvalidParameter;
  // The premultiplied copy is made under the drawing lock; drawing an image
  // onto itself reads a snapshot.
  std::vector<uint32_t> copy;
  // cairo's constructor wants a non-const pointer, but this surface serves only as a source and is
  // not drawn to.
  auto* pixels = const_cast<uint32_t*>(d->DrawSource());
  if (target_->image == image) {
    copy.assign(pixels, pixels + size_t(d->width) * d->height);
    pixels = copy.data();
  }
  s.Unshift();
  cairo_surface_t* src = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                             CAIRO_FORMAT_ARGB32, d->width, d->height,
                                                             d->width * 4);
  // The clip is needed because cairo_paint fills everything it can reach, and the pad mode set
  // below would spread the edge pixels far outside the destination.
  cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
  cairo_clip(cr);
  // Read from the bottom up: the source corner moves to the origin, is scaled, then moves to the
  // destination. With sx 10, sw 20, dest.X 100 and width 40, source pixel 15 lands at (15 - 10) *
  // 2 + 100 = 110.
  cairo_translate(cr, dest.X, dest.Y);
  cairo_scale(cr, dest.Width / sw, dest.Height / sh);
  cairo_translate(cr, -sx, -sy);
  cairo_set_source_surface(cr, src, 0, 0);
  // The pattern still belongs to the context, so it is adjusted here but must not be destroyed.
  cairo_pattern_t* pat = cairo_get_source(cr);
  // Beyond its border the image repeats its edge pixels, so smoothing at the rim does not blend
  // with transparency and leave a faint outline.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  if (interpolation_ == InterpolationModeNearestNeighbor) filter = CAIRO_FILTER_NEAREST;
  if (interpolation_ == InterpolationModeHighQuality || interpolation_ == InterpolationModeHighQualityBicubic ||
      interpolation_ == InterpolationModeHighQualityBilinear)
    filter = CAIRO_FILTER_BEST;
  cairo_pattern_set_filter(pat, filter);
  cairo_paint(cr);
  cairo_surface_destroy(src);
  return Ok;
}

// ---------------------------------------------------------------------------
// Strings

namespace {

struct TextBlock {
  // Whoever receives the block owns the layout and must release it with g_object_unref, as
  // DrawString and MeasureString do.
  PangoLayout* layout = nullptr;
  double x = 0, y = 0, w = 0, h = 0;  // the block's box in user space
  int lines = 0;
};

// Drawing and measuring both use this, so they agree on fonts, padding and line breaks. A negative
// length means the text ends at its terminator; otherwise exactly that many characters are read.
// The returned box has the side padding included in its width.
TextBlock LayoutString(cairo_t* cr, const WCHAR* text, INT length, const Font* font, const RectF& box,
                       bool from_point, const StringFormat* format, TextRenderingHint hint) {
  TextBlock b;
  std::wstring s = length < 0 ? std::wstring(text) : std::wstring(text, size_t(length));
  TextStyle st;
  st.face = font->face();
  st.em_px = font->EmPixels();
  st.bold = (font->GetStyle() & FontStyleBold) != 0;
  st.italic = (font->GetStyle() & FontStyleItalic) != 0;
  st.underline = (font->GetStyle() & FontStyleUnderline) != 0;
  st.strikeout = (font->GetStyle() & FontStyleStrikeout) != 0;
  st.antialias = hint != TextRenderingHintSingleBitPerPixel && hint != TextRenderingHintSingleBitPerPixelGridFit;
  const StringFormat* f = format ? format : StringFormat::GenericDefault();
  b.layout = MakeLayout(cr, st, ToUtf8(s.c_str(), int(s.size())));
  // The default format leaves a sixth of an em on either side.
  double pad = f->typographic() ? 0 : st.em_px / 6.0;
  // Lines break only inside a box that has a width. Text placed at a point, or with the no-wrap
  // flag, breaks only where the text itself has line ends.
  bool wrap = !from_point && box.Width > 0 && !(f->GetFormatFlags() & StringFormatFlagsNoWrap);
  if (wrap) {
    // Pango counts in 1/1024 of a pixel. With an em of 12 the padding is 2 a side, so a box 100
    // wide gives 96 pixels or 98304 units. The minimum of 1 matters because a negative width would
    // tell Pango not to wrap at all.
    pango_layout_set_width(b.layout, int(std::max(1.0, box.Width - 2 * pad) * PANGO_SCALE));
    pango_layout_set_wrap(b.layout, PANGO_WRAP_WORD_CHAR);
    StringTrimming t = f->GetTrimming();
    // The comparison relies on the enum order, in which the ellipsis styles come last. The height
    // limit tells Pango how many lines fit before it has to shorten the text.
    if (t >= StringTrimmingEllipsisCharacter && box.Height > 0) {
      pango_layout_set_height(b.layout, int(box.Height * PANGO_SCALE));
      pango_layout_set_ellipsize(b.layout, t == StringTrimmingEllipsisPath ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    }
  }
  PangoRectangle logical;
  pango_layout_get_extents(b.layout, nullptr, &logical);
  // An empty string has no width of its own, but the layout still has the height of one line, so
  // the box keeps a usable height.
  double tw = s.empty() ? 0 : double(logical.width) / PANGO_SCALE;
  double th = double(logical.height) / PANGO_SCALE;
  b.lines = pango_layout_get_line_count(b.layout);
  b.w = tw + 2 * pad;
  b.h = th;
  StringAlignment a = f->GetAlignment(), la = f->GetLineAlignment();
  if (wrap) {
    pango_layout_set_alignment(b.layout, a == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                         : a == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
  }
  double bw = from_point ? 0 : box.Width, bh = from_point ? 0 : box.Height;
  // Pango places wrapped lines inside its width; the box is where they show.
  double ink_left = wrap ? double(logical.x) / PANGO_SCALE : 0;
  if (wrap) {
    b.x = box.X + ink_left;
  } else {
    // For text at a point bw is 0, so the point itself is the anchor. A block 40 wide at x = 100
    // starts at 80 when centred and at 60 when far aligned, where it ends at the point.
    b.x = box.X + (a == StringAlignmentCenter ? (bw - b.w) / 2 : a == StringAlignmentFar ? bw - b.w : 0);
  }
  // The same rule applies vertically. A block taller than its box gives a negative difference, so
  // centred text overflows evenly above and below.
  b.y = box.Y + (la == StringAlignmentCenter ? (bh - b.h) / 2 : la == StringAlignmentFar ? bh - b.h : 0);
  return b;
}

}  // namespace

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& rect,
                            const StringFormat* format, const Brush* brush) {
  if (!text || !font || !brush || font->GetLastStatus() != Ok) return InvalidParameter;
  GraphicsAccess::Scope s(*this);
  cairo_t* cr = s.cr();
  if (!cr) return InvalidParameter;
  s.Unshift();
  // A rectangle with neither width nor height stands for a point, which is how the PointF
  // overloads call this method. Such text is neither wrapped nor clipped.
  bool from_point = rect.Width == 0 && rect.Height == 0;
  TextBlock b = LayoutString(cr, text, length, font, rect, from_point, format, text_hint_);
  const StringFormat* f = format ? format : StringFormat::GenericDefault();
  if (!from_point && !(f->GetFormatFlags() & StringFormatFlagsNoClip) && rect.Width > 0 && rect.Height > 0) {
    cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
    cairo_clip(cr);
  }
  // Must be the same formula as in LayoutString, because b.x marks the outer edge of the padded
  // block and the glyphs begin one padding further in.
  double pad = f->typographic() ? 0 : font->EmPixels() / 6.0;
  PangoRectangle logical;
  pango_layout_get_extents(b.layout, nullptr, &logical);
  double x = b.x + pad - double(logical.x) / PANGO_SCALE;
  SetSource(cr, brush->FillColor());
  cairo_move_to(cr, x, b.y);
  pango_cairo_show_layout(cr, b.layout);
  // Releases the layout that LayoutString handed over. There is no early return between the two,
  // so a new one would have to release it as well.
  g_object_unref(b.layout);
  return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
  return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

// Measures on a separate context and makes no Scope, so the world transform and clip have no
// influence and the result is in user units. It works even if the drawing target is gone.
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& rect,
                               const StringFormat* format, RectF* box, INT* fitted, INT* lines) const {
  if (!text || !font || !box || font->GetLastStatus() != Ok) return InvalidParameter;
  bool from_point = rect.Width == 0 && rect.Height == 0;
  TextBlock b = LayoutString(MeasureContext(), text, length, font, rect, from_point, format, text_hint_);
  double h = b.h;
  // The reported size is limited to the given rectangle, each side separately and only where that
  // side is above zero.
  if (!from_point && rect.Height > 0 && h > rect.Height) h = rect.Height;
  double w = b.w;
  if (!from_point && rect.Width > 0 && w > rect.Width) w = rect.Width;
  *box = RectF(REAL(b.x), REAL(b.y), REAL(w), REAL(h));
  if (fitted) *fitted = length < 0 ? INT(std::wcslen(text)) : length;
  if (lines) *lines = b.lines;
  g_object_unref(b.layout);
  return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const {
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               RectF* box) const {
  return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& rect,
                               RectF* box) const {
  return MeasureString(text, length, font, rect, nullptr, box);
}

// ---------------------------------------------------------------------------
// Transform and clip

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) { return transform_.Translate(dx, dy, order); }
// The transform is read when a drawing call builds its Scope, so a change affects later calls
// only. Clips already set keep the transform they were stored with.
Status Graphics::RotateTransform(REAL angle, MatrixOrder order) { return transform_.Rotate(angle, order); }
Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) { return transform_.Scale(sx, sy, order); }
Status Graphics::ResetTransform() { return transform_.Reset(); }
Status Graphics::SetTransform(const Matrix* m) {
  if (!m) return InvalidParameter;
  transform_ = *m;
  return Ok;
}
Status Graphics::GetTransform(Matrix* m) const {
  if (!m) return InvalidParameter;
  *m = transform_;
  return Ok;
}

// A rectangle without area yields a path without nodes, and clipping to that hides all later
// drawing until the clip is replaced or reset.
Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
  GraphicsPath p;
  p.AddRectangle(rect);
  return SetClip(&p, mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode) {
  if (!path) return InvalidParameter;
  // Unsupported modes return before clip_ is changed, so the earlier clip stays in force.
  if (mode != CombineModeReplace && mode != CombineModeIntersect) return NotImplemented;
  if (mode == CombineModeReplace) clip_.clear();
  // The path is copied and stored with the current transform, so neither later edits to the
  // caller's path nor later transforms move the clip. Replace has emptied the list first, while
  // Intersect adds to it and Scope applies the items in turn.
  clip_.push_back(ClipItem{transform_, std::make_unique<GraphicsPath>(*path), mode});
  return Ok;
}

Status Graphics::ResetClip() {
  clip_.clear();
  return Ok;
}

// A Graphics over a DC returns that same handle. Over an image, a DC is created on the first call
// and handed out again on later ones until ReleaseHDC. It draws into the memory DrawTarget
// returns, so the image must stay alive while it is in use. Null means there are no pixels to draw
// on.
HDC Graphics::GetHDC() {
  if (target_->hdc) return target_->hdc;
  if (!target_->image || !target_->image->data()) return nullptr;
  if (!target_->image_dc) {
    ImageData* d = target_->image->data();
    target_->image_dc = gdi_CreateSurfaceDC(d->DrawTarget(), d->width, d->height, d->width * 4);
  }
  return target_->image_dc;
}

void Graphics::ReleaseHDC(HDC hdc) {
  // Handles that this object did not create are ignored, so releasing the DC given to the
  // constructor does nothing.
  if (target_->image_dc && hdc == target_->image_dc) {
    // What was drawn through the DC is the picture now.
    if (target_->image->data()) target_->image->data()->DrawTarget();
    DeleteDC(target_->image_dc);
    // Clearing the handle lets the next GetHDC create a new DC and keeps the destructor from
    // deleting this one twice.
    target_->image_dc = nullptr;
  }
}

}  // namespace Gdiplus
