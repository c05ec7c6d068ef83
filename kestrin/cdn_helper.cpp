/*
 * Builds fallback download addresses by joining each CDN host to the file name of a URL, then
 * hands them out one at a time as addresses fail. The tried marks are kept per task id.
 */
#include "cdn_helper.h"

#include "SessionRecords.h"
#include "common/path_util.h"

void cdn_helper::AddResource(int task_id, std::string url) {
  const std::string file_name = GetFileName(url);
  CdnResource resource;
  resource.task_id = task_id;
  // Hosts are joined to the name as they stand: each entry ends where the
  // file name begins.
  for (const std::string& host : g_course_info.cdn_list) {
    std::string candidate = host + file_name;
    // The registered URL itself is left out, so a failed download is not offered the same address
    // again.
    if (candidate == url) continue;
    resource.candidates[candidate] = 0;
  }
  resource.url = std::move(url);
  resources[task_id] = std::move(resource);
}

std::string cdn_helper::NextCandidateUrl(int task_id, std::string failed_url) {
  auto found = resources.find(task_id);
  if (found == resources.end()) return std::string();
  auto& candidates = found->second.candidates;
  auto failed = candidates.find(failed_url);
  if (failed != candidates.end()) failed->second = 1;
  for (const auto& candidate : candidates) {
    if (candidate.second == 0) return candidate.first;
  }
  return std::string();
}
