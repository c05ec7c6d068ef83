#include "MainCanvas.h"

#include <cmath>

#include "CanvasContainerUI.h"
#include "CanvasUI.h"
#include "PenIconUI.h"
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

void ViewScale::Rescale() {
  // A board without width keeps the last scale rather than dividing by 0.
  if (content_width > 0) scale = view_width / content_width;
}

DuiLib::CControlUI* CDialogBuilderCallbackEx::CreateControl(LPCTSTR pstrClass) {
  const std::wstring c = pstrClass ? pstrClass : L"";
  if (c == L"Canvas") return new CCanvasUI;
  if (c == L"CanvasContainer") return new CCanvasContainerUI;
  if (c == L"TextTool") return new CTextToolUI;
  if (c == L"PenIconTool") return new CPenIconUI;
  return nullptr;
}

MainCanvas::MainCanvas() = default;

MainCanvas::~MainCanvas() {
  pm_.RemoveTranslateAccelerator(this);
  current_ = nullptr;
  for (auto& mode : modes_) mode.reset();
}

void MainCanvas::SetContentSize(int width, int height) {
  view_.SetContentSize(width, height);
  Relayout();
}

void MainCanvas::SetMode(int mode) {
  mode_ = mode;
  current_ = nullptr;
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
      current_ = modes_[0].get();
      break;
    case 12:
      current_ = modes_[1].get();
      break;
    case 9:
      current_ = modes_[2].get();
      break;
    case 5:
      current_ = modes_[3].get();
      break;
    case 10:
      current_ = modes_[4].get();
      break;
    case 13:
      current_ = modes_[5].get();
      break;
    default:
      break;
  }
  if (current_) current_->Activate();
}

void MainCanvas::SetScrollOffset(int offset, bool apply) {
  view_.offset = offset;
  if (layout_) {
    const SIZE pos = layout_->GetScrollPos();
    layout_->SetScrollPos(SIZE{pos.cx, static_cast<LONG>(std::trunc(view_.scale * offset))});
  }
  store_.SetScrollOffset(offset, apply);
}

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
  sample.y = static_cast<int32_t>(std::trunc(y / view_.scale + store_.scroll_offset()));
  sample.scale = view_.scale;
  delegate_->OnPointer(&sample);
}

void MainCanvas::SetPage(int page_id) { page_id_ = page_id; }

void MainCanvas::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"windowrelayout") store_.SetScale(static_cast<float>(view_.scale));
}

LRESULT MainCanvas::TranslateAccelerator(MSG* msg) {
  if (msg && msg->message == WM_HOTKEY && HIWORD(msg->lParam) == VK_ESCAPE) Close(1);
  return S_FALSE;
}

void MainCanvas::OnCreate() {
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
}

void MainCanvas::Relayout() {
  if (!controls_found() || !m_hWnd) return;
  GetClientRect(m_hWnd, &client_);
  view_.SetViewSize(client_.right - client_.left, client_.bottom - client_.top);
  const int height = static_cast<int>(std::trunc(view_.content_height * view_.scale));
  container_->SetFixedHeight(height);
  container_->SetMaxHeight(height);
  if (layout_) {
    const SIZE pos = layout_->GetScrollPos();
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
      if (mode_ == -1) return 0;
      if (mode_ == 11) {
        if (delegate_) delegate_->OnMessage(uMsg, wParam, lParam);
        break;
      }
      if (current_) {
        const LRESULT answer = current_->HandleMessage(uMsg, wParam, lParam);
        if (mode_ == 12 && delegate_) delegate_->OnMessage(uMsg, wParam, lParam);
        if (answer) return answer;
      }
      break;
    case WM_MOUSEWHEEL:
      if (mode_ == -1) return 0;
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
  if (owner_) owner_->OnCanvasGone();
  delete this;
}

}  // namespace vellix
