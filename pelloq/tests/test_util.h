// Helpers shared by pelloq's tests.
#pragma once

#include <json/json.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "UploaderSettings.h"

namespace pelloq_test {

// The settings a built program reads beside itself (with the credential).
inline Kavmo::UploaderSettings ShippedSettings() {
  Kavmo::UploaderSettings settings;
  Kavmo::LoadUploaderSettings(PELLOQ_SHIPPED_INI, &settings);
  return settings;
}

// A file that cannot be opened yields an empty string, just as an empty file does, so a missing
// file shows up in the caller's comparison.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The standard fixes mt19937's sequence, so the same size and seed give the same bytes on every
// run.
inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(gen() & 0xFF);
  return data;
}

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  Json::parseFromStream(builder, in, &value, &errors);
  return value;
}

// Polls the condition until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  // The steady clock keeps the deadline unaffected when the system time is changed.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check counts a condition that came true during the final sleep, and lets a timeout of
  // zero still test once.
  return condition();
}

}  // namespace pelloq_test
