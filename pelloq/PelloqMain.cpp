/*
 * Runs the process from start to exit. It claims the single-instance name, opens the host's shared
 * block and wake-up event, loads the settings, then starts tracking, the log and the uploader in
 * that order. RunLoop then alternates media and log upload rounds until the host is gone and
 * nothing is left to send. If a start-up step fails, the later ones are skipped and control falls
 * through to the common exit.
 */
#include "PelloqMain.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "CFileUploader.h"
#include "CHostProcessListener.h"
#include "CTrackImpl.h"
#include "CrashHandler.h"
#include "ShareMemoryBlock.h"
#include "UploaderLog.h"
#include "common/string_util.h"

namespace Kavmo {
namespace {

// Longest pause between two rounds, 30 seconds; the wake-up event cuts it short.
constexpr DWORD kRoundWaitMs = 30000;
constexpr int kTerminal = 4;
constexpr char kClientVersion[] = "1.1.2.2";

// Handles and the view of one run; closed in the exit steps whatever the
// start-up reached.
struct RunHandles {
  HANDLE single_instance = nullptr;
  HANDLE mapping = nullptr;
  ShareMemoryBlock* block = nullptr;
  HANDLE wakeup = nullptr;

  // The view is released before the mapping it came from, and members still null are skipped, so a
  // start-up that stopped early is cleaned up the same way.
  ~RunHandles() {
    if (block) UnmapViewOfFile(block);
    if (mapping) CloseHandle(mapping);
    if (single_instance) CloseHandle(single_instance);
    if (wakeup) CloseHandle(wakeup);
  }
};

// Needs the tracking settings and an open log, as the callback uses both. A failed post leaves
// only the level 2 log line, since the dump is renamed either way.
void PostEarlierCrashes(UploaderLog& log, const std::string& folder) {
  PostCrashReports(folder, [&log](const std::string& report, const std::string& dump_name) {
    TrackDetail detail;
    detail.kind = kTrackCrash;
    detail.crash_info = report;
    bool sent = CTrackImpl::GetInstance().TrackNow(detail);
    PELLOQ_LOG(log, sent ? 0 : 2, "crash report %s %s", dump_name.c_str(), sent ? "posted" : "not posted");
    return sent;
  });
}

// So a user sees where the uploads go; the credential itself is never logged.
void LogWhereUploadsGo(UploaderLog& log, const std::string& folder, const std::string& upload_url,
                       const UploaderSettings& settings) {
  PELLOQ_LOG(log, 0, "working folder: %s", folder.c_str());
  PELLOQ_LOG(log, 0, "media upload address: %s", upload_url.empty() ? "(each file's own)" : upload_url.c_str());
  PELLOQ_LOG(log, 0, "log upload address: %s", settings.log_upload_url.c_str());
  PELLOQ_LOG(log, 0, "tracking address: %s", settings.tracking_url.c_str());
  PELLOQ_LOG(log, 0, "ping host: %s", settings.ping_host.c_str());
  if (settings.upload_credential.empty()) {
    PELLOQ_LOG(log, 1, "no upload_credential in %s: media uploads are sent without a credential",
               ShippedSettingsPath().c_str());
  }
}

// Ends only at the top of a round, with three conditions met: host gone, uploader idle, no log
// entries. With the host gone and two log entries left, another round runs first. While the host
// lives, an idle pelloq keeps waiting for work.
void RunLoop(ShareMemoryBlock* block, HANDLE wakeup, CHostProcessListener& host, CFileUploader& uploader,
             UploaderLog& log) {
  for (;;) {
    bool idle = uploader.IsIdle();
    StoreBlockWord(&block->status, idle ? 1 : 0);
    if (!host.IsHostAlive() && idle && log.PendingCount() == 0) break;
    uploader.UploadRound();
    log.UploadRound();
    // Stored again after the round, so the host need not wait out the pause to learn that the
    // uploads are done.
    StoreBlockWord(&block->status, uploader.IsIdle() ? 1 : 0);
    WaitForSingleObject(wakeup, kRoundWaitMs);
  }
}

}  // namespace

int PelloqMain() {
  CrashSettings crash;
  crash.write_dump = true;
  crash.write_report = true;
  // Comes first, so that a crash during the rest of the start-up is caught too.
  InstallCrashHandler(crash);

  auto host = std::make_shared<CHostProcessListener>();
  auto uploader = std::make_shared<CFileUploader>();
  RunHandles run;

  // Only the name matters: a second process gets ERROR_ALREADY_EXISTS and goes straight to the
  // exit. GetLastError has to be read before another system call changes it.
  run.single_instance = CreateEventW(nullptr, FALSE, TRUE, L"pelloq_single_instance");
  bool first_instance = run.single_instance && GetLastError() != ERROR_ALREADY_EXISTS;
  if (first_instance) {
    run.mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ShareMemoryBlock),
                                     ShareMemoryBlock::kName);
    // The block must come from the host; one made by this call goes again.
    if (run.mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
      run.block = static_cast<ShareMemoryBlock*>(
          MapViewOfFile(run.mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ShareMemoryBlock)));
    } else if (run.mapping) {
      CloseHandle(run.mapping);
      run.mapping = nullptr;
    }
  }
  // Opens but never creates the event; without it, or without a block, the whole run below is
  // skipped.
  if (run.block) run.wakeup = OpenEventW(EVENT_ALL_ACCESS, FALSE, BlockText(run.block->wakeup_event).c_str());

  if (run.wakeup) {
    ShareMemoryBlock* block = run.block;
    std::string folder = WideToUtf8(BlockText(block->working_folder));
    // Later paths are made by plain appending, so "/tmp/work" must become "/tmp/work/". An empty
    // folder stays empty, and log.Init then refuses it.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    SetCrashFolder(folder);

    // The shipped file first; the working folder's may override single keys.
    UploaderSettings settings;
    LoadUploaderSettings(ShippedSettingsPath(), &settings);
    LoadUploaderSettings(folder + "pelloq.ini", &settings);
    int environment = block->environment;
    // Values outside 1 to 3 become 0, so 7 is passed on as 0.
    if (environment < 1 || environment > 3) environment = 0;
    CTrackImpl& track = CTrackImpl::GetInstance();
    track.SetSettings(settings);
    track.SetEnvironment(environment);
    track.SetClientVersion(kClientVersion);
    track.SetTerminal(kTerminal);
    track.Start();

    UploaderLog& log = UploaderLog::GetInstance();
    log.SetSettings(settings);
    if (log.Init(folder)) {
      LogWhereUploadsGo(log, folder, WideToUtf8(BlockText(block->upload_url)), settings);
      host->SetEventName(BlockText(block->liveness_event));
      uploader->SetSettings(settings);
      if (uploader->Init(block)) {
        PostEarlierCrashes(log, folder);
        RunLoop(block, run.wakeup, *host, *uploader, log);
      }
    } else {
      // Nowhere to log: said once, where the user sees it.
      std::fprintf(stderr, "pelloq: cannot write its log in the working folder \"%s\"; no uploads\n",
                   folder.c_str());
    }
    // Pairs with Start and is reached whether or not the log and the uploader came up.
    track.Stop();
  }

  RestoreCrashHandler();
  return 0;
}

}  // namespace Kavmo
