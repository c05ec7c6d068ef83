// Shell and module services: ShellExecute, shell folders, the temporary
// folder, module paths, dynamic libraries and embedded resources.
#pragma once

#include <win32/types.h>

// --- ShellExecute -----------------------------------------------------------
// "open" (or a null verb) of a program starts it with the parameters split
// by the Windows quoting rules, never through a shell; "open" of a URL or a
// document hands it to xdg-open. The show command has no effect here.
// Returns a value greater than 32 on success, an SE_ERR_* code otherwise.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show_command);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show_command);

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOASYNC 0x00000100u

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // with SEE_MASK_NOCLOSEPROCESS: the started process; the caller closes it
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

#define ShellExecute ShellExecuteW
#define ShellExecuteEx ShellExecuteExW
#define SHELLEXECUTEINFO SHELLEXECUTEINFOW

// --- Shell folders ----------------------------------------------------------
// CSIDL_APPDATA: $KESTRIN_DATA_ROOT, else $XDG_CONFIG_HOME, else ~/.config
// (created when missing, as it always exists on Windows);
// CSIDL_LOCAL_APPDATA: $KESTRIN_DATA_ROOT, else $XDG_DATA_HOME, else
// ~/.local/share; desktop and documents: the XDG user directories, falling
// back to ~/Desktop and ~/Documents, and failing when the folder does not
// exist unless CSIDL_FLAG_CREATE is given. Paths have no trailing slash.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
#define SHGetFolderPath SHGetFolderPathW
#define SHGetSpecialFolderPath SHGetSpecialFolderPathW

// $TMPDIR or /tmp, with a trailing slash. Returns the length copied, or the
// size needed (with the terminating zero) when the buffer is too small.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
#define GetTempPath GetTempPathW

// --- Modules ----------------------------------------------------------------
// A module handle is the load address of a program or shared library in this
// process; a null module means the running program.
// The generic function-pointer type, so a cast to the real signature is clean.
typedef void(WINAPI* FARPROC)();

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// Path of the module (null: /proc/self/exe). Copies at most size - 1
// characters; a longer path is truncated with ERROR_INSUFFICIENT_BUFFER and
// the return value is size.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
// A null name gives the running program; a name finds an already loaded
// library by the file-name rule of LoadLibrary.
HMODULE GetModuleHandleW(LPCWSTR module_name);
HMODULE GetModuleHandleA(LPCSTR module_name);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, the name is an address inside
// the module: how a shared library finds its own handle.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR module_name, HMODULE* module);

// Library names: a name with a folder is used as that path; "X.dll" is
// looked up as "libX.so" ("libX.dll" as "libX.so"), a name without a suffix
// as "libX.so", a ".so" name as given; each first beside the running
// program, then through the system's library search.
HMODULE LoadLibraryW(LPCWSTR file_name);
HMODULE LoadLibraryA(LPCSTR file_name);
HMODULE LoadLibraryExW(LPCWSTR file_name, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL FreeLibrary(HMODULE module);

#define GetModuleFileName GetModuleFileNameW
#define GetModuleHandle GetModuleHandleW
#define LoadLibrary LoadLibraryW

// --- Embedded resources -----------------------------------------------------
// Data linked into a binary with kestrin_embed_resource() in CMake is found
// through the handle of the module that contains it.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#endif
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_VERSION MAKEINTRESOURCE(16)

// Type and name may be numbers (MAKEINTRESOURCE) or texts ("ZIP"; compared
// without regard to case); a text "#134" means the number 134.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource_data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL resource_data);
#define FindResource FindResourceW

// Called by the code kestrin_embed_resource() generates: registers data that
// lives in the module containing module_address. A type given as a number is
// passed as type_name null and type_id set.
extern "C" void TvrRegisterEmbeddedResource(const void* module_address, const char* type_name, unsigned type_id,
                                            unsigned id, const void* data, size_t size);
extern "C" void TvrUnregisterEmbeddedResource(const void* data);
