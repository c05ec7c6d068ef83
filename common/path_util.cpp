/*
 * Path and folder helpers that take Windows-style paths and carry them out with POSIX calls.
 * NormalizePath is the common ground: it turns a path into the slash form the lookups and folder
 * walks work on. The walks read a folder through ListFolder, which finishes its list before the
 * caller removes or enters anything. CreateDirectories and RemoveFile translate a failure into the
 * Win32-style last error and print it.
 */
#include "common/path_util.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include <windows.h>

#include "common/string_util.h"

namespace {

// The message helpers read the Win32-style last error, so runtime failures
// are translated before they are reported.
void SetLastErrorFromErrno(int error, bool is_file) {
  DWORD code;
  switch (error) {
    case ENOENT:
      // For a file the name itself is missing; for a folder being created, ENOENT means that a
      // parent is missing.
      code = is_file ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
      break;
    case ENOTDIR:
      code = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = ERROR_ACCESS_DENIED;
      break;
    case EEXIST:
      code = ERROR_ALREADY_EXISTS;
      break;
    case ENAMETOOLONG:
      code = ERROR_INVALID_NAME;
      break;
    case ENOMEM:
      code = ERROR_NOT_ENOUGH_MEMORY;
      break;
    default:
      code = ERROR_INVALID_PARAMETER;
      break;
  }
  SetLastError(code);
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The search resumes where the replacement was put, so new matches are caught too: "a///b" becomes
// "a//b" and then "a/b". The replacement must not contain the searched text, or the loop never
// ends.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) text.replace(pos, from.size(), to);
}

bool PatternMatches(const std::string& pattern, const std::string& name) {
  // "*.*" and "*" mean every name, also one without a dot.
  if (pattern == "*.*" || pattern == "*") return true;
  // Without flags the match is case-sensitive, and "*" also covers a leading dot.
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

struct Entry {
  std::string name;
  bool is_dir;
  uint64_t size;
};

// Entries of a folder without "." and ".."; symbolic links are reported as
// what they are, not followed, so a link to a folder is never recursed into.
std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened looks the same to callers as an empty one.
  if (!dir) return entries;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry that vanished since readdir is skipped.
    if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
    entries.push_back({name, S_ISDIR(st.st_mode), static_cast<uint64_t>(st.st_size)});
  }
  closedir(dir);
  return entries;
}

}  // namespace

namespace path_util_detail {

// A null app_data selects the folder beside the program: "/opt/app" and "imgtmp/" give
// "/opt/app/appdata/imgtmp/". sub_path is appended untouched, so its trailing slash survives.
std::string JoinUserDataPath(const std::string* app_data, const std::string& exe_dir, const std::string& sub_path) {
  if (app_data) return NormalizePath(*app_data) + "/" + sub_path;
  return NormalizePath(exe_dir) + "/appdata/" + sub_path;
}

}  // namespace path_util_detail

std::wstring GetUserDataPath(const std::wstring& sub_path) {
  wchar_t folder[MAX_PATH] = {};
  std::string app_data;
  bool have_app_data = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder));
  if (have_app_data) app_data = WideToAnsi(folder);
  std::string joined = path_util_detail::JoinUserDataPath(have_app_data ? &app_data : nullptr,
                                                          have_app_data ? std::string() : GetExeDirectory(),
                                                          WideToAnsi(sub_path));
  // The whole joined path is created as a folder, last component included, so sub_path has to name
  // a folder and not a file. The path is returned even when it could not be created.
  if (!DirectoryExists(joined)) CreateDirectories(joined);
  return AnsiToWide(joined);
}

std::string GetExeDirectory() {
  wchar_t module[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  // A length of MAX_PATH means that the name was cut off, so it is treated like a failure.
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string path = WideToAnsi(module);
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return std::string();
  return path.substr(0, cut);
}

// Works on the text alone: ".." stays and links are not looked up. For example ".\logs\.\a\" turns
// into "./logs/./a/", then "./logs/a/", "logs/a/" and at last "logs/a".
std::string NormalizePath(const std::string& input) {
  std::string path = input;
  // A network path keeps the backslashes around its server name: "\\server\share\x" becomes
  // "\\server\share/x". This also protects the leading pair from the collapsing of double slashes
  // below.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server_end = path.find('\\', 2);
    if (server_end != std::string::npos)
      for (size_t i = server_end + 1; i < path.size(); ++i)
        if (path[i] == '\\') path[i] = '/';
  } else {
    for (char& c : path)
      if (c == '\\') c = '/';
  }
  ReplaceAll(path, "//", "/");
  ReplaceAll(path, "/./", "/");
  if (path.compare(0, 2, "./") == 0) path.erase(0, 2);
  // Dropping the trailing "/." further down would leave nothing of "/." and only "C:" of "C:/.",
  // so both roots are answered here.
  if (path == "/.") return "/";
  if (path.size() == 4 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '/' && path[3] == '.')
    return path.substr(0, 3);
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.erase(path.size() - 2);
  // A root keeps its slash, since "/" without it would be empty and "C:" is not "C:/".
  bool is_root = path == "/" || (path.size() == 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '/');
  if (!is_root && !path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string GetFileName(const std::string& path) {
  std::string normal = NormalizePath(path);
  size_t slash = normal.rfind('/');
  return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

// The slash is cut off as well, so "/a" has the parent "", "C:/x" has "C:" and a bare name has "".
std::string GetParentPath(const std::string& path) {
  std::string normal = NormalizePath(path);
  size_t slash = normal.rfind('/');
  return slash == std::string::npos ? std::string() : normal.substr(0, slash);
}

// An entry of any kind counts, folders included. stat follows links, so a link whose target is
// gone counts as missing.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(NormalizePath(path).c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) { return FileExists(path); }

bool CreateDirectories(const std::string& path) {
  std::string normal = NormalizePath(path);
  std::string parent = GetParentPath(normal);
  // "/a" has the parent "": the root always exists.
  if (!parent.empty()) CreateDirectories(parent);
  // A drive such as "C:" comes up here as the parent of "C:/x" and is not created. The call for
  // the parent ignores this result, so the child is still tried.
  if (!normal.empty() && (normal.back() == '$' || normal.back() == ':')) return false;
  // EEXIST counts as success, which also covers another process creating the folder at the same
  // moment.
  if (mkdir(normal.c_str(), 0755) == 0 || errno == EEXIST) return true;
  SetLastErrorFromErrno(errno, false);
  std::cout << "cannot create directory '" << normal << "':\n" << GetLastErrorText() << std::endl;
  return false;
}

// The pattern filters file names only; subfolders are entered whatever they are called. A symbolic
// link is judged by its own name and adds its own size, not its target's.
uint64_t GetDirectorySize(const std::string& folder, const std::string& pattern) {
  if (!DirectoryExists(folder)) return 0;
  std::string normal = NormalizePath(folder);
  uint64_t total = 0;
  for (const Entry& entry : ListFolder(normal)) {
    if (entry.is_dir)
      total += GetDirectorySize(normal + "/" + entry.name + "/", pattern);
    else if (PatternMatches(pattern, entry.name))
      total += entry.size;
  }
  return total;
}

bool DeleteFilesInDirectory(const std::string& folder) {
  std::string normal = NormalizePath(folder);
  for (const Entry& entry : ListFolder(normal))
    if (!entry.is_dir) std::remove((normal + "/" + entry.name).c_str());
  return true;
}

// Removes the files at every level but leaves the emptied subfolders standing; RemoveDirectoryTree
// takes those away afterwards. Links are removed themselves and their targets stay.
bool DeleteDirectoryContents(const std::string& folder) {
  if (!DirectoryExists(folder)) return true;
  std::string normal = NormalizePath(folder);
  std::vector<Entry> entries = ListFolder(normal);
  for (const Entry& entry : entries)
    if (!entry.is_dir) std::remove((normal + "/" + entry.name).c_str());
  for (const Entry& entry : entries)
    if (entry.is_dir) DeleteDirectoryContents(normal + "/" + entry.name + "/");
  return true;
}

// rmdir takes only empty folders, so the files go first and then the folders from the deepest up.
// A subfolder that stays behind makes the rmdir of its parent fail too, so the outermost result
// covers the whole tree.
bool RemoveDirectoryTree(const std::string& folder) {
  DeleteDirectoryContents(folder);
  std::string normal = NormalizePath(folder);
  for (const Entry& entry : ListFolder(normal))
    if (entry.is_dir) RemoveDirectoryTree(normal + "/" + entry.name + "/");
  return rmdir(folder.c_str()) == 0;
}

void RemoveFile(const std::string& path) {
  std::string normal = NormalizePath(path);
  if (unlink(normal.c_str()) == 0) return;
  SetLastErrorFromErrno(errno, true);
  std::cout << "cannot delete file '" << normal << "':\n" << GetLastErrorText() << std::endl;
}

std::string CreateUniqueFile(const std::string& folder, const std::string& stem, const std::string& ending) {
  if (folder.empty() || ending.find('/') != std::string::npos) return std::string();
  // mkstemps fills in the six X characters in place and creates the file, so the name is taken as
  // soon as it is known. The length of the ending tells it where they stand: 4 for
  // "picture_XXXXXX.bmp". The folder must already exist, and the caller owns the empty file left
  // behind.
  std::string pattern = NormalizePath(folder) + "/" + stem + "_XXXXXX" + ending;
  const int fd = mkstemps(&pattern[0], static_cast<int>(ending.size()));
  if (fd < 0) return std::string();
  close(fd);
  return pattern;
}
