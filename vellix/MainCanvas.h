// The window behind each canvas: a borderless, see-through popup owned by
// the caller's page window. It builds its layout from the library's skin,
// keeps the page store and the view scale, and routes keys and the mouse
// to the current input mode or to the caller's delegate.
#pragma once

#include <memory>

#include "PageStore.h"
#include "UIlib.h"
#include "Vellix.h"

namespace vellix {

class CCanvasContainerUI;

// An input mode: activated when chosen, offered every key and mouse
// message first; non-zero answers the message.
class InputMode {
 public:
  virtual ~InputMode() = default;
  virtual void Activate() = 0;
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Board units <-> window pixels. scale = view width / content width.
struct ViewScale {
  double content_width = 0;
  double content_height = 0;
  double view_width = 0;
  double view_height = 0;
  double scale = 1.0;
  double offset = 0;
  void SetContentSize(double w, double h);
  void SetViewSize(double w, double h);

 private:
  void Rescale();
};

// Makes the canvas's own controls by class name for its layouts.
class CDialogBuilderCallbackEx : public DuiLib::IDialogBuilderCallback {
 public:
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
};

class MainCanvas : public DuiLib::CWindowWnd,
                   public DuiLib::INotifyUI,
                   public DuiLib::IMessageFilterUI,
                   public DuiLib::ITranslateAccelerator {
 public:
  // Told once, when the window's final message arrives.
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual void OnCanvasGone() = 0;
  };

  MainCanvas();
  ~MainCanvas() override;

  // False when the layout lacks a required control.
  bool controls_found() const { return container_ != nullptr && image_ && mask_; }

  void SetContentSize(int width, int height);
  void SetMode(int mode);
  void SetScrollOffset(int offset, bool apply);
  void SetPenColor(uint32_t argb) { pen_colour_ = argb; }
  void SetPenWidth(int width) { pen_width_ = width; }
  void SetDelegate(Vellix::Delegate* delegate) { delegate_ = delegate; }
  void SetOwner(Owner* owner) { owner_ = owner; }
  void SetTextEditable(bool editable) { text_editable_ = editable; }

  uint32_t PenColor() const { return pen_colour_; }
  int PenWidth() const { return pen_width_; }
  double Scale() const { return view_.scale; }
  int Mode() const { return mode_; }
  bool TextEditable() const { return text_editable_; }
  CCanvasContainerUI* Container() const { return container_; }
  DuiLib::CControlUI* CanvasLayout() const { return layout_; }
  DuiLib::CControlUI* Mask() const { return mask_; }
  // The mode object of a mode number; null for numbers without one.
  InputMode* ModeObject(int mode) const;
  DuiLib::CPaintManagerUI* PaintManager() { return &pm_; }
  PageStore& Store() { return store_; }
  const RECT& ClientRect() const { return client_; }
  // Where shapes are drawn, moved and swept.
  RECT Bounds() const;
  bool Refresh() { return true; }
  void FocusContainer();
  void SendPointerSample(int kind, int x, int y);

  // Local edits: the page is stored, then the delegate hears the change.
  void NotifyAdded(ToolBase* shape);
  void NotifySelectionModified();
  void NotifyShapeModified(ToolBase* shape);
  void RemoveSelected();
  void RemoveShape(ToolBase* shape);

  // Pages and the board document; remote changes call no delegate.
  void SetPage(int page_id);
  void BuildShapes(const Json::Value& graphics);
  void LoadAll(const std::string& document);
  std::string SaveAll() const;
  void ApplyRemote(int kind, const std::string& change);
  void AddImage(const std::string& path, bool keep_default);
  int CurrentPage() const { return page_id_; }

  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT, WPARAM, LPARAM, bool& handled) override {
    handled = false;
    return 0;
  }
  LRESULT TranslateAccelerator(MSG* msg) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"MainVellix"; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void OnCreate();
  void Relayout();
  void Tell(int kind, const Json::Value& value);
  // Takes the shape out of the live list and the container, which frees it.
  void DropShape(ToolBase* shape);
  // A new shape from a record; null for a record of the wrong type or a
  // shape number without a shape.
  ToolBase* MakeShape(const Json::Value& record);

  DuiLib::CPaintManagerUI pm_;
  CDialogBuilderCallbackEx factory_;
  DuiLib::CControlUI* image_ = nullptr;
  DuiLib::CControlUI* mask_ = nullptr;
  DuiLib::CContainerUI* layout_ = nullptr;
  CCanvasContainerUI* container_ = nullptr;
  RECT client_{0, 0, 0, 0};
  InputMode* current_ = nullptr;
  // Shape drag, select, pointer samples (9), text, sweep, pointer samples (13).
  std::unique_ptr<InputMode> modes_[6];
  int mode_ = 9;
  uint32_t pen_colour_ = 0xFF00FFFF;
  int pen_width_ = 1;
  int page_id_ = -1;
  bool text_editable_ = true;
  PageStore store_;
  ViewScale view_;
  Vellix::Delegate* delegate_ = nullptr;
  Owner* owner_ = nullptr;
};

}  // namespace vellix
