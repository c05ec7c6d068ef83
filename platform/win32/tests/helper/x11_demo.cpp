// A program with one painted window, for the screenshot script's test:
//   win32_x11_demo TITLE WIDTH HEIGHT 0xAARRGGBB
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// Used when no colour is given; main sets it before the window exists, so the first paint already
// sees the final value.
uint32_t g_colour = 0xFF2050A0;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    win32_SurfaceView v{};
    if (win32_LockWindowSurface(hwnd, &v)) {
      for (int y = 0; y < v.height; ++y) {
        // The stride counts bytes, so the row address is worked out on a byte pointer and only
        // then cast to 32-bit pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(v.bits) + static_cast<size_t>(y) * v.stride);
        for (int x = 0; x < v.width; ++x) row[x] = g_colour;
      }
      win32_UnlockWindowSurface(hwnd);
    }
    // Done even if the surface could not be locked, since a region left invalid would bring
    // WM_PAINT back again and again.
    ValidateRect(hwnd, nullptr);
    return 0;
  }
  // Makes GetMessageW in main return 0, which ends the loop and lets the display backend shut
  // down.
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = argc > 1 ? argv[1] : "demo";
  int width = argc > 2 ? std::atoi(argv[2]) : 200;
  int height = argc > 3 ? std::atoi(argv[3]) : 120;
  // Base 0 lets strtoul accept the 0x prefix.
  if (argc > 4) g_colour = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
  win32_SelectDisplayBackend(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"x11_demo";
  RegisterClassExW(&wc);
  std::wstring wide(title.begin(), title.end());
  HWND hwnd = CreateWindowExW(0, L"x11_demo", wide.c_str(), WS_POPUP | WS_VISIBLE, 30, 40, width, height, nullptr,
                              nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  win32_ShutdownDisplayBackend();
  return 0;
}
