/*
 * Holds one picture as straight pixels plus, when needed, a premultiplied copy, and converts
 * between them when the stale one is asked for. Reading and drawing both start by composing the
 * selected animation frame, then go by two validity flags; code that writes straight pixels must
 * report it afterwards, or drawing would use the old premultiplied copy. Turns change the pixels
 * at once and are remembered for animations, so frames composed later come out the same way round.
 */
#include "image_data.h"

using namespace gdi_internal;

namespace Gdiplus {
namespace {

// One RotateFlipType on w x h pixels: clockwise quarter turns first, then
// the horizontal flip.
void TurnPixels(picture::PixelBuffer* px, int* w, int* h, int type) {
  int rot = type & 3;
  bool flip_x = type >= 4;
  int ow = *w, oh = *h;
  int nw = (rot & 1) ? oh : ow, nh = (rot & 1) ? ow : oh;
  picture::PixelBuffer out(px->size());
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      int nx, ny;
      switch (rot) {
        case 1:
          nx = oh - 1 - y;
          ny = x;
          break;
        case 2:
          nx = ow - 1 - x;
          ny = oh - 1 - y;
          break;
        case 3:
          nx = y;
          ny = ow - 1 - x;
          break;
        default:
          nx = x;
          ny = y;
      }
      if (flip_x) nx = nw - 1 - nx;
      out[size_t(ny) * nw + nx] = (*px)[size_t(y) * ow + x];
    }
  px->swap(out);
  *w = nw;
  *h = nh;
}

// 'first' then 'then' as one type: a flip turns later rotations around.
int ComposeTurns(int first, int then) {
  // Turn right, flip, turn right: first 5, then 1 gives (1 + 4 - 1) & 3 = 0 with the flip kept, so
  // type 4, the flip alone.
  int rot = ((first & 3) + ((first >= 4) ? 4 - (then & 3) : (then & 3))) & 3;
  bool flip = (first >= 4) != (then >= 4);
  return rot | (flip ? 4 : 0);
}

}  // namespace

ImageData::ImageData(int w, int h, picture::PixelBuffer straight)
    : width(w), height(h), straight_(std::move(straight)) {}

// opaque_ tests the member animation_, which is already set because it is declared before opaque_.
ImageData::ImageData(picture::Picture&& decoded)
    : width(decoded.width), height(decoded.height), straight_(std::move(decoded.pixels)),
      animation_(std::move(decoded.animation)), opaque_(!decoded.alpha && !animation_) {}

void ImageData::SelectFrame(int index) { active_ = index; }

std::vector<int> ImageData::Delays() const {
  std::vector<int> out;
  if (animation_)
    for (const picture::GifFrame& f : animation_->frames) out.push_back(f.delay);
  return out;
}

void ImageData::EnsureFrame() {
  if (!animation_ || shown_ == active_) return;
  if (!pristine_) canvas_.Forget();
  // width and height describe the turned picture, but the canvas composes unturned, so an odd turn
  // swaps them back.
  int w = (turn_ & 1) ? height : width, h = (turn_ & 1) ? width : height;
  canvas_.Show(*animation_, w, h, size_t(active_), &straight_);
  shown_ = active_;
  straight_ok_ = true;
  premultiplied_ok_ = false;
  pristine_ = turn_ == 0;
  if (turn_) TurnPixels(&straight_, &w, &h, turn_);
}

picture::PixelBuffer& ImageData::Pixels() {
  EnsureFrame();
  if (!straight_ok_) {
    // Pixels the drawing left alone keep their exact straight value.
    for (size_t i = 0; i < straight_.size(); ++i)
      if (Premultiply(straight_[i]) != premultiplied_[i]) straight_[i] = Unpremultiply(premultiplied_[i]);
    straight_ok_ = true;
    premultiplied_ok_ = true;
  }
  return straight_;
}

void ImageData::Changed() {
  opaque_ = false;
  premultiplied_ok_ = false;
  pristine_ = false;
}

const uint32_t* ImageData::DrawSource() {
  EnsureFrame();
  if (!straight_ok_) return premultiplied_.data();
  if (!premultiplied_ok_) {
    // An empty premultiplied_ tells the return below to hand out the straight words, which are the
    // same when alpha is 255 throughout.
    bool opaque = premultiplied_.empty() &&
                  (opaque_ || std::all_of(straight_.begin(), straight_.end(), [](uint32_t v) { return (v >> 24) == 255; }));
    if (!opaque) {
      premultiplied_.resize(straight_.size());
      std::transform(straight_.begin(), straight_.end(), premultiplied_.begin(), Premultiply);
    }
    premultiplied_ok_ = true;
  }
  return premultiplied_.empty() ? straight_.data() : premultiplied_.data();
}

uint32_t* ImageData::DrawTarget() {
  DrawSource();
  if (premultiplied_.empty()) premultiplied_ = straight_;
  opaque_ = false;
  straight_ok_ = false;
  pristine_ = false;
  return premultiplied_.data();
}

void ImageData::Turn(int type) {
  // Composes the current frame under the old turn_; updating turn_ first would turn that frame
  // twice.
  Pixels();
  TurnPixels(&straight_, &width, &height, type);
  Changed();
  if (animation_) turn_ = ComposeTurns(turn_, type);
}

}  // namespace Gdiplus
