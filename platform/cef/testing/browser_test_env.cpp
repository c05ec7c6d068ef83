/*
 * Lets browser tests reach three test hooks of the runtime through cef_testing, and gives
 * LeakSanitizer its default suppressions.
 */
#include "browser_test_env.h"

namespace cef_internal {
// Written out here instead of included, so a change to a hook's parameters must be repeated here
// or the link fails.
int LiveWebKitChildrenForTests();
std::vector<std::pair<int, std::string>> ShownContextMenuForTests(CefRefPtr<CefBrowser> browser);
void RunContextMenuCommandForTests(CefRefPtr<CefBrowser> browser, int command_id);
}

// GTK, fontconfig and WebKit keep process-lifetime caches that are never
// freed; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its fixed C name. Each line is one pattern, matched
  // against the frames of a leak's allocation stack.
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libfontconfig\nleak:libglib-2.0\nleak:libgobject-2.0\n"
         "leak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libgio-2.0\nleak:libpango\nleak:libcairo\n"
         "leak:libX11\nleak:libharfbuzz\nleak:libsoup-3\nleak:libepoxy\nleak:libatk\nleak:libgnutls\n"
         "leak:libp11-kit\n";
}

namespace cef_testing {

int LiveWebKitChildren() { return cef_internal::LiveWebKitChildrenForTests(); }

std::vector<std::pair<int, std::string>> ShownContextMenu(CefRefPtr<CefBrowser> browser) {
  return cef_internal::ShownContextMenuForTests(browser);
}

void ChooseContextMenuCommand(CefRefPtr<CefBrowser> browser, int command_id) {
  cef_internal::RunContextMenuCommandForTests(browser, command_id);
}

}  // namespace cef_testing
