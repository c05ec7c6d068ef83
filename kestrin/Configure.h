// The service environment and its two addresses (cfg-v2.xml), the
// remembered login (login-st.xml) and the list of PDF uploads still to do.
// All three files live in the per-user "config" folder.
#pragma once

#include <string>
#include <vector>

enum EnvironmentType : int { RD = 0, QA = 1, PD = 2, PRE = 3 };

// Environment variable that replaces both service addresses for the run:
// its value is the service's root ("http://127.0.0.1:PORT"), followed by
// the same paths as the built-in addresses. The file is left alone.
inline constexpr const char* kServiceUrlEnv = "KESTRIN_SERVICE_URL";

// Built during static initialisation and read-only afterwards, so any
// thread may read it. Nothing here logs: glog is not set up that early.
class Configure {
 public:
  static const Configure& Instance();

  // The process-wide form: the file in the per-user data folder, then the
  // service variable when it is set.
  Configure();
  // The file alone, at the given path.
  explicit Configure(const std::wstring& file_path);

  // Reads the file; writes the built-in file when it cannot be used. True
  // when the values came from the file or the default file was written.
  bool LoadXml();
  // Writes every environment's built-in addresses, in-use naming the
  // environment held; the values in memory stay as they are.
  bool WriteDefaultXml();

  std::string GetBaseUrl() const { return base_url_; }
  std::string GetBiUrl() const { return bi_url_; }
  // The media interaction service's entry page.
  std::string GetMediaUrl() const { return media_url_; }
  EnvironmentType GetEnvironment() const { return environment_; }
  // The customer-service phone number every window that shows one shows.
  std::string GetServicePhone() const { return service_phone_; }
  const std::wstring& GetFilePath() const { return file_path_; }

  // The built-in addresses (build settings).
  static std::string DefaultBaseUrl(EnvironmentType environment);
  static std::string DefaultTeacherBaseUrl(EnvironmentType environment);
  static std::string DefaultBiUrl(EnvironmentType environment);
  static std::string DefaultMediaUrl(EnvironmentType environment);
  static std::string PreviousProductionBaseUrl();

 private:
  EnvironmentType environment_;
  std::string base_url_;
  std::string bi_url_;
  std::string media_url_;
  std::wstring file_path_;
  std::string service_phone_ = "400-000-0000";
};

// The login window's remembered account and password. UI thread only.
class LoginCfger {
 public:
  // Reads the file; writes the defaults when it cannot be read.
  LoginCfger();
  ~LoginCfger();
  LoginCfger(const LoginCfger&) = delete;
  LoginCfger& operator=(const LoginCfger&) = delete;

  void Load();
  bool ReadXml();
  // With remember off the password is left out of the file.
  bool WriteXml();

  void SetAccount(const std::wstring& account);
  std::wstring GetAccount() const { return account_; }
  // Kept protected with the user's data protection and Base64; a password
  // that cannot be protected is not kept.
  void SetPassword(const std::wstring& password);
  std::wstring GetPassword() const;

  const std::string& GetPath() const { return path_; }
  // The form the file holds (Base64 of the protected bytes).
  const std::wstring& GetStoredPassword() const { return stored_password_; }

 private:
  std::string path_;
  std::wstring account_;
  std::wstring stored_password_;

 public:
  // Set by the login window before it calls WriteXml.
  bool remember = true;
  bool auto_login = false;
};

// One PDF upload: success 1 when it went through, 0 when it did not.
struct PdfCacheEntry {
  std::string id;
  std::string file;
  int success = 0;
};

// The main window's list of PDF uploads; the file keeps the ones that have
// not succeeded. UI thread only.
class PdfCacheList {
 public:
  explicit PdfCacheList(const std::string& name);
  ~PdfCacheList();
  PdfCacheList(const PdfCacheList&) = delete;
  PdfCacheList& operator=(const PdfCacheList&) = delete;

  // The list is named after the signed-in user; a name that is not one
  // plain file name has its separators replaced.
  void Load(const std::string& name);
  bool ReadXml();
  bool WriteXml();
  // Every entry with this id and file takes the result; a new pair is
  // appended. The file is written either way.
  void SetEntry(int success, const std::string& id, const std::string& file);

  const std::vector<PdfCacheEntry>& GetEntries() const { return entries_; }
  const std::string& GetPath() const { return path_; }

 private:
  std::string path_;
  std::vector<PdfCacheEntry> entries_;
};
