// Entry of kestrin: the browser process and, by the "type" switch, the
// browser runtime's sub-processes.
#include <windows.h>

#include "client_tc.h"

// Sanitizer builds: GTK, fontconfig and WebKit keep process-lifetime caches
// that are never freed; the leak checker would report them at every exit.
// libwebsockets keeps a block of a push server whose port was busy.
// Nothing of ours is named here.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libfontconfig\nleak:libglib-2.0\nleak:libgobject-2.0\n"
         "leak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libgio-2.0\nleak:libpango\nleak:libcairo\n"
         "leak:libX11\nleak:libharfbuzz\nleak:libsoup-3\nleak:libepoxy\nleak:libatk\nleak:libgnutls\n"
         "leak:libp11-kit\nleak:_XimOpenIM\nleak:_XimRegisterIMInstantiateCallback\nleak:libwebsockets.so\n";
}

int main(int argc, char** argv) {
  SetProgramArguments(argc, argv);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
