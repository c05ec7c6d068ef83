// pelloq's chunked upload of a 64 MiB file to the stand-in's upload
// endpoint on 127.0.0.1, against curl sending the same file to the same
// endpoint with the same headers, once as one request and once as the same
// 256 KiB chunks over one connection (the one request streams the file from
// disk, as pelloq reads it). The stand-in checks every header and
// hashes completed files after answering, so the client is what is timed;
// pelloq's record is in its store, so every chunk's offset update is a real
// committed write. The whole-file MD5 is timed beside md5sum.
//
// Goal: the whole upload within the MD5's time plus 1.25 times curl's one
// request. Needs the devserver program beside this one (it is built with
// the benchmarks).
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CFileUploader.h"
#include "UploaderSettings.h"
#include "bench/bench_devserver.h"
#include "bench/bench_summary.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFileSize = 64u << 20;
constexpr size_t kChunks = kFileSize / Kavmo::CFileUploader::kChunkSize;
constexpr char kFileName[] = "bench.c1.0.mp3";
constexpr char kCourse[] = "c1";
constexpr char kUid[] = "42";
constexpr char kType[] = "4";
// Enough for steady medians on a shared machine.
constexpr int kRepetitions = 11;

bench::DevServer g_stand;
std::string g_file;        // the uploaded file, in pelloq's working folder
std::string g_chunk_dir;   // the same bytes as one file per chunk, for curl
std::string g_md5;
// pelloq's settings as shipped beside the programs: the upload credential
// the stand-in checks, sent by pelloq and by curl alike.
Kavmo::UploaderSettings g_settings;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

long long WallMicroseconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// A POST to a control endpoint of the stand-in, through curl.
bool Control(const std::string& path) {
  pid_t pid = bench::Spawn({"curl", "-s", "-f", "-o", "/dev/null", "-d", "", g_stand.BaseUrl() + path}, -1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program with its output in a file; its exit code, -1 when it did not run.
int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::string out_path = g_stand.dir + "/out.txt";
  FILE* out = std::fopen(out_path.c_str(), "w");
  if (!out) return -1;
  pid_t pid = bench::Spawn(args, fileno(out));
  std::fclose(out);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (output) {
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  return WEXITSTATUS(status);
}

// True when the stand-in holds the last upload whole: its MD5, checked
// after the answer, matched.
bool LastUploadArrivedWhole() {
  std::string chunks;
  if (Run({"curl", "-s", "-f", g_stand.BaseUrl() + "/_test/upload/chunks"}, &chunks) != 0) return false;
  bool whole = chunks.find("\"md5_ok\":true") != std::string::npos && chunks.find("\"md5_ok\":false") == std::string::npos;
  if (!whole) std::fprintf(stderr, "the stand-in does not hold the file whole: %s\n", chunks.substr(0, 400).c_str());
  // Each upload is a new file to the stand-in, as in use: the next one does
  // not replace this one on its answer's path, and its pages need never be
  // written back.
  std::error_code ec;
  std::filesystem::remove(g_stand.dir + "/store/upload/" + kCourse + kType + "/" + kFileName, ec);
  return whole;
}

bool FreshRound() { return Control("/_test/upload/reset") && Control("/_test/upload/hash?after=1"); }

bool StartStand() {
  if (!g_stand.MakeDir("pelloq-bench")) return false;
  std::filesystem::create_directories(g_stand.dir + "/www");
  // The stand-in takes the credential the uploads must carry from its root.
  std::filesystem::create_directories(g_stand.dir + "/upload");
  std::ofstream(g_stand.dir + "/upload/credential") << g_settings.upload_credential << "\n";
  g_chunk_dir = g_stand.dir + "/chunks";
  std::filesystem::create_directories(g_chunk_dir);
  g_file = g_stand.dir + "/" + kFileName;
  std::mt19937_64 gen(5);
  std::vector<uint64_t> data(kFileSize / 8);
  for (auto& v : data) v = gen();
  const char* bytes = reinterpret_cast<const char*>(data.data());
  std::ofstream(g_file, std::ios::binary).write(bytes, kFileSize);
  for (size_t i = 0; i < kChunks; ++i) {
    std::ofstream(g_chunk_dir + "/" + std::to_string(i), std::ios::binary)
        .write(bytes + i * Kavmo::CFileUploader::kChunkSize, Kavmo::CFileUploader::kChunkSize);
  }
  return Kavmo::FileMd5(g_file, &g_md5) && g_stand.Start(g_stand.dir);
}

// The headers pelloq sends, for one range, as curl arguments.
void AddHeaders(std::vector<std::string>* args, size_t from, size_t to) {
  char range[96];
  std::snprintf(range, sizeof range, "X-Content-Range: bytes %zu-%zu/%zu", from, to, kFileSize);
  for (const std::string& header :
       {"X-File-Md5: " + g_md5, std::string("Session-ID: ") + kCourse + kType, std::string(range),
        "X-Tavrin-Verify: " + Kavmo::UploadVerifyValue(kCourse, kUid, WallMicroseconds()),
        std::string("Content-Type: application/octet-stream"),
        std::string("Content-Disposition: attachment; filename=\"") + kFileName + "\"",
        std::string("X-Tavrin-File-Type: ") + kType, std::string("X-Tavrin-Type: 2"), std::string("Expect:")}) {
    args->push_back("-H");
    args->push_back(header);
  }
  args->push_back("-u");
  args->push_back(g_settings.upload_credential);
}

// Milliseconds of one curl run sending the file as `chunks` requests over
// one connection; -1 when a chunk was refused or the file did not arrive.
double CurlUpload(bool chunked) {
  if (!FreshRound()) return -1;
  std::vector<std::string> args = {"curl"};
  const size_t requests = chunked ? kChunks : 1;
  const size_t step = chunked ? Kavmo::CFileUploader::kChunkSize : kFileSize;
  for (size_t i = 0; i < requests; ++i) {
    if (i > 0) args.push_back("--next");
    args.insert(args.end(), {"-s", "-o", "/dev/null", "-w", "%{http_code}\n"});
    AddHeaders(&args, i * step, (i + 1) * step - 1);
    // The whole file streams from disk as pelloq reads it; a chunk is sent from memory.
    if (chunked) {
      args.push_back("--data-binary");
      args.push_back("@" + g_chunk_dir + "/" + std::to_string(i));
    } else {
      args.insert(args.end(), {"-X", "POST", "-T", g_file});
    }
    args.push_back(g_stand.BaseUrl() + "/upload");
  }
  std::string codes;
  auto start = Clock::now();
  int rc = Run(args, &codes);
  double ms = Ms(start);
  std::string expected;
  for (size_t i = 1; i < requests; ++i) expected += "201\n";
  expected += "200\n";
  if (rc != 0 || codes != expected) {
    std::fprintf(stderr, "curl upload failed (exit %d): %s\n", rc, codes.substr(0, 200).c_str());
    return -1;
  }
  return LastUploadArrivedWhole() ? ms : -1;
}

double PelloqUpload(Kavmo::CFileUploader& uploader) {
  if (!FreshRound()) return -1;
  Kavmo::MediaUploadRecord record;
  record.file_name = kFileName;
  record.course_id = kCourse;
  record.uid = kUid;
  record.role = "0";
  record.type = kType;
  record.server_addr = g_stand.BaseUrl() + "/upload";
  Kavmo::MediaRecordInfoDB& store = uploader.RecordStore();
  store.Delete(kFileName);
  if (!store.Insert(record)) return -1;
  auto start = Clock::now();
  bool ok = uploader.UploadFile(record);
  double ms = Ms(start);
  store.Delete(kFileName);
  if (!ok) std::fprintf(stderr, "pelloq upload failed\n");
  return ok && LastUploadArrivedWhole() ? ms : -1;
}

double PelloqMd5() {
  std::string hex;
  auto start = Clock::now();
  bool ok = Kavmo::FileMd5(g_file, &hex);
  double ms = Ms(start);
  return ok && hex == g_md5 ? ms : -1;
}

double Md5sum() {
  std::string line;
  auto start = Clock::now();
  int rc = Run({"md5sum", g_file}, &line);
  double ms = Ms(start);
  return rc == 0 && line.compare(0, 32, g_md5) == 0 ? ms : -1;
}

}  // namespace

int main() {
  if (!Kavmo::LoadUploaderSettings(Kavmo::ShippedSettingsPath(), &g_settings)) {
    std::fprintf(stderr, "no settings file at %s\n", Kavmo::ShippedSettingsPath().c_str());
    return 1;
  }
  if (!StartStand()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    g_stand.Stop();
    return 1;
  }
  int rc = 0;
  {
    Kavmo::UploaderLog log;
    Kavmo::CTrackImpl track;  // not started: events are dropped
    log.Init(g_stand.dir + "/");
    Kavmo::CFileUploader uploader(log, track);
    uploader.SetSettings(g_settings);
    uploader.OpenStore(g_stand.dir + "/");

    // One round of each first, uncounted: the stand-in's body buffer and the
    // page cache start warm for every side.
    if (PelloqUpload(uploader) < 0 || CurlUpload(false) < 0 || CurlUpload(true) < 0) rc = 1;
    // In turn, each repetition: pelloq, curl one request, curl chunks, MD5, md5sum.
    std::vector<double> pelloq, curl_one, curl_chunks, md5, md5sum;
    for (int i = 0; i < kRepetitions && rc == 0; ++i) {
      double figures[5] = {PelloqUpload(uploader), CurlUpload(false), CurlUpload(true), PelloqMd5(), Md5sum()};
      for (double f : figures) {
        if (f < 0) rc = 1;
      }
      if (rc) break;
      pelloq.push_back(figures[0]);
      curl_one.push_back(figures[1]);
      curl_chunks.push_back(figures[2]);
      md5.push_back(figures[3]);
      md5sum.push_back(figures[4]);
      std::printf("run %d: pelloq %.1f ms, curl one request %.1f ms, curl chunks %.1f ms, MD5 %.1f ms, md5sum %.1f ms\n",
                  i + 1, figures[0], figures[1], figures[2], figures[3], figures[4]);
    }
    if (rc == 0) {
      const double p = bench::Median(pelloq), one = bench::Median(curl_one), m = bench::Median(md5);
      std::printf("medians of %d runs of a 64 MiB upload in %zu chunks:\n", kRepetitions, kChunks);
      bench::PrintClosing(bench::Figure("pelloq", p, "ms", 1) + "," + bench::Figure(" curl one request", one, "ms", 1) +
                              "," + bench::Figure(" curl same chunks", bench::Median(curl_chunks), "ms", 1) + "," +
                              bench::Figure(" MD5", m, "ms", 1) + "," +
                              bench::Figure(" md5sum", bench::Median(md5sum), "ms", 1) +
                              "; (pelloq - MD5) / curl one request",
                          (p - m) / one, "<= 1.25");
    } else {
      std::fprintf(stderr, "a run failed\n");
    }
  }
  g_stand.Stop();
  return rc;
}
