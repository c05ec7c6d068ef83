// The canvas interface over its window. Before Create, and after the window
// is gone, every operation but Create and GetHwnd does nothing.
#pragma once

#include "MainCanvas.h"
#include "Vellix.h"

namespace vellix {

class VellixImpl : public Vellix, private MainCanvas::Owner {
 public:
  VellixImpl(HWND parent, Vellix::Delegate* delegate);
  ~VellixImpl() override;

  void SetPenColor(uint32_t argb) override;
  void SetPenWidth(int width) override;
  void SetTool(int mode) override;
  bool Create(int content_width, int content_height) override;
  void SetContentSize(int content_width, int content_height) override;
  bool Move(int x, int y, int width, int height) override;
  bool Refresh() override;
  HWND GetHwnd() override;
  void SetPage(int page_id) override;
  void SetScrollOffset(int offset, bool apply) override;
  void AddImage(const char* path, int ignored, int keep_default) override;
  void Hide() override;
  void Show() override;
  void LoadAll(std::string document) override;
  std::string SaveAll() override;
  void ApplyRemote(int kind, std::string change) override;
  void SetTextEditable(bool editable) override;

  MainCanvas* canvas() const { return canvas_; }

 private:
  void OnCanvasGone() override { canvas_ = nullptr; }
  // The window handle while the window lives.
  HWND LiveWindow() const;

  HWND parent_;
  Vellix::Delegate* delegate_;
  MainCanvas* canvas_ = nullptr;
};

// The library's module, whose resources hold its skin.
HMODULE OwnModule();

}  // namespace vellix
