// Paths of the per-user data folder and small file and folder helpers.
// Narrow paths are UTF-8 (the system code page); every helper normalises its
// argument first. Stateless and safe on any thread.
#pragma once

#include <cstdint>
#include <string>

// Full path of a sub-path of the application-data folder, e.g.
// L"tvrjorvo_st/config/"; creates the folder with its parents. Without an
// application-data folder the program folder plus "/appdata/" stands in.
// The sub-path's trailing '/' is kept, so callers append file names.
std::wstring GetUserDataPath(const std::wstring& sub_path);

// Folder of the running executable without a trailing separator; empty when
// the module name cannot be read.
std::string GetExeDirectory();

// Forward slashes (a UNC prefix keeps its backslashes), no doubled
// separators, no "/./" steps, no leading "./", no trailing separator except
// for the roots "/" and "X:/". ".." and letter case are left alone.
std::string NormalizePath(const std::string& path);

std::string GetFileName(const std::string& path);
std::string GetParentPath(const std::string& path);

// Both answer true for a file or a folder of that name.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; true when it exists
// afterwards. Drive roots and share names ("X:", "...$") are refused.
bool CreateDirectories(const std::string& path);

// Bytes of the files matching `pattern` ("*.*" matches every name) in the
// folder and all its sub-folders; 0 for a missing folder.
uint64_t GetDirectorySize(const std::string& folder, const std::string& pattern);

// Plain files directly in the folder; sub-folders stay. Always true.
bool DeleteFilesInDirectory(const std::string& folder);
// Every file of the tree; the folders stay. Always true.
bool DeleteDirectoryContents(const std::string& folder);
// The whole tree; true when the folder itself was removed.
bool RemoveDirectoryTree(const std::string& folder);
// Prints the reason to standard output when the file cannot be deleted.
void RemoveFile(const std::string& path);

// Creates a new empty file in the folder, never one that exists, named
// `stem` + "_" + six random characters + `ending` (which holds no "/");
// its path, or "" when none can be made.
std::string CreateUniqueFile(const std::string& folder, const std::string& stem, const std::string& ending);

namespace path_util_detail {
// The joining step of GetUserDataPath: `app_data` is the application-data
// folder, or null when the system has none.
std::string JoinUserDataPath(const std::string* app_data, const std::string& exe_dir, const std::string& sub_path);
}  // namespace path_util_detail
