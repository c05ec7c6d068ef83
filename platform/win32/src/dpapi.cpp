/*
 * Encrypts and decrypts blobs for the current user with AES-256-GCM, under one random key kept in
 * a file in the user's application data folder. Both public calls check their arguments, load the
 * key through LoadKey, which creates it on first use, and then hand the work to Seal or Open. A
 * sealed blob is laid out as version byte, nonce, cipher text and tag, so the two calls must agree
 * on these sizes and on the associated data. Output is stored in the caller's structure only on
 * success, in a malloc buffer that passes to the caller.
 */
#include <win32/dpapi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <win32/shell.h>

#include "kernel_object.h"

namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Wipes itself: the key never outlives the call that needed it.
struct Key {
  unsigned char bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Makes the last folder level only. An existing folder is accepted through EEXIST, so a second
// call succeeds as well.
bool UserFolder(std::string* folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) return false;
  *folder = win32sys::to_utf8(path) + "/tvrjorvo_st";
  if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
  return true;
}

// A key file is used only when it is ours, private and the right size.
DWORD ReadKey(int fd, Key* key) {
  struct stat info {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below even if the name is changed meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) return ERROR_ACCESS_DENIED;
  if (info.st_size != static_cast<off_t>(kKeySize)) return ERROR_INVALID_DATA;
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the key is full. An end
  // of file before that is invalid data, never a short key.
  while (got < kKeySize) {
    const ssize_t n = read(fd, key->bytes + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ERROR_INVALID_DATA;
    got += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

DWORD OpenAndRead(const std::string& path, Key* key) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file is reported as ERROR_FILE_NOT_FOUND, because LoadKey answers that code by
  // making a new key. A symbolic link, refused by O_NOFOLLOW, comes back as access denied.
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  const DWORD result = ReadKey(fd, key);
  close(fd);
  return result;
}

// The new key is written whole into a private file of its own, then linked
// to the final name; link never replaces, so when two processes race, both
// end up with the one key that got there first.
DWORD CreateKey(const std::string& path, Key* key) {
  if (RAND_bytes(key->bytes, static_cast<int>(kKeySize)) != 1) return ERROR_OUTOFMEMORY;
  unsigned char tag[8];
  if (RAND_bytes(tag, sizeof tag) != 1) return ERROR_OUTOFMEMORY;
  std::string temp = path + ".new.";
  // Each random byte becomes two hex digits: 0x3f adds "3f", so the eight bytes give a suffix of
  // 16 characters.
  for (unsigned char b : tag) {
    static const char kHex[] = "0123456789abcdef";
    temp += kHex[b >> 4];
    temp += kHex[b & 15];
  }
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  size_t done = 0;
  bool ok = true;
  while (done < kKeySize) {
    const ssize_t n = write(fd, key->bytes + done, kKeySize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the file gets its final name, so that name does not appear ahead of
  // the key's contents.
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so that it runs even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temp.c_str());
    return ERROR_ACCESS_DENIED;
  }
  const int linked = link(temp.c_str(), path.c_str());
  // Saved at once, since the unlink below may overwrite errno.
  const int link_error = errno;
  unlink(temp.c_str());
  if (linked == 0) return ERROR_SUCCESS;
  // Another process was first: its key replaces the one generated here, which no blob has used
  // yet.
  if (link_error == EEXIST) return OpenAndRead(path, key);
  return ERROR_ACCESS_DENIED;
}

DWORD LoadKey(Key* key) {
  std::string folder;
  if (!UserFolder(&folder)) return ERROR_ACCESS_DENIED;
  const std::string path = folder + "/protect.key";
  const DWORD result = OpenAndRead(path, key);
  // Any other failure is returned as it is. Putting a new key in place of an unreadable or damaged
  // one would make every blob sealed under the old key impossible to open.
  if (result != ERROR_FILE_NOT_FOUND) return result;
  return CreateKey(path, key);
}

// An empty blob may have a null pointer; a blob with a length may not.
bool ValidBlob(const DATA_BLOB* blob) { return blob && (blob->cbData == 0 || blob->pbData); }

// AES-256-GCM with the version byte and the entropy as associated data.
bool Seal(const Key& key, const unsigned char* nonce, const DATA_BLOB& entropy, const unsigned char* plain,
          size_t plain_size, unsigned char* cipher, unsigned char* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  // The order matters: cipher, nonce length, key and nonce, associated data, text, final, tag. An
  // update with a null output adds associated data, and empty parts are skipped. The tag can be
  // read only after the final step.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &n, &kVersion, 1) == 1 &&
            (entropy.cbData == 0 ||
             EVP_EncryptUpdate(ctx, nullptr, &n, entropy.pbData, static_cast<int>(entropy.cbData)) == 1) &&
            (plain_size == 0 || EVP_EncryptUpdate(ctx, cipher, &n, plain, static_cast<int>(plain_size)) == 1) &&
            EVP_EncryptFinal_ex(ctx, cipher + plain_size, &n) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

bool Open(const Key& key, const unsigned char* nonce, const DATA_BLOB& entropy, const unsigned char* cipher,
          size_t cipher_size, const unsigned char* tag, unsigned char* plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  // The control call takes a pointer to non-const data, hence the copy.
  unsigned char tag_copy[kTagSize];
  std::memcpy(tag_copy, tag, kTagSize);
  // Mirrors Seal, with the tag set before the final step, which fails when key, nonce, entropy,
  // version, cipher text or tag differ. Until then the bytes in plain are unverified, and the
  // caller has to discard them on false.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &n, &kVersion, 1) == 1 &&
            (entropy.cbData == 0 ||
             EVP_DecryptUpdate(ctx, nullptr, &n, entropy.pbData, static_cast<int>(entropy.cbData)) == 1) &&
            (cipher_size == 0 || EVP_DecryptUpdate(ctx, plain, &n, cipher, static_cast<int>(cipher_size)) == 1) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag_copy) == 1 &&
            EVP_DecryptFinal_ex(ctx, plain + cipher_size, &n) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// Keeps the length within the int that OpenSSL takes and leaves room for the 29 bytes that sealing
// adds.
constexpr DWORD kMaxData = 0x7FFFFFFF - 64;

}  // namespace

BOOL CryptProtectData(DATA_BLOB* data_in, LPCWSTR, DATA_BLOB* entropy, PVOID, CRYPTPROTECT_PROMPTSTRUCT*,
                      DWORD flags, DATA_BLOB* data_out) {
  if (!ValidBlob(data_in) || !data_out || (entropy && !ValidBlob(entropy)) || data_in->cbData > kMaxData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The key belongs to one user, so protection for the whole machine cannot be offered.
  if (flags & CRYPTPROTECT_LOCAL_MACHINE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Key key;
  const DWORD loaded = LoadKey(&key);
  if (loaded != ERROR_SUCCESS) {
    SetLastError(loaded);
    return FALSE;
  }
  // Five bytes of data give 34: the version at 0, the nonce at 1 to 12, the cipher text at 13 to
  // 17 and the tag at 18 to 33.
  const size_t size = 1 + kNonceSize + data_in->cbData + kTagSize;
  unsigned char* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out) {
    SetLastError(ERROR_OUTOFMEMORY);
    return FALSE;
  }
  out[0] = kVersion;
  // Absent entropy is treated the same as entropy of length zero.
  const DATA_BLOB none{0, nullptr};
  // A fresh nonce for each blob: GCM loses its protection when a nonce is repeated under the same
  // key.
  if (RAND_bytes(out + 1, static_cast<int>(kNonceSize)) != 1 ||
      !Seal(key, out + 1, entropy ? *entropy : none, data_in->pbData, data_in->cbData, out + 1 + kNonceSize,
            out + 1 + kNonceSize + data_in->cbData)) {
    std::free(out);
    SetLastError(ERROR_OUTOFMEMORY);
    return FALSE;
  }
  data_out->cbData = static_cast<DWORD>(size);
  data_out->pbData = out;
  return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* data_in, LPWSTR* description, DATA_BLOB* entropy, PVOID,
                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* data_out) {
  if (!ValidBlob(data_in) || !data_out || (entropy && !ValidBlob(entropy))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags & CRYPTPROTECT_LOCAL_MACHINE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // 29 bytes is the sealed form of empty data. Anything shorter would make the subtraction for
  // cipher_size wrap around.
  if (data_in->cbData < 1 + kNonceSize + kTagSize || data_in->pbData[0] != kVersion) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  Key key;
  const DWORD loaded = LoadKey(&key);
  if (loaded != ERROR_SUCCESS) {
    SetLastError(loaded);
    return FALSE;
  }
  const unsigned char* blob = data_in->pbData;
  const size_t cipher_size = data_in->cbData - 1 - kNonceSize - kTagSize;
  // One spare byte so an empty result is still a real allocation.
  unsigned char* out = static_cast<unsigned char*>(std::malloc(cipher_size + 1));
  if (!out) {
    SetLastError(ERROR_OUTOFMEMORY);
    return FALSE;
  }
  const DATA_BLOB none{0, nullptr};
  if (!Open(key, blob + 1, entropy ? *entropy : none, blob + 1 + kNonceSize, cipher_size,
            blob + 1 + kNonceSize + cipher_size, out)) {
    // The buffer may hold decrypted bytes that failed the check, so it is wiped before it is
    // freed.
    OPENSSL_cleanse(out, cipher_size + 1);
    std::free(out);
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (description) *description = nullptr;
  data_out->cbData = static_cast<DWORD>(cipher_size);
  data_out->pbData = out;
  return TRUE;
}
