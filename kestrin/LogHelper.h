// Logging set-up of the main program and the starts of the log uploader.
#pragma once

#include <string>

class LogHelper {
 public:
  static LogHelper& Instance();

  // Once, on the main thread, before other threads log: gives the run its
  // log folder, moves crash dumps there, configures glog and starts the
  // uploader watching this process. Always true.
  bool Init();
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a new GUID.
  static std::string MakeRunId();
  void StartUploaderAtStartup();
  // After a lesson has ended (UI thread).
  void UploadLogsTask();

  // The environment in use (RD 0, QA 1, PD 2, PRE 3) for the uploader's
  // "env"; production until start-up sets what the environment file says.
  void SetEnvironment(int environment) { environment_ = environment; }

  // The uploader's command lines, as handed to it.
  std::string StartupCommandLine(int pid) const;
  std::string AfterLessonCommandLine() const;
  // The uploader program beside this one.
  static std::string UploaderPath();

  const std::string& RunId() const { return run_id; }
  const std::string& LogDir() const { return log_dir; }
  const std::string& LogDirBak() const { return log_dir_bak; }
  std::string RunFolder() const { return log_dir + run_id; }

 private:
  LogHelper() = default;
  std::string EnvText() const;
  void StartUploader(const std::string& command_line);

  std::string run_id;
  std::string log_dir;
  std::string log_dir_bak;
  int environment_ = 2;
  bool initialised_ = false;
};
