/*
 * Seals and opens byte strings through CryptProtectData and CryptUnprotectData, with the key held
 * in a file under a temporary data root. Protect and Unprotect of the fixture turn the blob
 * interface into strings and release the returned buffers, and the tests look at the sealed bytes,
 * the key file and the last error. The key file appears with the first successful Protect, so a
 * test that changes its mode, content or path has to seal something beforehand.
 */
#include <win32/dpapi.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

class DataProtection : public ::testing::Test {
 protected:
  std::string KeyPath() const { return root_.path() + "/tvrjorvo_st/protect.key"; }

  // The blob borrows the string's buffer, so the string must outlive it and keep its size. Taking
  // a non-const reference keeps temporaries out. An empty string still gives a non-null pointer
  // with a size of 0.
  static DATA_BLOB Blob(std::string& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(&bytes[0])};
  }

  // Protected bytes, or "" after a failure.
  static std::string Protect(std::string plain, std::string* entropy = nullptr) {
    DATA_BLOB in = Blob(plain);
    DATA_BLOB extra{};
    if (entropy) extra = Blob(*entropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"pwd", entropy ? &extra : nullptr, nullptr, nullptr, 0, &out)) return "";
    // Sealed bytes may contain zeros, so the copy goes by length, and it must be made before
    // LocalFree.
    std::string sealed(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return sealed;
  }

  // True with the plain bytes, or false with the last error in *error.
  static bool Unprotect(std::string sealed, std::string* plain, DWORD* error = nullptr,
                        std::string* entropy = nullptr) {
    DATA_BLOB in = Blob(sealed);
    DATA_BLOB extra{};
    if (entropy) extra = Blob(*entropy);
    DATA_BLOB out{7, reinterpret_cast<BYTE*>(&out)};  // must stay untouched on failure
    const DATA_BLOB before = out;
    // Starts as a bogus non-null pointer, so the null seen after success proves that the call
    // wrote it.
    LPWSTR description = reinterpret_cast<LPWSTR>(1);
    if (!CryptUnprotectData(&in, &description, entropy ? &extra : nullptr, nullptr, nullptr, 0, &out)) {
      EXPECT_EQ(out.cbData, before.cbData);
      EXPECT_EQ(out.pbData, before.pbData);
      if (error) *error = GetLastError();
      return false;
    }
    // Protect passes the description "pwd", yet none comes back: callers can't rely on it
    // surviving the round trip.
    EXPECT_EQ(description, nullptr);
    plain->assign(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return true;
  }

  testing_support::TempDataRoot root_;
};

TEST_F(DataProtection, RoundTripsUnderAPrivateKeyMadeOnFirstUse) {
  const std::string secret = "p\xC3\xA4ss w0rd";
  const std::string sealed = Protect(secret);
  // The layout is a version byte, a 12-byte nonce, cipher text as long as the plain text and a
  // 16-byte tag. The secret has 10 bytes in UTF-8, so 39 are expected.
  ASSERT_EQ(sealed.size(), 1 + 12 + secret.size() + 16);
  EXPECT_EQ(sealed[0], '\x01');
  EXPECT_EQ(sealed.find(secret), std::string::npos);

  struct stat info {};
  ASSERT_EQ(stat(KeyPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  std::string plain;
  ASSERT_TRUE(Unprotect(sealed, &plain));
  EXPECT_EQ(plain, secret);
  // A fresh nonce every time, one key for all.
  const std::string again = Protect(secret);
  // Offset 1 skips the version byte, so just the two nonces are compared.
  EXPECT_NE(again.substr(1, 12), sealed.substr(1, 12));
  ASSERT_TRUE(Unprotect(again, &plain));
  EXPECT_EQ(plain, secret);

  // Sealing an empty text still yields 1 + 12 + 0 + 16 = 29 bytes, so it can't be mistaken for the
  // "" that Protect returns on failure.
  ASSERT_TRUE(Unprotect(Protect(""), &plain));
  EXPECT_EQ(plain, "");
}

TEST_F(DataProtection, ChangedBlobsWrongEntropyAndOtherKeysFailCleanly) {
  std::string entropy = "salt";
  const std::string sealed = Protect("secret", &entropy);
  ASSERT_FALSE(sealed.empty());
  std::string plain;
  DWORD error = 0;
  ASSERT_TRUE(Unprotect(sealed, &plain, &error, &entropy));
  EXPECT_FALSE(Unprotect(sealed, &plain, &error));  // entropy missing
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  std::string other = "pepper";
  EXPECT_FALSE(Unprotect(sealed, &plain, &error, &other));

  // Every byte counts: version, nonce, cipher text, tag.
  for (size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    // Flipping one bit guarantees a different value at that position; the version byte, for
    // instance, goes from 0x01 to 0x21.
    changed[i] = static_cast<char>(changed[i] ^ 0x20);
    // Cleared so that the error of the previous round can't satisfy the check below.
    error = 0;
    EXPECT_FALSE(Unprotect(changed, &plain, &error, &entropy)) << "byte " << i;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  // One byte short of 29, the size of a sealed empty text, so no complete blob fits.
  EXPECT_FALSE(Unprotect(sealed.substr(0, 28), &plain, &error, &entropy));
  EXPECT_FALSE(Unprotect("", &plain, &error));
  EXPECT_FALSE(Unprotect("c2VjcmV0", &plain, &error));  // an old plain Base64 text

  // A new key does not open what the old one sealed.
  ASSERT_EQ(unlink(KeyPath().c_str()), 0);
  EXPECT_FALSE(Unprotect(sealed, &plain, &error, &entropy));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(DataProtection, KeyFilesOthersCanReadOrOfTheWrongSizeAreNotUsed) {
  ASSERT_FALSE(Protect("x").empty());
  ASSERT_EQ(chmod(KeyPath().c_str(), 0644), 0);
  EXPECT_TRUE(Protect("x").empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Restoring the mode makes the same file usable again, so the refusal must not have removed or
  // damaged it.
  ASSERT_EQ(chmod(KeyPath().c_str(), 0600), 0);
  EXPECT_FALSE(Protect("x").empty());

  { std::ofstream(KeyPath(), std::ios::trunc) << "short"; }
  // Truncating keeps the 0600 mode, so it is the length that is refused here, 5 bytes instead of
  // 32, with a different error than for the mode.
  EXPECT_TRUE(Protect("x").empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  std::ifstream in(KeyPath());
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "short");  // never overwritten

  ASSERT_EQ(unlink(KeyPath().c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", KeyPath().c_str()), 0);
  EXPECT_TRUE(Protect("x").empty());
}

TEST_F(DataProtection, ThreadsRacingForTheFirstKeyAgreeOnOne) {
  constexpr int kThreads = 8;
  // Sized before the threads start: each one writes its own element and the vector doesn't
  // reallocate, so no lock is needed.
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&sealed, i] { sealed[i] = Protect("value " + std::to_string(i)); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    std::string plain;
    // Had two threads sealed under different keys, the blob made with the key that didn't stay on
    // disk would fail to open here.
    ASSERT_TRUE(Unprotect(sealed[i], &plain)) << i;
    EXPECT_EQ(plain, "value " + std::to_string(i));
  }
}

TEST_F(DataProtection, RefusesBadArgumentsAndMachineScope) {
  std::string bytes = "x";
  DATA_BLOB in = Blob(bytes);
  // Shared by the refused calls below; the last check of the test relies on its pointer still
  // being null.
  DATA_BLOB out{};
  EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
  // Claims four bytes at a null address, which both directions have to reject instead of reading.
  DATA_BLOB broken{4, nullptr};
  EXPECT_FALSE(CryptProtectData(&broken, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptUnprotectData(&broken, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(out.pbData, nullptr);
}

}  // namespace
