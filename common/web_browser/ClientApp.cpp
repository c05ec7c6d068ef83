/*
 * Sorts a start of the program into a process role by its "type" switch, which the runtime gives
 * sub-processes.
 */
#include "web_browser/ClientApp.h"

namespace client {

ClientApp::ProcessType ClientApp::ProcessTypeFromCommandLine(CefRefPtr<CefCommandLine> command_line) {
  if (!command_line || !command_line->HasSwitch("type")) return BrowserProcess;
  if (command_line->GetSwitchValue("type").ToString() == "renderer") return RendererProcess;
  return OtherProcess;
}

}  // namespace client
