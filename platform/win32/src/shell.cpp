// ShellExecute, shell folders and the temporary folder.
#include <win32/shell.h>
#include <win32/process.h>

#include "kernel_object.h"
#include "process_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

using namespace win32sys;

namespace {

// Blanks outside the quotes go first, so the quotes can be seen at both ends. Only one pair is
// removed and blanks inside it stay.
std::string strip_quotes(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// "scheme:" with a scheme of two or more letters, so "c:\x" stays a path.
bool looks_like_url(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

struct ShellResult {
  INT_PTR code;  // > 32 on success
  // Null unless the caller asked for it and the start succeeded.
  HANDLE process;
};

// Runs the file if it resolves to a program, and otherwise hands the document or URL to xdg-open.
// Failures give an SE_ERR code of 32 or less with the last error set.
ShellResult shell_execute(const char* verb, const char* file_in, const char* parameters, const char* directory,
                          bool want_process) {
  // A null or empty verb means "open", the only verb supported.
  if (verb && *verb && strcasecmp(verb, "open") != 0) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return {SE_ERR_NOASSOC, nullptr};
  }
  std::string file = strip_quotes(file_in ? file_in : "");
  if (file.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {SE_ERR_FNF, nullptr};
  }
  std::string dir = directory ? directory : "";
  std::string program;
  std::vector<std::string> argv;
  // A URL skips the program search, so program stays empty and the opener branch is taken.
  if (!looks_like_url(file)) program = find_program(file);
  if (!program.empty()) {
    argv.push_back(program);
    // The words become separate argv entries. The split uses the argument rules, not the
    // program-name rule, because the program isn't part of parameters.
    for (auto& a : split_command_line(parameters ? parameters : "", false)) argv.push_back(a);
  } else {
    std::string target = file;
    if (!looks_like_url(file)) {
      struct stat st;
      if (stat(file.c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {SE_ERR_FNF, nullptr};
      }
      // An absolute path can never be read as an option of the opener.
      char* real = realpath(file.c_str(), nullptr);
      if (real) {
        target = real;
        std::free(real);
      }
    }
    program = find_program("xdg-open");
    if (program.empty()) {
      SetLastError(ERROR_NO_ASSOCIATION);
      return {SE_ERR_NOASSOC, nullptr};
    }
    // The target is a single argv entry, so blanks in it need no quoting. The caller's parameters
    // aren't used for documents and URLs.
    argv = {program, target};
  }
  HANDLE process = nullptr;
  if (!spawn_process(program, argv, dir, want_process, &process, nullptr, nullptr)) {
    DWORD e = GetLastError();
    // Turns the last error left by spawn_process into the older SE_ERR codes; anything but a
    // missing file or a bad folder is reported as access denied.
    return {e == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : e == ERROR_DIRECTORY ? SE_ERR_PNF : SE_ERR_ACCESSDENIED, nullptr};
  }
  SetLastError(ERROR_SUCCESS);
  // Any value above 32 means success, and 33 is the smallest.
  return {33, process};
}

}  // namespace

// Asks for no process handle, since the return value has no room for one and it would leak. The
// window and show arguments are ignored.
HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  return reinterpret_cast<HINSTANCE>(shell_execute(verb, file, parameters, directory, false).code);
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
  std::string v = to_utf8(verb), f = to_utf8(file), p = to_utf8(parameters), d = to_utf8(directory);
  return ShellExecuteA(owner, verb ? v.c_str() : nullptr, file ? f.c_str() : nullptr,
                       parameters ? p.c_str() : nullptr, directory ? d.c_str() : nullptr, show);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  // cbSize tells which layout the caller was built with; a mismatch is refused before any other
  // field is read.
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string v = to_utf8(info->lpVerb), f = to_utf8(info->lpFile), p = to_utf8(info->lpParameters),
              d = to_utf8(info->lpDirectory);
  bool want = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  ShellResult r = shell_execute(info->lpVerb ? v.c_str() : nullptr, info->lpFile ? f.c_str() : nullptr,
                                info->lpParameters ? p.c_str() : nullptr, info->lpDirectory ? d.c_str() : nullptr,
                                want);
  // Filled in on failure too, so the caller can read the SE_ERR code there.
  info->hInstApp = reinterpret_cast<HINSTANCE>(r.code);
  // Set only with SEE_MASK_NOCLOSEPROCESS, and then the caller has to close the handle.
  info->hProcess = r.process;
  return r.code > 32 ? TRUE : FALSE;
}

// --- Shell folders ------------------------------------------------------------

namespace {

std::string home_dir() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// Only an absolute path is accepted; an unset, empty or relative value gives the fallback. The
// result is therefore never empty as long as the fallback isn't.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

// Creates each level in turn: "/a/b" makes "/a" at pos 2 and "/a/b" at pos 4. Starting at 1 skips
// the leading slash. New folders are open to the owner only.
bool make_dirs(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also what mkdir reports for a plain file, so the end result has to be checked.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_<KEY>_DIR from user-dirs.dirs, "$HOME/..." expanded.
std::string xdg_user_dir(const std::string& key, const std::string& fallback) {
  std::string file = env_or("XDG_CONFIG_HOME", home_dir() + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line, prefix = "XDG_" + key + "_DIR=";
  while (std::getline(in, line)) {
    // The prefix must be at the very start of the line, which also passes over lines commented out
    // with '#'.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string v = strip_quotes(line.substr(prefix.size()));
    // With HOME set to /home/u, "$HOME/Desktop" becomes /home/u/Desktop. A value that still isn't
    // absolute is skipped and the search goes on.
    if (v.compare(0, 5, "$HOME") == 0) v = home_dir() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return fallback;
}

// Stops at one character so that "/" stays as it is.
std::string strip_trailing_slash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The folder for a CSIDL, or an HRESULT error.
HRESULT folder_path(int csidl, std::string* out) {
  bool create = (csidl & CSIDL_FLAG_CREATE) != 0;
  std::string path;
  bool always_exists = false;
  // The mask drops flags such as CSIDL_FLAG_CREATE, which was read above.
  switch (csidl & 0xFF) {
    case CSIDL_APPDATA:
      // KESTRIN_DATA_ROOT takes precedence over the XDG variable, and when it is set both
      // application data folders are the same.
      path = env_or("KESTRIN_DATA_ROOT", env_or("XDG_CONFIG_HOME", home_dir() + "/.config"));
      // Application data folders are created on demand even without the create flag; desktop and
      // documents only with it.
      always_exists = true;
      break;
    case CSIDL_LOCAL_APPDATA:
      path = env_or("KESTRIN_DATA_ROOT", env_or("XDG_DATA_HOME", home_dir() + "/.local/share"));
      always_exists = true;
      break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: path = xdg_user_dir("DESKTOP", home_dir() + "/Desktop"); break;
    case CSIDL_PERSONAL: path = xdg_user_dir("DOCUMENTS", home_dir() + "/Documents"); break;
    default: return E_INVALIDARG;
  }
  path = strip_trailing_slash(path);
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!exists && (create || always_exists) && !make_dirs(path)) return static_cast<HRESULT>(0x80070005);
  if (!exists && !(create || always_exists)) return static_cast<HRESULT>(0x80070002);  // file not found
  // The result must fit a MAX_PATH buffer with its zero. Bytes are counted, which also covers the
  // wide version, as UTF-8 never has fewer bytes than the wide text has characters.
  if (path.size() >= MAX_PATH) return static_cast<HRESULT>(0x8007006F);                // buffer overflow
  *out = path;
  return S_OK;
}

}  // namespace

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
  if (!path) return E_INVALIDARG;
  std::string p;
  HRESULT hr = folder_path(csidl, &p);
  if (FAILED(hr)) {
    // Leaves an empty string on failure, so a caller that ignores the result doesn't read stale
    // data.
    path[0] = 0;
    return hr;
  }
  copy_out(p, path, MAX_PATH);
  return S_OK;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  std::string p;
  HRESULT hr = folder_path(csidl, &p);
  if (FAILED(hr)) {
    path[0] = 0;
    return hr;
  }
  copy_out(to_wide(p), path, MAX_PATH);
  return S_OK;
}

// Folds create into the flag bit that folder_path tests. With FALSE the application data folders
// are still created.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
  return SUCCEEDED(SHGetFolderPathW(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create) {
  return SUCCEEDED(SHGetFolderPathA(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

namespace {
std::string temp_path() {
  std::string t = env_or("TMPDIR", "/tmp");
  // env_or never returns an empty string here, so back() is valid. Callers can append a file name
  // directly.
  if (t.back() != '/') t += '/';
  return t;
}
}  // namespace

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string t = temp_path();
  // "/tmp/" has 5 characters and needs size 6. With size 5 the buffer is left untouched and 6, the
  // size needed with the zero, is returned; a result above size therefore means the buffer was too
  // small.
  if (!buffer || size <= t.size()) return static_cast<DWORD>(t.size() + 1);
  return static_cast<DWORD>(copy_out(t, buffer, size));
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  // Converted before the size check, because size counts wide characters here, not UTF-8 bytes.
  std::wstring t = to_wide(temp_path());
  if (!buffer || size <= t.size()) return static_cast<DWORD>(t.size() + 1);
  return static_cast<DWORD>(copy_out(t, buffer, size));
}
