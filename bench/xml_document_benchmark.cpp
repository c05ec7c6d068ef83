// Parsing and querying a 1 MB settings-like document with XmlDocument and,
// in the same run, with pugixml. Both start from the same UTF-8 bytes in
// memory and read the same attributes and texts, so the ratio of the two
// times is what matters; XmlDocument's time includes its UTF-8 decoding.

#include <benchmark/benchmark.h>

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "common/XmlDocument.h"

namespace {

// About 1 MB, shaped like the record files: one root, one element per
// line, attributes with escapes and non-ASCII text, a few text elements.
const std::string& SettingsDocument() {
  static const std::string text = [] {
    std::string t = "<root>\r\n";
    for (int item = 0; t.size() < 1024 * 1024; ++item) {
      t += "<item id=\"" + std::to_string(item) + "\" name=\"\xE8\xAF\xBE\xE4\xBB\xB6 " + std::to_string(item) +
           "\" path=\"C:/data/tvrjorvo_st/cache/" + std::to_string(item) + ".png\" value=\"a &amp; b\"/>\r\n";
      if (item % 40 == 39) t += "<note>\xE6\xB5\x8B\xE8\xAF\x95 &lt;" + std::to_string(item) + "&gt;</note>\r\n";
    }
    return t + "<in-use>PD</in-use>\r\n</root>\r\n";
  }();
  return text;
}

size_t QueryXmlDocument(XmlDocument& doc) {
  size_t seen = 0;
  doc.FindElement(L"root");
  doc.EnterElement();
  while (doc.FindElement(L"item"))
    seen += doc.GetAttribute(L"id").size() + doc.GetAttribute(L"name").size() + doc.GetAttribute(L"value").size();
  doc.ResetPosition();
  while (doc.FindElement(L"note")) seen += doc.GetText().size();
  doc.ResetPosition();
  if (doc.FindElement(L"in-use")) seen += doc.GetText().size();
  return seen;
}

size_t QueryPugixml(const pugi::xml_document& doc) {
  size_t seen = 0;
  const pugi::xml_node root = doc.child("root");
  for (pugi::xml_node item = root.child("item"); item; item = item.next_sibling("item")) {
    seen += std::strlen(item.attribute("id").value()) + std::strlen(item.attribute("name").value()) +
            std::strlen(item.attribute("value").value());
  }
  for (pugi::xml_node note = root.child("note"); note; note = note.next_sibling("note"))
    seen += std::strlen(note.text().get());
  seen += std::strlen(root.child("in-use").text().get());
  return seen;
}

void BM_XmlDocument_ParseAndQuery(benchmark::State& state) {
  const std::string& bytes = SettingsDocument();
  for (auto _ : state) {
    XmlDocument doc;
    doc.Text() = XmlDocument::DecodeUtf8(bytes.data(), bytes.size());
    if (!doc.Parse()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(QueryXmlDocument(doc));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_XmlDocument_ParseAndQuery)->Unit(benchmark::kMillisecond);

void BM_Pugixml_ParseAndQuery(benchmark::State& state) {
  const std::string& bytes = SettingsDocument();
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(QueryPugixml(doc));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Pugixml_ParseAndQuery)->Unit(benchmark::kMillisecond);

// The parse alone, to see where the time goes.
void BM_XmlDocument_ParseOnly(benchmark::State& state) {
  const std::string& bytes = SettingsDocument();
  const std::u16string text = XmlDocument::DecodeUtf8(bytes.data(), bytes.size());
  for (auto _ : state) {
    XmlDocument doc;
    doc.Text() = text;
    benchmark::DoNotOptimize(doc.Parse());
  }
}
BENCHMARK(BM_XmlDocument_ParseOnly)->Unit(benchmark::kMillisecond);

// The queries alone on one parsed document, for both libraries.
void BM_XmlDocument_QueryOnly(benchmark::State& state) {
  const std::string& bytes = SettingsDocument();
  XmlDocument doc;
  doc.Text() = XmlDocument::DecodeUtf8(bytes.data(), bytes.size());
  if (!doc.Parse()) state.SkipWithError("parse failed");
  for (auto _ : state) {
    state.PauseTiming();
    doc.Parse();  // back to document level
    state.ResumeTiming();
    benchmark::DoNotOptimize(QueryXmlDocument(doc));
  }
}
BENCHMARK(BM_XmlDocument_QueryOnly)->Unit(benchmark::kMillisecond);

void BM_Pugixml_QueryOnly(benchmark::State& state) {
  const std::string& bytes = SettingsDocument();
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) state.SkipWithError("parse failed");
  for (auto _ : state) benchmark::DoNotOptimize(QueryPugixml(doc));
}
BENCHMARK(BM_Pugixml_QueryOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
