/*
 * Helpers that turn request data, JSON, files and raw bytes into the strings the server works
 * with. They keep no state between calls, so they need no set order. Text that does not parse is
 * answered with a fallback or false, not with an exception. The zip writer takes its checksums
 * from zlib; the MD5 functions and the Base64 encoder use OpenSSL, while the Base64 decoder is
 * written out here so that it can refuse misplaced padding.
 */
#include "util.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <zlib.h>

namespace devserver {

std::string BaseOf(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  if (host.find(':') == std::string::npos && !req.local_addr.empty() && req.local_port > 0) {
    return "http://" + req.local_addr + ":" + std::to_string(req.local_port);
  }
  return "http://" + host;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string ToJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

bool IsPlainName(const std::string& name) {
  // The explicit length 3 keeps the NUL byte in the set of refused characters; built from the
  // literal alone, the string would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

long long ParamInt(const std::string& text, long long fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text has to be a number: "12" gives 12, "12a" stops at the "a" and gives the
  // fallback. Values out of range come back as the nearest limit of long long, which is how
  // strtoll reports them.
  return (end && *end == '\0') ? value : fallback;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open leaves the stream in a failed state, the write then does nothing, and the result
  // is false.
  return static_cast<bool>(out);
}

// Builds two strings side by side: `out` takes a local header, name and bytes per entry,
// `directory` the matching central record. The directory can only follow the last entry, because
// its records point back to the headers.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out, directory;
  // Zip fields are little-endian, low byte first: 0x0800 is written as 00 08.
  auto u16 = [](std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&](std::string& s, unsigned long v) {
    u16(s, static_cast<unsigned>(v & 0xFFFF));
    u16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
  };
  for (const auto& [name, bytes] : entries) {
    const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // Taken before the local header is written, since the central record must point at the
    // header's first byte.
    const unsigned long offset = out.size();
    u32(out, 0x04034b50);
    u16(out, 10), u16(out, 0x0800), u16(out, 0), u16(out, 0), u16(out, 0x21);  // version, UTF-8, stored, time, date
    // The size appears twice, as compressed and uncompressed length, which are equal for stored
    // data.
    u32(out, crc), u32(out, bytes.size()), u32(out, bytes.size());
    u16(out, static_cast<unsigned>(name.size())), u16(out, 0);
    out += name;
    out += bytes;
    u32(directory, 0x02014b50);
    u16(directory, 20), u16(directory, 10), u16(directory, 0x0800), u16(directory, 0), u16(directory, 0);
    u16(directory, 0x21);
    u32(directory, crc), u32(directory, bytes.size()), u32(directory, bytes.size());
    u16(directory, static_cast<unsigned>(name.size())), u16(directory, 0), u16(directory, 0), u16(directory, 0);
    u16(directory, 0), u32(directory, 0), u32(directory, offset);
    directory += name;
  }
  // For one entry named "a" with 3 bytes this is 30 + 1 + 3 = 34, and the directory after it is 46
  // + 1 = 47 bytes long.
  const unsigned long directory_at = out.size();
  out += directory;
  u32(out, 0x06054b50);
  u16(out, 0), u16(out, 0), u16(out, static_cast<unsigned>(entries.size())), u16(out, static_cast<unsigned>(entries.size()));
  u32(out, directory.size()), u32(out, directory_at), u16(out, 0);
  return out;
}

}  // namespace devserver

#include <openssl/evp.h>

namespace devserver {

std::string Base64Encode(const std::string& data) {
  // One byte more than the text needs, because EVP_EncodeBlock also writes a closing NUL. Its
  // return value leaves that out, so the resize below cuts it off.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Works in groups of four characters. On false, `out` may hold the groups decoded before the bad
// one; empty text is valid and gives no bytes.
bool Base64Decode(const std::string& text, std::string* out) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding is accepted only as the third or fourth character of the last group, and once it
      // has begun no other character may follow.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return false;
      size_t at = alphabet.find(c);
      if (at == std::string::npos) return false;
      v[k] = static_cast<int>(at);
    }
    // "TQ==" has the values 19, 16, 0, 0, so the bits are 0x4D0000; with two pads just the top
    // byte, "M", is kept.
    unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out->push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (pad < 2) out->push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1) out->push_back(static_cast<char>(bits & 0xFF));
  }
  return true;
}

namespace {
std::string Hex(const unsigned char* digest, unsigned length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 15]);
  }
  return out;
}
}  // namespace

std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return Hex(digest, length);
}

std::string Md5HexOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char buffer[65536];
  // The last read usually comes up short and ends the loop, so the byte count decides what is
  // hashed, not the stream's state. A file that cannot be opened gives the digest of empty data.
  while (in) {
    in.read(buffer, sizeof buffer);
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buffer, static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  return Hex(digest, length);
}

}  // namespace devserver
