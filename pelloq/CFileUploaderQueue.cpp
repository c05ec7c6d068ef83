// The queue side of CFileUploader: folder scan, archives, records, rounds
// and the checks before each upload.
#include <minizip/zip.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "CFileUploader.h"
#include "common/path_util.h"
#include "common/string_util.h"

namespace Kavmo {
namespace {

// UploadFile and the record keep offsets in 32 bits, so a size of exactly this many bytes would
// wrap to 0.
constexpr long long kFourGiB = 4294967296LL;
// 200 MiB. The check uses >=, so 209715199 bytes is the largest size that passes.
constexpr long long kUploadMax = 209715200LL;
constexpr size_t kZipPiece = 102400;
constexpr size_t kMaxPathUnits = 1023;

// Steady time, so a change of the system clock cannot shorten or stretch the settling wait.
long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The leading decimal digits, 0 when there are none.
unsigned long TypeNumber(const std::string& type) {
  unsigned long value = 0;
  for (char c : type) {
    if (c < '0' || c > '9') break;
    // Further digits are dropped once the value reaches 100000000, which keeps it below 1000000000
    // and clear of overflow even in a 32-bit unsigned long.
    if (value < 100000000UL) value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

size_t Utf16Units(const std::string& utf8) {
  size_t units = 0;
  // A wchar_t holds a whole code point here, while UTF-16 needs two units from 0x10000 up: one
  // ASCII letter followed by one emoji counts as 3.
  for (wchar_t c : Utf8ToWide(utf8)) units += static_cast<unsigned long>(c) >= 0x10000 ? 2 : 1;
  return units;
}

bool IsRecording(const std::string& extension) {
  return extension == "mp3" || extension == "local_video" || extension == "remote_video";
}

}  // namespace

std::string CFileUploader::FileTypeCode(const std::string& role, const std::string& extension) {
  static const struct {
    const char* role;
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"0", "zip", "2"},  {"0", "mp3", "4"},  {"0", "local_video", "20"}, {"0", "remote_video", "21"},
      {"1", "zip", "3"},  {"1", "mp3", "5"},  {"1", "local_video", "22"}, {"1", "remote_video", "23"},
  };
  // Role and extension must both match: role "1" with "mp3" gives "5", which TrackStepOf turns
  // into step 612.
  for (const auto& t : kTypes) {
    if (role == t.role && extension == t.extension) return t.type;
  }
  return std::string();
}

bool ZipAddFile(const std::string& archive_path, const std::string& entry_name, const std::string& source_path) {
  if (Utf16Units(archive_path) > kMaxPathUnits || Utf16Units(source_path) > kMaxPathUnits) return false;
  // The source first, so a missing one leaves no empty archive behind.
  std::unique_ptr<FILE, int (*)(FILE*)> source(std::fopen(source_path.c_str(), "rb"), &std::fclose);
  if (!source) return false;
  struct stat st;
  // An archive already on disk gets a further entry, which is how several pen and order files come
  // to share one.
  bool exists = stat(archive_path.c_str(), &st) == 0;
  zipFile zip = zipOpen64(archive_path.c_str(), exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
  if (!zip) return false;
  zip_fileinfo info{};
  bool ok = zipOpenNewFileInZip(zip, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) == ZIP_OK;
  if (ok) {
    std::vector<char> piece(kZipPiece);
    size_t n;
    while (ok && (n = std::fread(piece.data(), 1, piece.size(), source.get())) > 0) {
      ok = zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(n)) == ZIP_OK;
    }
    // fread returns 0 at the end of the file and on an error alike. Without this check a source
    // read only in part would count as packed, and QueueRecording would then delete it.
    if (std::ferror(source.get())) ok = false;
    if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  }
  // Closing writes the archive's central directory, so a failure here spoils the archive even when
  // every entry was written. The close runs on the failure path too, since it also frees the
  // handle.
  if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
  return ok;
}

bool CFileUploader::Init(ShareMemoryBlock* block) {
  // Set only after the store has opened, so a failed Init can be called again and runs in full.
  if (initialized_) return true;
  block_ = block;
  upload_url_ = BlockText(block->upload_url);
  working_folder_ = BlockText(block->working_folder);
  folder_ = WideToUtf8(working_folder_);
  // Every path is the folder followed directly by a name.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  // The word is loaded anew at each poll, so a stop set during a round is seen before the next
  // record and after the next accepted chunk.
  stop_request_ = [block] { return LoadBlockWord(&block->stop_request) != 0; };

  // These figures go to the log only; a failure of either call does not change the result of Init.
  wchar_t app_data[MAX_PATH] = {};
  ULARGE_INTEGER available{}, total{}, total_free{};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data);
  GetDiskFreeSpaceExW(app_data, &available, &total, &total_free);
  PELLOQ_LOG(log_, 0,
             "app data path: %s, total bytes: %llu bytes, free bytes available: %llu bytes, total free bytes: %llu "
             "bytes",
             WideToUtf8(app_data).c_str(), static_cast<unsigned long long>(total.QuadPart),
             static_cast<unsigned long long>(available.QuadPart), static_cast<unsigned long long>(total_free.QuadPart));

  if (store_->Init(folder_)) {
    initialized_ = true;
    return true;
  }
  PELLOQ_LOG(log_, 2, "init record db failed!, error msg: %s", store_->LastError().c_str());
  return false;
}

bool CFileUploader::IsIdle() {
  ScanFolder();
  int count = store_->CountPending();
  if (count < 0) {
    PELLOQ_LOG(log_, 2, "%s", store_->LastError().c_str());
    return true;
  }
  // A pen or order file that has not settled has no record yet, so the pending count alone would
  // miss it. Recordings get their record at first sight and are counted there.
  return count == 0 && unsettled_packs_ == 0;
}

void CFileUploader::Observe(const std::string& name, long long now_ms) {
  struct stat st;
  Sighting& s = sightings_[name];
  if (stat((folder_ + name).c_str(), &st) != 0) {
    // Back to size -1, which IsSettled takes as never seen.
    s = Sighting();
    return;
  }
  long long change = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  long long size = static_cast<long long>(st.st_size);
  // Any difference starts the wait again. The inode catches a file replaced by another of the same
  // size and modification time.
  if (s.size != size || s.change_ns != change || s.inode != static_cast<unsigned long long>(st.st_ino)) {
    s.size = size;
    s.change_ns = change;
    s.inode = static_cast<unsigned long long>(st.st_ino);
    s.seen_ms = now_ms;
    s.scans = 0;
  }
  s.scanned_ms = now_ms;
  ++s.scans;
}

bool CFileUploader::IsSettled(const std::string& name) const {
  auto it = sightings_.find(name);
  if (it == sightings_.end() || it->second.size < 0) return false;
  const Sighting& s = it->second;
  // Measured up to the last scan, not to the present, so time without a scan proves nothing. With
  // settle_ms at 2000, a file first seen at 1000 and unchanged at a scan at 3000 is settled; one
  // scan alone never is.
  return s.scans >= 2 && s.scanned_ms - s.seen_ms >= settings_.settle_ms;
}

void CFileUploader::ScanFolder() {
  const long long now = SteadyMs();
  unsettled_packs_ = 0;
  std::set<std::string> present;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    // A folder named like a recording would fail every round.
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::string name = it->path().filename().string();
    present.insert(name);
    // Archives are observed as well, though QueueFile ignores them, because CheckFile asks
    // IsSettled about them before an upload.
    Observe(name, now);
    QueueFile(name);
  }
  // Forgets names that are gone, so a later file of the same name has to settle from the start. A
  // listing cut short by an error also drops the names it did not reach; they merely wait again.
  for (auto it = sightings_.begin(); it != sightings_.end();) {
    it = present.count(it->first) ? std::next(it) : sightings_.erase(it);
  }
}

void CFileUploader::QueueFile(const std::string& name) {
  std::vector<std::string> pieces = SplitByChar(name, '.');
  // The pieces are stem, course id, role and extension: "a.77.0.mp3" is course 77, role 0, type
  // "4". Other names are left alone.
  if (pieces.size() != 4) return;
  const std::string& extension = pieces[3];
  if (IsRecording(extension)) {
    // Queued even while it is still being written, as CheckFile holds it back until it settles. At
    // later scans AddRecord finds the record and does nothing.
    AddRecord(name, pieces[1], pieces[2], FileTypeCode(pieces[2], extension));
  } else if (extension == "pen" || extension == "order") {
    QueueRecording(pieces, name);
  }
}

void CFileUploader::QueueRecording(const std::vector<std::string>& pieces, const std::string& name) {
  // Packing a file the host is still writing would cut it short and then
  // delete the rest.
  if (!IsSettled(name)) {
    ++unsettled_packs_;
    return;
  }
  const std::string archive = ArchiveFor(pieces[0], pieces[1], pieces[2]);
  if (archive.empty()) return;
  if (!ZipAddFile(folder_ + archive, name, folder_ + name)) {
    PELLOQ_LOG(log_, 2, "add file %s to zip %s failed", name.c_str(), archive.c_str());
    return;
  }
  // Deleted only once its archive has a record: an archive is never found
  // by the scan, so without one it would be lost.
  if (AddRecord(archive, pieces[1], pieces[2], FileTypeCode(pieces[2], "zip")) || store_->Exists(archive)) {
    std::remove((folder_ + name).c_str());
    sightings_.erase(name);
  } else {
    PELLOQ_LOG(log_, 2, "%s", store_->LastError().c_str());
  }
}

std::string CFileUploader::ArchiveFor(const std::string& stem, const std::string& course_id,
                                      const std::string& role) {
  // Stem "a", course 77 and role 0 try "a.77.0.zip", then "a_1.77.0.zip", up to "a_999". A name
  // without a record, or with one still queued, is taken. If none is free the source file stays
  // for a later scan.
  for (int n = 0; n < 1000; ++n) {
    std::string name = (n == 0 ? stem : stem + "_" + std::to_string(n)) + "." + course_id + "." + role + ".zip";
    MediaUploadRecord record;
    // Chunks of an archive may already be on the server: adding to it would
    // change the file under the upload.
    if (store_->Find(name, &record) && record.flag != kRecordQueued) continue;
    return name;
  }
  return std::string();
}

bool CFileUploader::AddRecord(const std::string& file_name, const std::string& course_id, const std::string& role,
                              const std::string& type) {
  if (store_->Exists(file_name)) return false;
  MediaUploadRecord record;
  record.file_name = file_name;
  record.course_id = course_id;
  record.uid = std::to_string(block_ ? block_->user_id : 0);
  record.role = role;
  record.type = type;
  // Only the starting address: UploadFile replaces it, together with the offset, as chunks are
  // accepted.
  record.server_addr = WideToUtf8(upload_url_);
  record.offset = 0;
  record.flag = kRecordQueued;
  return store_->Insert(record);
}

void CFileUploader::DropOrRefuse(const MediaUploadRecord& record, const std::string& path) {
  // lstat looks at the directory entry itself, so a link whose target is missing still counts as
  // present. UploadRound uses the same test to decide when a refused record may go.
  struct stat st;
  // A file that stays would be queued again at every scan and refused
  // again; it is remembered as refused until it is gone.
  if (lstat(path.c_str(), &st) == 0) {
    store_->SetFlag(record.file_name, kRecordRefused);
  } else {
    store_->Delete(record.file_name);
  }
}

bool CFileUploader::CheckFile(const MediaUploadRecord& record) {
  step_ = TrackStepOf(record.type);
  const std::string path = folder_ + record.file_name;
  const char* name = record.file_name.c_str();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    PELLOQ_LOG(log_, 2, "file %s not exist or can't read.", path.c_str());
    Track(203);
    DropOrRefuse(record, path);
    return false;
  }
  // The record stays as it is, so a later round tries again. The size checks below rely on this
  // one, since a growing file has no final size yet.
  if (!IsSettled(record.file_name)) {
    PELLOQ_LOG(log_, 2, "the file is occupied now, file name: %s", name);
    Track(204);
    return false;
  }
  const long long size = static_cast<long long>(st.st_size);
  if (size == 0) {
    // An empty file is deleted below, so it must first prove that it can be opened; otherwise it
    // is handled like a missing one.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      PELLOQ_LOG(log_, 2, "the file is lost, file name: %s", name);
      Track(203);
      DropOrRefuse(record, path);
      return false;
    }
    close(fd);
    PELLOQ_LOG(log_, 2, "the file's size is 0, file name: %s", name);
    Track(205);
    store_->Delete(record.file_name);
    std::remove(path.c_str());
    sightings_.erase(record.file_name);
    return false;
  }
  if (size >= kFourGiB) {
    PELLOQ_LOG(log_, 2, "file too large, file size: %lld", size);
    Track(206);
    DropOrRefuse(record, path);
    return false;
  }
  // The offset is the next byte to send, so one equal to the size leaves nothing: 500000 of 500000
  // would ask for an empty chunk.
  if (static_cast<long long>(record.offset) >= size) {
    PELLOQ_LOG(log_, 2, "upload offset not right: filesize:%lld, offset:%u", size, record.offset);
    Track(207);
    // Queued again from the start at the next scan.
    store_->Delete(record.file_name);
    return false;
  }
  if (size >= kUploadMax) {
    PELLOQ_LOG(log_, 2, "file too large, file size: %lld", size);
    Track(206);
    DropOrRefuse(record, path);
    return false;
  }
  return true;
}

void CFileUploader::UploadRound() {
  ScanFolder();
  std::vector<MediaUploadRecord> all;
  store_->FetchAll(&all);
  std::vector<MediaUploadRecord> order;
  // Types up to 5, the archives and mp3 files, go first in reverse store order; the video types
  // follow in store order. Stored types 20, 2, 4, 22 are handled as 4, 2, 20, 22. The list is a
  // copy, so deleting records during the round does not disturb it.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (TypeNumber(it->type) <= 5) order.push_back(*it);
  }
  for (const auto& r : all) {
    if (TypeNumber(r.type) > 5) order.push_back(r);
  }

  for (const MediaUploadRecord& record : order) {
    const std::string path = folder_ + record.file_name;
    if (record.flag == kRecordRefused) {
      struct stat st;
      // With the file gone, dropping the record lets a new file of that name be queued.
      if (lstat(path.c_str(), &st) != 0) store_->Delete(record.file_name);
      continue;
    }
    // Set before the stop check, so that code 202 is tracked with this record's step, user and
    // order.
    step_ = TrackStepOf(record.type);
    track_.SetUserId(static_cast<uint32_t>(std::strtoul(record.uid.c_str(), nullptr, 10)));
    track_.SetOrderId(record.course_id);
    track_.SetRoomId(0);
    if (stop_request_ && stop_request_()) {
      PELLOQ_LOG(log_, 1, "WARNING: Upload stopped!!!");
      Track(202);
      return;
    }
    log_.BindCurrentFile(record.course_id, record.uid);
    PELLOQ_LOG(log_, 0,
               "checking upload record, file_name:%s, course_id:%s, offset:%u, server_addr: %s, type: %s, role: %s, "
               "flag: %u",
               record.file_name.c_str(), record.course_id.c_str(), record.offset, record.server_addr.c_str(),
               record.type.c_str(), record.role.c_str(), record.flag);
    if (CheckFile(record)) {
      // Marked before the first chunk goes out: from here on ArchiveFor picks another name instead
      // of adding to this archive.
      if (record.flag != kRecordStarted) store_->SetFlag(record.file_name, kRecordStarted);
      if (UploadFile(record)) {
        // The file goes before its record. If the process ended between the two, CheckFile would
        // drop the leftover record, whereas a leftover recording without a record would be queued
        // and uploaded again.
        std::remove(path.c_str());
        store_->Delete(record.file_name);
        sightings_.erase(record.file_name);
      } else {
        // The record stays with the offset last committed, so the next round resumes there.
        PELLOQ_LOG(log_, 2, "upload file %s failed!!", record.file_name.c_str());
      }
    }
    log_.Rotate();
  }
}

}  // namespace Kavmo
