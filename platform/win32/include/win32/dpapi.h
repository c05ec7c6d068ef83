// Per-user data protection. A blob is sealed with AES-256-GCM under a random
// key of this user, kept in "tvrjorvo_st/protect.key" (mode 0600) of the
// application-data folder and made on first use; no key is built in. The
// blob is: version byte (1), 12-byte nonce, cipher text, 16-byte tag; the
// optional entropy is authenticated with it. A blob that was changed, or was
// sealed under another key or entropy, does not unprotect.
#pragma once

#include <win32/types.h>

typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

// The output's pbData is allocated for the caller, who frees it with
// LocalFree. The description is not stored: CryptUnprotectData hands back
// null for it. There is never a prompt. Machine scope is not offered
// (ERROR_NOT_SUPPORTED). Failures leave the output untouched and set the
// last error: ERROR_INVALID_PARAMETER, ERROR_INVALID_DATA (a blob that does
// not authenticate), ERROR_ACCESS_DENIED (a key file others can read, or
// one that cannot be made), ERROR_OUTOFMEMORY.
BOOL CryptProtectData(DATA_BLOB* data_in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* data_out);
BOOL CryptUnprotectData(DATA_BLOB* data_in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* data_out);
