// The guard and the deletion step of the cache clean-ups (main window and
// settings centre).
#pragma once

#include <string>
#include <vector>

// True for a non-empty path of an existing folder that contains the data
// folder word "tvrjorvo": nothing outside the program's data is deleted.
bool IsDataFolderPath(const std::string& path);

// Folders a clean-up must leave: this run's log folder (the running logs,
// which the uploader sends after the run) and, while the browser runtime
// runs, its cache folder.
std::vector<std::string> DataFoldersInUse();

// Logs the folder and, when IsDataFolderPath accepts it, logs "deleting..."
// and removes the tree. A folder in `in_use` stays with its contents, and so
// do the folders on the way to it; everything else goes. A folder that
// cannot be deleted stays; the caller goes on with the next.
void ClearDataFolder(const std::string& path, const std::vector<std::string>& in_use = DataFoldersInUse());
