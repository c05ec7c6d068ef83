// Proxy choice for the business API, and the record of which files of a
// download folder are complete.
#pragma once

#include <set>
#include <string>

#include "Configure.h"

// Built on first use from config.ini [Proxy] host and never changed after,
// so request threads may read it once start-up has built it.
class HttpDns {
 public:
  static const HttpDns& Instance();

  HttpDns(const std::wstring& proxy_host, EnvironmentType environment);

  // The stored host, cut to 1023 characters; empty when it is missing or is
  // not a plain host name (letters, digits, '-' and '.').
  static std::wstring ReadProxyHost();

  // A proxy host is stored and the environment is production.
  bool IsProxyInUse() const;
  // The URL rebuilt from its parts, with the proxy host in place of its own
  // when a proxy is in use.
  std::string ApplyProxy(const std::string& url) const;
  // "Host:" and the host of the configured base URL while a proxy is in
  // use, so the proxy can forward to the service; otherwise "".
  std::string HostHeaderLine(const std::string& configured_base_url) const;

  const std::wstring& GetProxyHost() const { return proxy_host; }

 private:
  std::wstring proxy_host;
  EnvironmentType environment_;
};

// Files of one download folder that finished downloading, kept in
// "hlp.xml" there. Used on its owner window's thread only.
class DownloadRecord {
 public:
  // Adds the names the folder's record holds; writes a fresh record when
  // it cannot be read.
  void Load(const std::string& folder);
  bool IsDone(const std::string& name) const;
  // Adds the name and rewrites the record.
  void MarkDone(const std::string& name);
  void Save();

 private:
  std::set<std::string> done;
  std::wstring record_path;
};
