// Parsing and querying a 1 MB settings-like document with XmlDocument and,
// in the same run, with pugixml. Both start from the same UTF-8 bytes in
// memory and read the same attributes and texts, so the ratio of the two
// times is what matters; XmlDocument's time includes its UTF-8 decoding.
// The closing comparison takes the two in turn; the registered benchmarks
// before it show where the time goes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "bench/bench_summary.h"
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

// Names of known length, as a caller's constants are: neither side measures
// the length of its query names.
using namespace std::literals;
constexpr std::wstring_view kRoot = L"root"sv, kItem = L"item"sv, kId = L"id"sv, kName = L"name"sv,
                            kValue = L"value"sv, kNote = L"note"sv, kInUse = L"in-use"sv;

size_t QueryXmlDocument(XmlDocument& doc) {
  size_t seen = 0;
  doc.FindElement(kRoot);
  doc.EnterElement();
  while (doc.FindElement(kItem))
    seen += doc.GetAttribute(kId).size() + doc.GetAttribute(kName).size() + doc.GetAttribute(kValue).size();
  doc.ResetPosition();
  while (doc.FindElement(kNote)) seen += doc.GetText().size();
  doc.ResetPosition();
  if (doc.FindElement(kInUse)) seen += doc.GetText().size();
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

// One parse and query of the whole document; false when it did not parse.
bool XmlDocumentOnce() {
  const std::string& bytes = SettingsDocument();
  XmlDocument doc;
  doc.Text() = XmlDocument::DecodeUtf8(bytes.data(), bytes.size());
  if (!doc.Parse()) return false;
  benchmark::DoNotOptimize(QueryXmlDocument(doc));
  return true;
}

bool PugixmlOnce() {
  const std::string& bytes = SettingsDocument();
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size())) return false;
  benchmark::DoNotOptimize(QueryPugixml(doc));
  return true;
}

void BM_XmlDocument_ParseAndQuery(benchmark::State& state) {
  for (auto _ : state) {
    if (!XmlDocumentOnce()) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(SettingsDocument().size()));
}
BENCHMARK(BM_XmlDocument_ParseAndQuery)->Unit(benchmark::kMillisecond);

void BM_Pugixml_ParseAndQuery(benchmark::State& state) {
  for (auto _ : state) {
    if (!PugixmlOnce()) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(SettingsDocument().size()));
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

// Milliseconds per parse and query, the mean of a batch.
template <class Once>
double BatchMs(Once once) {
  constexpr int kBatch = 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBatch; ++i) {
    if (!once()) return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kBatch;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;

  const bench::Paired runs = bench::Interleave(
      25, [] { return BatchMs(XmlDocumentOnce); }, [] { return BatchMs(PugixmlOnce); });
  if (runs.failed) {
    std::fprintf(stderr, "a document did not parse\n");
    return 1;
  }
  bench::PrintClosing(bench::Figure("parse and query of 1 MB: XmlDocument", runs.Ours(), "ms") + "," +
                          bench::Figure(" pugixml", runs.Anchor(), "ms"),
                      runs.Ours() / runs.Anchor(), "<= 1.30");
  return 0;
}
