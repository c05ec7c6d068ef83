// A second process for the layer's cross-process tests. Commands:
//   mutex NAME READY      create NAME owned, set event READY, then sleep until killed
//   event-set NAME        open event NAME and set it
//   event-wait NAME READY open event NAME, set READY, wait up to 20 s; exit 0 when woken
//   map-write NAME TEXT   open mapping NAME and write TEXT (with its zero) at its start
//   map-read NAME FILE    open mapping NAME and write the text at its start to FILE
//   argv FILE ARGS...     write each argument after FILE, one per line, to FILE
//   exit CODE             exit with CODE
//   sleep                 sleep until killed
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string cmd = argv[1];
  if (cmd == "mutex" && argc == 4) {
    HANDLE m = CreateMutexA(nullptr, TRUE, argv[2]);
    if (!m) return 2;
    HANDLE ready = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[3]);
    if (!ready) return 3;
    SetEvent(ready);
    for (;;) Sleep(1000);
  }
  if (cmd == "event-set" && argc == 3) {
    HANDLE e = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[2]);
    if (!e) return 3;
    return SetEvent(e) ? 0 : 4;
  }
  if (cmd == "event-wait" && argc == 4) {
    HANDLE e = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[2]);
    HANDLE ready = OpenEventA(EVENT_ALL_ACCESS, FALSE, argv[3]);
    if (!e || !ready) return 3;
    SetEvent(ready);
    return WaitForSingleObject(e, 20000) == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (cmd == "map-write" && argc == 4) {
    HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
    if (!m) return 3;
    char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 4;
    std::memcpy(view, argv[3], std::strlen(argv[3]) + 1);
    UnmapViewOfFile(view);
    CloseHandle(m);
    return 0;
  }
  if (cmd == "map-read" && argc == 4) {
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, argv[2]);
    if (!m) return 3;
    const char* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    if (!view) return 4;
    std::ofstream(argv[3]) << view;
    UnmapViewOfFile(view);
    CloseHandle(m);
    return 0;
  }
  if (cmd == "argv" && argc >= 3) {
    std::ofstream out(argv[2]);
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return 0;
  }
  if (cmd == "exit" && argc == 3) return std::atoi(argv[2]);
  if (cmd == "sleep") {
    for (;;) Sleep(1000);
  }
  return 100;
}
