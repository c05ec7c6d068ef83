// Other addresses to try when a download fails: for each registered
// download, the file name of its URL on every host of the course's CDN list.
// No network work and no locking: each instance lives on its owner's window
// thread.
#pragma once

#include <map>
#include <string>

struct CdnResource {
  int task_id = 0;
  std::string url;
  // Candidate URL -> 0 not tried yet, 1 tried and failed. Byte order of the
  // URLs decides which comes next.
  std::map<std::string, int> candidates;
};

class cdn_helper {
 public:
  virtual ~cdn_helper() = default;

  // Replaces any record of `task_id`, marks included. Reads the CDN host
  // list of g_course_info now; later changes to it do not reach the record.
  void AddResource(int task_id, std::string url);
  // Marks `failed_url` as tried and returns the first untried candidate,
  // "" when none is left or the id is unknown.
  std::string NextCandidateUrl(int task_id, std::string failed_url);

 private:
  std::map<int, CdnResource> resources;
};
