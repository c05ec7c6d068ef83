/*
 * Turns the window's messages into drawing, text placement, selection and pointer samples on one
 * canvas. The base class sends a message to a virtual handler, and each mode overrides the ones it
 * needs. A press takes the mouse capture, moves build up the effect, and the release gives the
 * capture back and settles the result. New controls go into the canvas container, which owns them,
 * so the modes hold plain pointers. A finished shape goes to the page store before the canvas is
 * notified.
 */
#include "InputModes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CanvasContainerUI.h"
#include "SelectRectToolUI.h"
#include "ShapeTools.h"
#include "TextTool3UI.h"

namespace vellix {

namespace {

bool LeftHeld(WPARAM wParam) { return (wParam & MK_LBUTTON) != 0; }

// 3 pixels or more on either axis.
bool Moved(POINT a, POINT b) { return std::abs(a.x - b.x) >= 3 || std::abs(a.y - b.y) >= 3; }

// Intersects r with b but does not normalise: r from 700 to 720 against a right bound of 640 gives
// left 700 and right 640. PlaceFloating floors such a width at 0.
RECT Clamp(RECT r, const RECT& b) {
  r.left = std::max(r.left, b.left);
  r.top = std::max(r.top, b.top);
  r.right = std::min(r.right, b.right);
  r.bottom = std::min(r.bottom, b.bottom);
  return r;
}

// Orders the corners so that a drag in any direction works: (50,80) and (20,100) give left 20, top
// 80, right 50, bottom 100.
RECT Spanned(POINT a, POINT b) {
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// A floating frame placed by window rectangle.
void PlaceFloating(DuiLib::CControlUI* control, const RECT& rc) {
  // The fixed position counts from the parent's corner while SetPos takes window coordinates: left
  // 120 under a parent at 20 is fixed at 100.
  RECT origin{0, 0, 0, 0};
  if (control->GetParent()) origin = control->GetParent()->GetPos();
  control->SetFixedXY(SIZE{rc.left - origin.left, rc.top - origin.top});
  control->SetFixedWidth(std::max<LONG>(0, rc.right - rc.left));
  control->SetFixedHeight(std::max<LONG>(0, rc.bottom - rc.top));
  control->SetPos(rc);
}

// The frame starts with an empty rectangle and takes no mouse input, so it shows only once a sweep
// places it. The container must exist by now, because it is what owns the frame.
CSelectRectToolUI* NewFrame(MainCanvas* canvas, int inset) {
  auto* frame = new CSelectRectToolUI;
  frame->SetFloat(true);
  frame->SetInset(RECT{inset, inset, inset, inset});
  frame->SetBorderColor(0xFFFF00FF);
  frame->SetBorderSize(2);
  frame->SetMouseEnabled(false);
  if (canvas->Container()) canvas->Container()->Add(frame);
  PlaceFloating(frame, RECT{0, 0, 0, 0});
  return frame;
}

// Removing the frame also frees it, so the caller's pointer is dead afterwards; only destructors
// call this.
void DropFrame(MainCanvas* canvas, CSelectRectToolUI* frame) {
  if (frame && canvas->Container()) canvas->Container()->Remove(frame);
}

void Debug(const char* text) { OutputDebugStringA(text); }

}  // namespace

// --- Task ------------------------------------------------------------------

LRESULT Task::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      return OnKeyDown(wParam, lParam);
    case WM_KEYUP:
      return OnKeyUp(wParam, lParam);
    case WM_LBUTTONDOWN:
      return OnLButtonDown(wParam, lParam);
    case WM_LBUTTONUP:
      return OnLButtonUp(wParam, lParam);
    case WM_MOUSEMOVE:
      // The layer's "no position" move.
      if (lParam == -1) return 0;
      return OnMouseMove(wParam, lParam);
    case WM_RBUTTONDOWN:
      return OnRButtonDown(wParam, lParam);
    case WM_RBUTTONUP:
      return OnRButtonUp(wParam, lParam);
    case WM_MOUSEWHEEL:
      return OnMouseWheel(wParam, lParam);
    case WM_LBUTTONDBLCLK:
      return OnLButtonDClick(wParam, lParam);
    default:
      return 0;
  }
}

// The cursor belongs to the window class, not to the mode, so it stays until another call replaces
// it.
void Task::SetClassCursor(LPCWSTR cursor) {
  if (HWND hwnd = canvas_->GetHWND())
    SetClassLongPtrW(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, cursor)));
}

// With the capture held, moves and the release still arrive when the pointer leaves the window.
// Points can then be negative or past the client area, hence the clamping in the move handlers.
void Task::Capture() {
  if (HWND hwnd = canvas_->GetHWND()) SetCapture(hwnd);
}

void Task::Release() { ReleaseCapture(); }

// --- Shape drag ------------------------------------------------------------

RectTaskImpl::~RectTaskImpl() { DropDragged(); }

// Concerns only a shape still being dragged, which is in the container but not yet in the page
// store. Calling it again does nothing, since the pointer is cleared.
void RectTaskImpl::DropDragged() {
  // The container owns a shape it holds: removing it there frees it.
  if (shape_ && canvas_->Container()) canvas_->Container()->Remove(shape_);
  shape_ = nullptr;
  pressed_ = false;
}

void RectTaskImpl::SetShape(int shape) {
  DropDragged();
  shape_number_ = shape;
  start_ = POINT{-10, -10};
}

void RectTaskImpl::Activate() {
  DropDragged();
  SetClassCursor(IDC_CROSS);
}

// Only notes the press. The shape is made on the first move, so a plain click creates no control.
int RectTaskImpl::OnLButtonDown(WPARAM, LPARAM lParam) {
  Capture();
  start_ = PointOf(lParam);
  pressed_ = true;
  return 0;
}

int RectTaskImpl::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  // A button pressed elsewhere (or before this mode) starts no shape here.
  if (!LeftHeld(wParam) || !pressed_) return 0;
  POINT pt = PointOf(lParam);
  if (!shape_) {
    if (!canvas_->Container()) return 0;
    shape_ = CreateShape(shape_number_, canvas_->PenColor(), canvas_->PenWidth(), static_cast<float>(canvas_->Scale()));
    if (!shape_) return 0;
    shape_->SetOffset(canvas_->Store().scroll_offset());
    canvas_->Container()->Add(shape_);
    // A line keeps its start from here on and later moves set only its end; box shapes are
    // recomputed from both points each time.
    if (auto* line = dynamic_cast<CLineToolUI*>(shape_)) line->SetStart(start_.x, start_.y);
  }
  const RECT b = canvas_->Bounds();
  const LONG l = b.left + 3, t = b.top + 3, r = b.right - 3, bm = b.bottom - 3;
  if (auto* arrow = dynamic_cast<CArrowToolUI*>(shape_)) {
    // An arrow end past the limit is pulled 15 pixels inside it, not onto it: with bounds 0 to 640
    // the limits are 3 and 637, so x = 1 becomes 18 and x = 700 becomes 622.
    if (pt.x < l) pt.x = l + 15;
    if (pt.y < t) pt.y = t + 15;
    if (r < pt.x) pt.x = r - 15;
    if (bm < pt.y) pt.y = bm - 15;
    arrow->SetEnd(pt.x, pt.y);
  } else if (auto* line = dynamic_cast<CLineToolUI*>(shape_)) {
    line->SetEnd(std::min(std::max<LONG>(pt.x, l), r), std::min(std::max<LONG>(pt.y, t), bm));
  } else {
    // Points are held 3 pixels inside the bounds and the box then grows by 3, so it cannot pass
    // them. With bounds from 0,0, a drag from (10,10) to (100,60) gives 7, 7, 103, 63.
    const RECT rc{std::max(std::min(start_.x, pt.x), l) - 3, std::max(std::min(start_.y, pt.y), t) - 3,
                  std::min(std::max(start_.x, pt.x), r) + 3, std::min(std::max(start_.y, pt.y), bm) + 3};
    shape_->Place(rc);
  }
  return 0;
}

int RectTaskImpl::OnLButtonUp(WPARAM, LPARAM lParam) {
  Release();
  pressed_ = false;
  const POINT pt = PointOf(lParam);
  // Compares the release with the press, not with the path between: 9 pixels on both axes drops
  // the shape, 10 on one axis keeps it, and a drag out and back leaves nothing.
  if (std::abs(pt.x - start_.x) < 10 && std::abs(pt.y - start_.y) < 10) {
    DropDragged();
    return 0;
  }
  if (shape_) {
    CShapeUI* done = shape_;
    // Cleared before the hand-over, as a later DropDragged would otherwise free a shape the page
    // store lists. The store comes before the notice because the notice also stores the current
    // page.
    shape_ = nullptr;
    canvas_->Store().AddShape(done, true);
    canvas_->NotifyAdded(done);
  }
  return 0;
}

// --- Text ------------------------------------------------------------------

void TextTaskImpl::Activate() {
  // Forgets the box without removing it. MainCanvas::RemoveShape relies on this before it frees a
  // control.
  current_ = nullptr;
  SetClassCursor(IDC_IBEAM);
}

int TextTaskImpl::OnLButtonDown(WPARAM, LPARAM lParam) {
  Capture();
  const POINT pt = PointOf(lParam);
  // A press on an existing shape creates no box. It passes on to the kit for a focused text box or
  // another kind of shape, and stops here for a text box without focus.
  if (ToolBase* hit = canvas_->Store().HitTest(pt.x, pt.y)) {
    char line[128];
    std::snprintf(line, sizeof line, "OnLButtonDown %ls \n", hit->Control()->GetClass());
    Debug(line);
    auto* box = static_cast<DuiLib3::CTextTool3UI*>(hit->Control()->GetInterface(L"TextTool"));
    if (!box) {
      Debug("33333\r\n");
      Debug("OnLButtonDown add text tool\n");
      return 0;
    }
    if (!box->IsFocused()) {
      Debug("22222\r\n");
      return 1;
    }
    Debug("11111\r\n");
    return 0;
  }
  // The press that ends an edit makes no new box; the next one on an empty spot does.
  if (current_ && current_->IsFocused()) {
    // The box loses the focus: it reports itself, or leaves when empty.
    current_ = nullptr;
    canvas_->FocusContainer();
    return 1;
  }
  if (!canvas_->Container()) return 0;
  auto* box = DuiLib3::CTextTool3UI::Create(canvas_->PenColor(), canvas_->PenWidth(),
                                            static_cast<float>(canvas_->Scale()));
  box->SetOffset(canvas_->Store().scroll_offset());
  box->SetOwner(canvas_);
  canvas_->Container()->Add(box);
  const RECT inset = box->GetInset();
  // Shifts the box by its inset so the text starts at the press, one line high: a press at (50,40)
  // with insets of 4 and a line bottom of 20 gives 46, 36, 150, 64.
  box->Place(RECT{pt.x - inset.left, pt.y - inset.top, pt.x + 100, pt.y + inset.bottom + box->MeasureLine().bottom});
  // Until the release the box is only in the container; OnLButtonUp takes it from new_ and adds it
  // to the page store.
  new_ = current_ = box;
  Debug("OnLButtonDown add text tool\n");
  return 0;
}

int TextTaskImpl::OnLButtonUp(WPARAM, LPARAM) {
  Release();
  if (new_) {
    DuiLib3::CTextTool3UI* box = new_;
    new_ = nullptr;
    canvas_->Store().AddShape(box, true);
    canvas_->NotifyAdded(box);
  }
  return 0;
}

int TextTaskImpl::OnLButtonDClick(WPARAM, LPARAM lParam) {
  // Makes the text box under the pointer the current one; a double click elsewhere leaves current_
  // as it was.
  POINT pt = PointOf(lParam);
  if (DuiLib::CControlUI* under = canvas_->PaintManager()->FindControl(pt))
    if (auto* box = static_cast<DuiLib3::CTextTool3UI*>(under->GetInterface(L"TextTool"))) current_ = box;
  return 0;
}

// --- Select ----------------------------------------------------------------

SelectTaskImpl::SelectTaskImpl(MainCanvas* canvas) : Task(canvas), frame_(NewFrame(canvas, 1)) {}

SelectTaskImpl::~SelectTaskImpl() {
  canvas_->Store().ClearSelection();
  DropFrame(canvas_, frame_);
}

void SelectTaskImpl::Activate() { canvas_->Store().ClearSelection(); }

int SelectTaskImpl::OnKeyDown(WPARAM wParam, LPARAM) {
  if (wParam == VK_DELETE) canvas_->RemoveSelected();
  return 0;
}

int SelectTaskImpl::OnLButtonDown(WPARAM, LPARAM lParam) {
  Capture();
  start_ = last_ = PointOf(lParam);
  POINT pt = start_;
  DuiLib::CControlUI* under = canvas_->PaintManager()->FindControl(pt);
  // Empty ground or the mask begins a sweep, as does a control that matches no live shape below.
  if (!under || under == canvas_->Mask()) {
    kind_ = 0;
    return 0;
  }
  for (ToolBase* shape : canvas_->Store().live()) {
    if (shape->Control() != under) continue;
    // Hit code 4 begins a move, other codes a resize.
    kind_ = shape->HitTest(pt.x, pt.y) == 4 ? 1 : 2;
    // Pressing an unselected shape replaces the selection, while pressing a selected one keeps the
    // group so that it can be dragged together.
    if (!canvas_->Store().IsSelected(shape)) canvas_->Store().ClearSelection();
    canvas_->Store().AddToSelection(shape);
    return 0;
  }
  kind_ = 0;
  return 0;
}

int SelectTaskImpl::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  const POINT pt = PointOf(lParam);
  PageStore& store = canvas_->Store();
  // Without the button this is hovering: the shape under the pointer gets state 1 and the others
  // 0, while states 2 and 3 are left alone.
  if (!LeftHeld(wParam)) {
    ToolBase* over = store.HitTest(pt.x, pt.y);
    for (ToolBase* shape : store.live()) {
      const int state = shape->GetState();
      if (state == 2 || state == 3) continue;
      const int want = shape == over ? 1 : 0;
      if (state != want) shape->SetState(want);
    }
    return 0;
  }
  // last_ is not updated here, so small steps add up: three moves of 1 pixel act on the third.
  if (!Moved(pt, last_)) return 0;
  const RECT b = canvas_->Bounds();
  if (kind_ == 0) {
    const RECT r = Clamp(Spanned(start_, pt), b);
    PlaceFloating(frame_, r);
    // The selection is rebuilt from the whole sweep on each step, so shapes drop out again when
    // the sweep shrinks.
    store.ClearSelection();
    store.SelectInRect(r.left, r.top, r.right, r.bottom);
  } else if (kind_ == 2) {
    char line[64];
    std::snprintf(line, sizeof line, "%d-%d \r\n", static_cast<int>(pt.x), static_cast<int>(pt.y));
    Debug(line);
    // Beyond the bounds the shape must not see the move.
    if (pt.x > b.right || pt.y > b.bottom) return 1;
  } else if (store.SelectionCount() > 0) {
    // Moves by the step since the last handled point: from (100,100) to (105,98) is 5, -2.
    store.MoveSelection(pt.x - last_.x, pt.y - last_.y, b);
  }
  last_ = pt;
  return 0;
}

int SelectTaskImpl::OnLButtonUp(WPARAM, LPARAM lParam) {
  Release();
  const POINT pt = PointOf(lParam);
  PageStore& store = canvas_->Store();
  ToolBase* over = store.HitTest(pt.x, pt.y);
  const bool left_ctrl = GetKeyState(VK_LCONTROL) < 0;
  // Only a release on the very pixel of the press counts as a click; otherwise the drag is
  // finished below.
  if (pt.x == start_.x && pt.y == start_.y) {
    if (over && !store.IsSelected(over)) {
      if (!left_ctrl) store.ClearSelection();
      store.AddToSelection(over);
    } else if (over && left_ctrl) {
      store.RemoveFromSelection(over);
    } else if (!over) {
      store.ClearSelection();
    }
    return 0;
  }
  if (kind_ == 0) {
    PlaceFloating(frame_, RECT{0, 0, 0, 0});
  } else {
    // A move or resize is reported once, at its end, not at each step.
    canvas_->NotifySelectionModified();
  }
  return 0;
}

// --- Sweep -----------------------------------------------------------------

EraseTaskImpl::EraseTaskImpl(MainCanvas* canvas) : Task(canvas), frame_(NewFrame(canvas, 6)) {}

EraseTaskImpl::~EraseTaskImpl() { DropFrame(canvas_, frame_); }

int EraseTaskImpl::OnLButtonDown(WPARAM, LPARAM lParam) {
  if (!canvas_->GetHWND()) return 1;
  Capture();
  start_ = last_ = PointOf(lParam);
  return 0;
}

int EraseTaskImpl::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  const POINT pt = PointOf(lParam);
  PageStore& store = canvas_->Store();
  if (LeftHeld(wParam)) {
    if (!Moved(pt, last_)) return 0;
    const RECT r = Clamp(Spanned(start_, pt), canvas_->Bounds());
    PlaceFloating(frame_, r);
    store.ClearSelection();
    store.SetSelection(store.ShapesInRect(r.left, r.top, r.right, r.bottom));
    last_ = pt;
    return 0;
  }
  // With two or more shapes selected, hovering changes nothing, so a sweep's result outlasts the
  // pointer moving on.
  if (store.SelectionCount() > 1) return 0;
  ToolBase* over = store.HitTest(pt.x, pt.y);
  if (over && over->HitTest(pt.x, pt.y) != 0) {
    store.ClearSelection();
    over->SetState(1);
    store.AddToSelection(over);
    over->Control()->Invalidate();
  }
  return 0;
}

// Collapses the frame only; the swept selection stays.
int EraseTaskImpl::OnLButtonUp(WPARAM, LPARAM) {
  Release();
  PlaceFloating(frame_, RECT{0, 0, 0, 0});
  return 0;
}

// --- Pointer samples -------------------------------------------------------

int PolylineTaskImpl::OnLButtonDown(WPARAM, LPARAM lParam) {
  Capture();
  last_ = PointOf(lParam);
  return 0;
}

int PolylineTaskImpl::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  const POINT pt = PointOf(lParam);
  // A difference of 3 is ignored and 4 passes. Hover moves do not update last_, so they are
  // measured from the last press or drag point.
  if (std::abs(pt.x - last_.x) <= 3 && std::abs(pt.y - last_.y) <= 3) return 0;
  if (LeftHeld(wParam)) {
    if (!dragging_) {
      // The press point goes out first, so the stroke starts where the button went down: a press
      // at (10,10) and a move to (20,10) send both points as kind 1.
      canvas_->SendPointerSample(1, last_.x, last_.y);
      dragging_ = true;
    }
    last_ = pt;
    canvas_->SendPointerSample(1, pt.x, pt.y);
  } else {
    canvas_->SendPointerSample(2, pt.x, pt.y);
  }
  return 0;
}

int PolylineTaskImpl::OnLButtonUp(WPARAM, LPARAM) {
  Release();
  // A click without a drag sends no closing sample. The closing one repeats the last point sent,
  // not the release position.
  if (dragging_) {
    canvas_->SendPointerSample(0, last_.x, last_.y);
    dragging_ = false;
  }
  return 0;
}

}  // namespace vellix
