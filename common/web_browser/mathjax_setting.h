// The formula library's CDN location: one setting for every host that
// serves the library from its offline copy and for the package download.
// Header only, so the classroom library can use it without kestrin_core.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>

// The material CDN's host; a build may name its own.
#ifndef KESTRIN_HOST_MATERIAL_CDN
#define KESTRIN_HOST_MATERIAL_CDN "static.tvrjorvo.example"
#endif

// Replaces the location for a run; only an https address is taken.
inline constexpr const char* kMathJaxBaseUrlEnv = "KESTRIN_MATHJAX_BASE_URL";
inline constexpr const char* kMathJaxArchiveName = "MathJax-2.7.0.1.zip";

// "https://" + host + "/mathjax" or the variable's https address, without
// a trailing slash. The package is code the pages run, so it is never
// fetched over plain http.
inline std::string MathJaxBaseUrlFrom(const char* value) {
  std::string v = value ? value : "";
  while (!v.empty() && (v.back() == '/' || std::isspace(static_cast<unsigned char>(v.back())))) v.pop_back();
  size_t lead = 0;
  while (lead < v.size() && std::isspace(static_cast<unsigned char>(v[lead]))) ++lead;
  v.erase(0, lead);
  std::string scheme = v.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https://" || v.size() == 8 || v[8] == '/')
    return std::string("https://") + KESTRIN_HOST_MATERIAL_CDN + "/mathjax";
  return scheme + v.substr(8);
}

inline std::string MathJaxBaseUrl() { return MathJaxBaseUrlFrom(std::getenv(kMathJaxBaseUrlEnv)); }

// The offline package's download address.
inline std::string MathJaxArchiveUrl() { return MathJaxBaseUrl() + "/" + kMathJaxArchiveName; }
