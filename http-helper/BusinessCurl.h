// What every business transfer of the main program shares: the cookie
// store, the transfer options and the abort switch used at shutdown.
//
// The business cookies live in one libcurl share (guarded by a lock) for
// the whole process instead of a cookie file: the session cookie is never
// written to disk, and concurrent transfers cannot damage each other's
// writes.
#pragma once

#include <curl/curl.h>

#include <string>

// The two fixed failure texts shown to the user.
extern const char kHttpTimeoutText[];       // "网络请求超时,请稍后重试！"
extern const char kHttpNetworkErrorText[];  // "网络请求错误，请检查网络后重试！"

// Sets on `handle`: the shared cookie engine, IPv4 only, certificate and
// host name verification, no signals, no headers in the body, the whole
// transfer limit, and a progress callback that aborts the transfer while
// business transfers are being stopped. A transfer that carries a Cookie
// line of its own passes `cookie_store` false and leaves the store out, so
// the server gets that one Cookie header instead of it and the store's.
void ApplyBusinessCurlOptions(CURL* handle, long timeout_seconds, bool cookie_store = true);

// Forgets every cookie in the store: a new sign-in starts without the old
// session.
void ClearBusinessCookies();

// While set, every business transfer in progress (and every new one) ends
// with CURLE_ABORTED_BY_CALLBACK at its next progress call.
void SetBusinessTransfersAborted(bool aborted);
bool BusinessTransfersAborted();

// A header value with CR and LF removed, so that a value from outside can
// never start a header line of its own.
std::string HeaderSafe(const std::string& value);
