#include "classroom/PenManager.h"

#include <map>
#include <string>

#include "BiReporter.h"

PenManager* PenManager::Instance() {
  static PenManager manager;
  return &manager;
}

void PenManager::OnDeviceConnected(std::string name) {
  // The reporter's own copy of the user id: the UI thread's user record is
  // not for this thread.
  BiReporter& reporter = BiReporter::GetInstance();
  reporter.ReportWithArgs("smartpen_version.detect",
                          {{"uid", std::to_string(reporter.GetUserId())}, {"version", name}});
}
