// Every libcurl transfer of the system calls this once the handle is made
// (and again after curl_easy_reset): addresses come from replies and
// settings, so nothing but http and https may be spoken, neither for the
// first request nor after a redirect, and the peer is always verified.
// KESTRIN_CA_FILE, when set, names the PEM file of the authorities trusted
// instead of the system's.
// Header only, so the outside libraries use it without the rest of common.
#pragma once

#include <curl/curl.h>

#include <cstdlib>

// The first option libcurl refuses, CURLE_OK when all took.
inline CURLcode ApplyCurlPolicy(CURL* handle) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* ca_file = std::getenv("KESTRIN_CA_FILE");
  if (code == CURLE_OK && ca_file && *ca_file) code = curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file);
  return code;
}
