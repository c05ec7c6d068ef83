// The closing comparison of a benchmark program: our side and its anchor
// measured in turn (ours, anchor, ours, anchor ...) so that a change in the
// machine's load falls on both, summed up by the median of every
// repetition of each side.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A value of the sorted list at that fraction (0.99 for the 99th percentile).
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size()));
  return values[std::min(at, values.size() - 1)];
}

struct Paired {
  std::vector<double> ours;
  std::vector<double> anchor;
  bool failed = false;
  double Ours() const { return Median(ours); }
  double Anchor() const { return Median(anchor); }
};

// Each side returns one measurement per call, negative when the run failed
// (the comparison then stops and is marked failed).
template <class Ours, class Anchor>
Paired Interleave(int repetitions, Ours ours, Anchor anchor) {
  Paired runs;
  for (int i = 0; i < repetitions && !runs.failed; ++i) {
    double a = ours();
    double b = a < 0 ? -1 : anchor();
    if (a < 0 || b < 0) {
      runs.failed = true;
      break;
    }
    runs.ours.push_back(a);
    runs.anchor.push_back(b);
  }
  return runs;
}

// Runs the registered benchmarks; false when an argument was not understood.
inline bool RunRegistered(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

// "<figures>, ratio R (goal G)", the program's last line.
inline void PrintClosing(const std::string& figures, double ratio, const std::string& goal) {
  std::printf("%s, ratio %.2f (goal %s)\n", figures.c_str(), ratio, goal.c_str());
  std::fflush(stdout);
}

// "name 1.23 ms" for the figures of a closing line.
inline std::string Figure(const std::string& name, double value, const char* unit, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, " %.*f %s", decimals, value, unit);
  return name + text;
}

}  // namespace bench
