/*
 * Gives each curl handle the common transfer options and holds the process-wide state behind them:
 * one cookie share and one abort flag. Handles join the share unless the caller opts out, and the
 * progress callback polls the flag while a transfer runs.
 */
#include "http-helper/BusinessCurl.h"

#include <atomic>
#include <mutex>

#include "common/curl_policy.h"

const char kHttpTimeoutText[] = "网络请求超时,请稍后重试！";
const char kHttpNetworkErrorText[] = "网络请求错误，请检查网络后重试！";

namespace {

std::atomic<bool> g_aborted{false};

// libcurl takes one lock per data kind; cookies are the only kind shared.
class CookieShare {
 public:
  CookieShare() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  // Never destroyed: a transfer that ends during static destruction must
  // still find its share.
  CURLSH* get() const { return share_; }

 private:
  // One plain mutex serves all data kinds and both access modes. Sharing a second kind needs a
  // mutex per kind, or a thread holding one lock while taking the other would block itself.
  static void Lock(CURL*, curl_lock_data, curl_lock_access, void* self) {
    static_cast<CookieShare*>(self)->mutex_.lock();
  }
  static void Unlock(CURL*, curl_lock_data, void* self) { static_cast<CookieShare*>(self)->mutex_.unlock(); }

  std::mutex mutex_;
  CURLSH* share_ = nullptr;
};

CookieShare& Share() {
  // A function static is initialised once, even when two threads make the first call together.
  static CookieShare* share = new CookieShare();
  return *share;
}

int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Relaxed order is enough because the flag guards no other data.
  return g_aborted.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

void ApplyBusinessCurlOptions(CURL* handle, long timeout_seconds, bool cookie_store) {
  if (cookie_store) {
    curl_easy_setopt(handle, CURLOPT_SHARE, Share().get());
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, no file read
  }
  // Keeps libcurl from using signals for timeouts, which is unsafe with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  ApplyCurlPolicy(handle);
  // libcurl skips the progress callback by default; without this line the abort flag would have no
  // effect.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Progress);
}

void ClearBusinessCookies() {
  // The cookies belong to the share, so a temporary handle attached to it can erase them without a
  // transfer.
  CURL* handle = curl_easy_init();
  if (!handle) return;
  curl_easy_setopt(handle, CURLOPT_SHARE, Share().get());
  curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(handle);
}

void SetBusinessTransfersAborted(bool aborted) { g_aborted.store(aborted); }

bool BusinessTransfersAborted() { return g_aborted.load(); }

// For example, "a\r\nb" becomes "ab".
std::string HeaderSafe(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}
