// Files and folders a program of ours makes are its user's alone (files
// 0600, folders 0700), as a user profile's are on the system these
// programs were written for: the data folder holds phone numbers, the
// protected password and the session stores. Set once as the layer loads,
// before any program code runs; child processes inherit it.
#include <sys/stat.h>

namespace {

struct PrivateFiles {
  PrivateFiles() { umask(077); }
} const g_private_files;

}  // namespace
