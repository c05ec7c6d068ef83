/*
 * Keeps a set of finished names in memory and mirrors it to an XML file, which is rewritten whole
 * after each new mark.
 */
#include "common/DownloadRecord.h"

#include "common/XmlDocument.h"
#include "common/string_util.h"

void DownloadRecord::Load(const std::string& folder) {
  // Set before anything can fail, since Save writes to this path, also on the early return below.
  record_path = AnsiToWide(folder + "/hlp.xml");
  XmlDocument doc;
  if (!doc.Load(record_path) || !doc.FindElement(L"root")) {
    Save();
    return;
  }
  doc.EnterElement();
  while (doc.FindElement(L"task")) done.insert(WideToAnsi(doc.GetAttribute(L"shortname")));
}

bool DownloadRecord::IsDone(const std::string& name) const { return done.count(name) != 0; }

void DownloadRecord::MarkDone(const std::string& name) {
  done.insert(name);
  Save();
}

void DownloadRecord::Save() {
  XmlDocument doc;
  doc.AddElement(L"root");
  doc.EnterElement();
  for (const std::string& name : done) {
    doc.AddElement(L"task");
    doc.SetAttribute(L"shortname", AnsiToWide(name));
  }
  doc.Save(record_path);
}
