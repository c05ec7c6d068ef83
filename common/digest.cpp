/*
 * Hashes a byte range with OpenSSL's one-shot digest call and spells each byte high nibble first,
 * so 0x1f becomes "1f"; null data passes only with size 0.
 */
#include "common/digest.h"

#include <openssl/evp.h>

std::string Md5Hex(const void* data, size_t size) {
  if (!data && size > 0) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}
