/*
 * Performs one blocking JSON POST on a fresh libcurl handle and returns the result of the
 * transfer; the HTTP status is not read here.
 */
#include "common/json_post.h"

#include "common/curl_policy.h"

namespace {

// Claiming the full size tells libcurl that the data was consumed; a smaller number would end the
// transfer with a write error.
size_t DropReply(char*, size_t size, size_t count, void*) { return size * count; }

int AskAborted(void* aborted, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(aborted))() ? 1 : 0;
}

}  // namespace

CURLcode PostJson(const std::string& url, const std::string& body, const JsonPostLimits& limits,
                  const std::function<bool()>& aborted) {
  CURL* transfer = curl_easy_init();
  if (!transfer) return CURLE_FAILED_INIT;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
  curl_easy_setopt(transfer, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(transfer, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, which holds because body outlives the perform. The explicit
  // size lets zero bytes through.
  curl_easy_setopt(transfer, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(transfer, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &DropReply);
  curl_easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L);
  if (limits.connect) curl_easy_setopt(transfer, CURLOPT_CONNECTTIMEOUT, limits.connect);
  if (limits.low_speed) {
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_TIME, limits.low_speed);
  }
  if (limits.total) curl_easy_setopt(transfer, CURLOPT_TIMEOUT, limits.total);
  // Options the policy sets replace those above, and the progress options below replace the
  // policy's.
  ApplyCurlPolicy(transfer);
  // Without this libcurl never calls the progress callback, and aborted would not be asked.
  curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(transfer, CURLOPT_XFERINFOFUNCTION, &AskAborted);
  curl_easy_setopt(transfer, CURLOPT_XFERINFODATA, &aborted);
  const CURLcode code = curl_easy_perform(transfer);
  // The handle refers to this list without copying it, so it is freed only after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(transfer);
  return code;
}
