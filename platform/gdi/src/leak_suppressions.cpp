// Fontconfig keeps its pattern caches for the life of the process, which
// the leak checker of sanitizer builds reports at exit. Nothing of ours is
// hidden by this: only allocations made inside fontconfig itself. Xlib
// drops an input method whose server went away without freeing it.
// libwebsockets keeps a block of a context that failed to bind its port.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:_XimOpenIM\nleak:_XimRegisterIMInstantiateCallback\n"
         "leak:libwebsockets.so\n";
}
