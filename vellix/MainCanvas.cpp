/*
 * Runs the drawing window: it loads the layout, finds its controls, and passes input first to the
 * current mode and then to the paint manager. Shapes live in two places, the page store that lists
 * them and the container that owns their controls, so adding or removing one touches both. Local
 * edits leave through Tell, which stores the page and calls the delegate, while ApplyRemote takes
 * in outside changes and stores the page itself. The scale follows the window's width, and view
 * positions are converted with it.
 */
#include "MainCanvas.h"

#include <cmath>

#include "BoardJson.h"
#include "CanvasContainerUI.h"
#include "CanvasUtil.h"
#include "ShapeTools.h"
#include "common/json_writer.h"
#include "CanvasUI.h"
#include "PenIconUI.h"
#include "InputModes.h"
#include "TextTool3UI.h"
#include "TextToolUI.h"

namespace vellix {

void ViewScale::SetContentSize(double w, double h) {
  content_width = w;
  content_height = h;
  Rescale();
}

void ViewScale::SetViewSize(double w, double h) {
  view_width = w;
  view_height = h;
  Rescale();
}

// Only the width decides the scale: a view 960 wide over content 1920 wide gives 0.5, whatever the
// heights.
void ViewScale::Rescale() {
  // A board without width keeps the last scale rather than dividing by 0.
  if (content_width > 0) scale = view_width / content_width;
}

// Names must match the layout's spelling exactly. A null or unlisted name gives null, meaning no
// control from here.
DuiLib::CControlUI* CDialogBuilderCallbackEx::CreateControl(LPCTSTR pstrClass) {
  const std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"Canvas") return new CCanvasUI;
  if (c == L"CanvasContainer") return new CCanvasContainerUI;
  if (c == L"TextTool") return new CTextToolUI;
  if (c == L"PenIconTool") return new CPenIconUI;
  if (c == L"RectangleTool") return new CRectangleToolUI;
  if (c == L"EllipseTool") return new CEllipseToolUI;
  if (c == L"PenclieTool") return new CPencileUI;
  if (c == L"ArrowTool") return new CArrowToolUI;
  if (c == L"ImageTool") return new CImageToolUI;
  if (c == L"LineTool") return new CLineToolUI;
  return nullptr;
}

MainCanvas::MainCanvas() = default;

MainCanvas::~MainCanvas() {
  pm_.RemoveTranslateAccelerator(this);
  // The modes go while the store and container still exist, because their destructors clear the
  // selection and remove their frames. current_ points into modes_, so it is cleared first.
  current_ = nullptr;
  for (auto& mode : modes_) mode.reset();
}

void MainCanvas::SetContentSize(int width, int height) {
  view_.SetContentSize(width, height);
  Relayout();
}

// The six shape modes share slot 0. The slot numbers must agree with the order in which OnCreate
// fills them; an unlisted mode, such as 11, has no object.
InputMode* MainCanvas::ModeObject(int mode) const {
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
      return modes_[0].get();
    case 12:
      return modes_[1].get();
    case 9:
      return modes_[2].get();
    case 5:
      return modes_[3].get();
    case 10:
      return modes_[4].get();
    case 13:
      return modes_[5].get();
    default:
      return nullptr;
  }
}

void MainCanvas::SetMode(int mode) {
  mode_ = mode;
  current_ = ModeObject(mode);
  // A shape drag cut short by the change leaves nothing behind.
  if (auto* drag = static_cast<RectTaskImpl*>(modes_[0].get())) {
    drag->Cancel();
    // The mode number doubles as the number of the shape to draw. Activate comes after this, once
    // the mode knows its shape.
    if (current_ == drag) drag->SetShape(mode);
  }
  if (current_) current_->Activate();
}

void MainCanvas::SetScrollOffset(int offset, bool apply) {
  view_.offset = offset;
  if (layout_) {
    const SIZE pos = layout_->GetScrollPos();
    // The offset is in content units and the scroll position in pixels: offset 300 at scale 0.5
    // scrolls to 150. The horizontal position is kept.
    layout_->SetScrollPos(SIZE{pos.cx, static_cast<LONG>(std::trunc(view_.scale * offset))});
  }
  store_.SetScrollOffset(offset, apply);
}

// The left inset widens all four sides: a 640 x 464 client area with inset 5 gives -5, -5, 645,
// 469.
RECT MainCanvas::Bounds() const {
  const int i = container_ ? container_->GetInset().left : 0;
  return RECT{-i, -i, client_.right - client_.left + i, client_.bottom - client_.top + i};
}

void MainCanvas::FocusContainer() {
  if (container_) pm_.SetFocus(container_);
}

void MainCanvas::SendPointerSample(int kind, int x, int y) {
  if (!delegate_) return;
  PointerSample sample;
  sample.kind = kind;
  sample.x = static_cast<int32_t>(std::trunc(x / view_.scale));
  // The scroll offset is in content units already, so it is added after the division: at scale 0.5
  // and offset 300, view point (100,50) becomes (200,400).
  sample.y = static_cast<int32_t>(std::trunc(y / view_.scale + store_.scroll_offset()));
  sample.scale = view_.scale;
  // The sample is a local, so the delegate may use the pointer only during the call.
  delegate_->OnPointer(&sample);
}

void MainCanvas::Tell(int kind, const Json::Value& value) {
  const std::string text = WriteJsonCompact(value);
  // Storing comes before the delegate call, so a delegate that asks for the document finds the
  // change in it. It happens without a delegate too.
  store_.StoreCurrentPage();
  if (delegate_) delegate_->OnGraphicsChanged(kind, text.c_str());
}

void MainCanvas::NotifyAdded(ToolBase* shape) { Tell(0, ShapeRecord(shape)); }

void MainCanvas::NotifySelectionModified() { Tell(1, store_.SelectionJson()); }

void MainCanvas::NotifyShapeModified(ToolBase* shape) {
  Json::Value records(Json::arrayValue);
  records.append(ShapeRecord(shape));
  Tell(1, records);
}

// The store lets go first, since removing the control from the container frees the shape. The
// caller must not use it afterwards.
void MainCanvas::DropShape(ToolBase* shape) {
  store_.RemoveLive(shape);
  if (container_) container_->Remove(shape->Control());
}

void MainCanvas::RemoveSelected() {
  // The selection is copied and the ids are collected before the loop, because the shapes are gone
  // after it.
  const std::vector<ToolBase*> selected = store_.selection();
  const Json::Value ids = store_.RemovalJson();
  for (ToolBase* shape : selected)
    if (container_) container_->Remove(shape->Control());
  Tell(2, ids);
}

void MainCanvas::RemoveShape(ToolBase* shape) {
  // Makes the text mode forget its current box, which may be the one freed below.
  if (modes_[3]) modes_[3]->Activate();
  Json::Value ids(Json::arrayValue);
  // The id is read while the shape still exists.
  ids.append(shape->id());
  DropShape(shape);
  Tell(2, ids);
}

void MainCanvas::SetPage(int page_id) {
  page_id_ = page_id;
  // Selection and old controls go before the store changes page, so the selection holds no freed
  // shape. Null graphics leave the new page empty.
  store_.ClearSelection();
  const std::vector<ToolBase*> shown = store_.live();
  for (ToolBase* shape : shown)
    if (container_) container_->Remove(shape->Control());
  store_.SetCurrentPage(page_id);
  const Json::Value graphics = store_.PageGraphics(page_id);
  if (!graphics.isNull()) BuildShapes(graphics);
  // Restarting the mode makes it let go of what it held on the old page, such as a current text
  // box.
  if (current_) current_->Activate();
}

// Creates the control and puts it in the container, but not in the page store: the caller fills it
// with FromJson and then calls AddShape. Null when there is no container, the record has wrong
// types or CreateShape makes nothing.
ToolBase* MainCanvas::MakeShape(const Json::Value& record) {
  if (!container_ || !RecordTypesOk(record)) return nullptr;
  RecordReader r(record);
  const int shape = r.Int("shape");
  const uint32_t colour = r.Color("color");
  const int width = r.Int("width");
  if (shape == 5) {
    // A record's width is the font height already, not a size code.
    auto* box = DuiLib3::CTextTool3UI::Create(colour, 0, static_cast<float>(view_.scale));
    box->SetWidth(width);
    box->SetOwner(this);
    box->SetReadOnly(!text_editable_);
    container_->Add(box);
    box->SetOffset(store_.scroll_offset());
    return box;
  }
  CShapeUI* control = CreateShape(shape, colour, width, static_cast<float>(view_.scale));
  if (!control) return nullptr;
  container_->Add(control);
  // End points in a record are as the view at this offset shows them.
  control->SetOffset(store_.scroll_offset());
  return control;
}

void MainCanvas::BuildShapes(const Json::Value& graphics) {
  if (!graphics.isArray()) return;
  for (const Json::Value& record : graphics) {
    ToolBase* shape = MakeShape(record);
    // A record that yields no shape is skipped and the rest still load.
    if (!shape) continue;
    auto* box = dynamic_cast<DuiLib3::CTextTool3UI*>(shape);
    // Filling a box from the document is no edit of the user's.
    if (box) box->SetChangeNotify(false);
    shape->FromJson(record);
    if (box) {
      box->SetChangeNotify(true);
      box->SetState(0);
      box->SetReadOnly(!text_editable_);
    }
    shape->SetOffset(store_.scroll_offset());
    store_.AddShape(shape, false);
  }
}

void MainCanvas::LoadAll(const std::string& document) {
  Json::Value parsed;
  // Text that does not parse leaves the present document and page as they are.
  if (!ParseBoardJson(document, &parsed)) return;
  store_.LoadAll(&parsed);
  if (page_id_ != -1) SetPage(page_id_);
}

std::string MainCanvas::SaveAll() const { return store_.SaveAll(); }

// Kind 0 adds a record, 1 updates a shape by uuid and 2 removes a list of uuids; unknown uuids are
// passed over. The page is stored directly, not through Tell, so this function does not report the
// change back. Input of the wrong form returns before that.
void MainCanvas::ApplyRemote(int kind, const std::string& change) {
  Json::Value parsed;
  if (!ParseBoardJson(change, &parsed)) return;
  if (kind == 0) {
    if (!parsed.isObject()) return;
    if (ToolBase* shape = MakeShape(parsed)) {
      shape->FromJson(parsed);
      store_.AddShape(shape, false);
    }
  } else if (kind == 1) {
    std::string uuid;
    if (!parsed.isObject() || !RecordTypesOk(parsed) || !json_read::LenientText(parsed.get("uuid", Json::Value()), &uuid)) return;
    if (ToolBase* shape = store_.FindByUuid(uuid)) shape->FromJson(parsed);
  } else if (kind == 2) {
    if (!parsed.isArray()) return;
    for (const Json::Value& id : parsed) {
      std::string uuid;
      if (!json_read::LenientText(id, &uuid)) continue;
      if (ToolBase* shape = store_.FindByUuid(uuid)) DropShape(shape);
    }
  }
  store_.StoreCurrentPage();
}

void MainCanvas::AddImage(const std::string& path, bool keep_default) {
  if (!container_) return;
  auto* picture = new CImageToolUI;
  picture->SetFloat(true);
  picture->set_shape(8);
  picture->SetInset(RECT{2, 2, 2, 2});
  picture->SetBorderColor(0xFFFF00FF);
  picture->SetBorderSize(2);
  picture->SetMouseEnabled(false);
  picture->SetCorners(0, 0, 0, 0);
  picture->SetScale(1.0f);
  picture->text = path;
  if (!keep_default) {
    const std::wstring wide = CodePageToWide(path.c_str());
    // The box to fit into, and also the size used when the picture cannot be read, as FitImage
    // then leaves both values alone.
    int w = 100, h = 100;
    FitImage(wide, &w, &h);
    picture->SetPicture(wide);
    const float scale = store_.scale();
    picture->SetCorners(0, scale > 0 ? static_cast<int>(std::trunc(store_.scroll_offset() / scale)) : 0, w, h);
    picture->SetScale(1.0f);
  }
  store_.AddShape(picture, !keep_default);
  container_->Add(picture);
  picture->SetScale(1.0f);
}

void MainCanvas::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"windowrelayout") store_.SetScale(static_cast<float>(view_.scale));
}

LRESULT MainCanvas::TranslateAccelerator(MSG* msg) {
  // For WM_HOTKEY the high word of lParam is the key code. S_FALSE marks the message as not
  // consumed, even after Close.
  if (msg && msg->message == WM_HOTKEY && HIWORD(msg->lParam) == VK_ESCAPE) Close(1);
  return S_FALSE;
}

void MainCanvas::OnCreate() {
  // The paint manager needs the window before the builder uses it; factory_ supplies the custom
  // controls named in the layout.
  pm_.Init(m_hWnd);
  pm_.AddMessageFilter(this);
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* root = builder.Create(L"main_canvas.xml", nullptr, &factory_, &pm_);
  if (root) pm_.AttachDialog(root);
  pm_.AddNotifier(this);
  pm_.AddTranslateAccelerator(this);
  image_ = pm_.FindControl(L"desktopimage");
  mask_ = pm_.FindControl(L"desktopmask");
  layout_ = static_cast<DuiLib::CContainerUI*>(pm_.FindControl(L"canvas_layout"));
  // Guards the cast above: a control that is no container is forgotten, and the window then works
  // without a scrolling layout.
  if (layout_ && !layout_->GetInterface(L"Container")) layout_ = nullptr;
  DuiLib::CControlUI* container = pm_.FindControl(L"desktopcanvascontainer");
  container_ = container ? static_cast<CCanvasContainerUI*>(container->GetInterface(L"CanvasContainer")) : nullptr;
  // Without its controls the window stays empty; the caller hears of it
  // through Create's answer (a quit here would end the caller's own loop).
  if (!controls_found()) return;
  client_ = RECT{0, 0, 640, 464};
  SetWindowPos(m_hWnd, nullptr, 0, 0, 640, 464, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  container_->SetVisible(true);
  container_->SetEnabled(false);
  container_->SetMouseEnabled(false);
  if (layout_) layout_->SetMouseEnabled(false);
  // Built last, because the select and erase modes add their frames to the container as they are
  // constructed.
  modes_[0].reset(new RectTaskImpl(this));
  modes_[1].reset(new SelectTaskImpl(this));
  modes_[2].reset(new PolylineTaskImpl(this));
  modes_[3].reset(new TextTaskImpl(this));
  modes_[4].reset(new EraseTaskImpl(this));
  modes_[5].reset(new CanvasTaskImpl(this));
}

void MainCanvas::Relayout() {
  // SetContentSize can call this before the window exists; the new content size is kept and
  // applied at the next layout.
  if (!controls_found() || !m_hWnd) return;
  GetClientRect(m_hWnd, &client_);
  view_.SetViewSize(client_.right - client_.left, client_.bottom - client_.top);
  // Content of 1920 x 4000 in a client area 960 wide has scale 0.5, so the container becomes 2000
  // high.
  const int height = static_cast<int>(std::trunc(view_.content_height * view_.scale));
  container_->SetFixedHeight(height);
  container_->SetMaxHeight(height);
  if (layout_) {
    const SIZE pos = layout_->GetScrollPos();
    // The pixel position depends on the scale, so it is worked out again from the unscaled offset
    // after each resize.
    layout_->SetScrollPos(SIZE{pos.cx, static_cast<LONG>(std::trunc(view_.offset * view_.scale))});
  }
  store_.SetScale(static_cast<float>(view_.scale));
}

LRESULT MainCanvas::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      Relayout();
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // Mode -1 swallows the input, so the kit does not see it either.
      if (mode_ == -1) return 0;
      // Mode 11 leaves the message to the delegate, after which it still reaches the kit.
      if (mode_ == 11) {
        if (delegate_) delegate_->OnMessage(uMsg, wParam, lParam);
        break;
      }
      if (current_) {
        const LRESULT answer = current_->HandleMessage(uMsg, wParam, lParam);
        // In mode 12 the delegate hears the message after the mode has acted, even if the mode's
        // answer then keeps it from the kit.
        if (mode_ == 12 && delegate_) delegate_->OnMessage(uMsg, wParam, lParam);
        if (answer) return answer;
      }
      break;
    case WM_MOUSEWHEEL:
      if (mode_ == -1) return 0;
      // The wheel goes to the delegate and then the kit, not to the input mode.
      if (delegate_) delegate_->OnMouseWheel(uMsg, wParam, lParam);
      break;
    default:
      break;
  }
  LRESULT result = 0;
  if (pm_.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void MainCanvas::OnFinalMessage(HWND) {
  // The owner is told while the object still exists. The window deletes itself here, so it must
  // have been made with new and nothing may touch it afterwards.
  if (owner_) owner_->OnCanvasGone();
  delete this;
}

}  // namespace vellix
