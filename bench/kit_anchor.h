// The anchor the canvas and writing-area benchmarks measure in their own
// run: the kit's full repaint of a 1000 x 664 window of 200 buttons in 20
// rows.
#pragma once

#include "UIlib.h"

#include <chrono>
#include <string>

namespace bench {

class KitAnchorWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"kit_bench_anchor"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    std::wstring x = L"<Window size=\"1000,664\"><VerticalLayout bkcolor=\"#FFF5F6F7\" inset=\"8,8,8,8\">";
    for (int row = 0; row < 20; ++row) {
      x += L"<HorizontalLayout height=\"28\" bkcolor=\"#FFFFFFFF\">";
      for (int i = 0; i < 10; ++i) x += L"<Button text=\"按钮\" width=\"90\" bkcolor=\"#FF2D8CF0\" textcolor=\"#FFFFFFFF\" />";
      x += L"</HorizontalLayout>";
    }
    layout_ = x + L"</VerticalLayout></Window>";
    return layout_.c_str();
  }

 private:
  std::wstring layout_;
};

// Milliseconds one call takes.
template <class Call>
double Ms(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
