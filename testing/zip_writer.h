// Zip archives made by the tests and benchmarks (minizip): note packages,
// damaged archives, entries whose header claims another size. Link
// PkgConfig::MINIZIP.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string name;
  std::string bytes;
  // Non-zero: stored raw with this unpacked size in its headers instead of
  // the real one (a damaged or hostile header).
  uLong claimed_size = 0;
};

inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    const bool raw = e.claimed_size != 0;
    if (zipOpenNewFileInZip2(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, raw ? 0 : Z_DEFLATED,
                             raw ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!e.bytes.empty() && zipWriteInFileInZip(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size())) != ZIP_OK)
      ok = false;
    if (raw) {
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size()));
      if (zipCloseFileInZipRaw(zip, e.claimed_size, crc) != ZIP_OK) ok = false;
    } else if (zipCloseFileInZip(zip) != ZIP_OK) {
      ok = false;
    }
  }
  if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
  return ok;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing_support
