// Private-profile (INI) files.
#include <win32/profile.h>

#include "kernel_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

using namespace win32sys;

namespace {

// Writers in this process take turns, so two read-modify-writes of one file
// never lose each other's change.
std::mutex g_profile_mutex;

// An all-blank string gives an empty one; the early return matters because find_last_not_of would
// give npos as well. Line ends count as blanks here.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Compares byte by byte with tolower, going through unsigned char because a negative char is
// undefined for tolower. Section and key lookups both depend on this match.
bool equal_ci(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// One line of the file. write_profile writes back only text, so comments, blank lines and
// unrecognised lines survive a rewrite unchanged. The name and value exist for lookups and are
// empty for kOther.
struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string text;  // the line as stored, without its end
  std::string name;  // section or key name, trimmed
  std::string value;
};

// Gives nullopt when the file can't be opened; missing then tells an absent file from an
// unreadable one, which decides whether write_profile may create it. Takes no lock: readers rely
// on write_atomically's rename to show them either the old file or the new one, whole.
std::optional<std::vector<Line>> read_lines(const std::string& path, bool* crlf, bool* missing) {
  *crlf = false;
  *missing = false;
  // Binary mode keeps the bytes as stored, so the "\r\n" test below sees the real line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  // With the UTF-8 mark left in, a header on the first line wouldn't begin with '[' and its
  // section would be lost. A later write leaves the mark out.
  if (all.compare(0, 3, "\xEF\xBB\xBF") == 0) all.erase(0, 3);
  *crlf = all.find("\r\n") != std::string::npos;
  std::vector<Line> lines;
  size_t start = 0;
  // "a\nb\n" gives two lines, not three: after the second, start equals the size and the loop
  // ends. A last line without a line end leaves through the break instead.
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    std::string raw = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.text = raw;
    std::string t = trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      line.kind = Line::kSection;
      // For "[ab]" close is 3, so substr(1, 2) gives "ab". Without a closing bracket the rest of
      // the line is the name.
      line.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else if (!t.empty() && t[0] != ';') {
      // Only the first '=' splits, so "a=b=c" is key "a" with value "b=c". Because t is already
      // trimmed, eq > 0 also ensures a name that isn't empty.
      size_t eq = t.find('=');
      // A line without "=" is not a key.
      if (eq != std::string::npos && eq > 0) {
        line.kind = Line::kKey;
        line.name = trim(t.substr(0, eq));
        line.value = trim(t.substr(eq + 1));
        // Strips one matching pair of quotes, after trimming, so blanks inside the quotes are
        // kept. The size check stops a lone quote from serving as both ends.
        if (line.value.size() >= 2 && (line.value.front() == '"' || line.value.front() == '\'') &&
            line.value.back() == line.value.front()) {
          line.value = line.value.substr(1, line.value.size() - 2);
        }
      }
    }
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Index range [begin, end) of the lines of the first section named so.
bool find_section(const std::vector<Line>& lines, const std::string& section, size_t* begin, size_t* end) {
  // With duplicate sections only the first is used, for reading and writing alike. begin is the
  // header itself, so callers start at begin + 1.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::kSection && equal_ci(lines[i].name, section)) {
      size_t j = i + 1;
      while (j < lines.size() && lines[j].kind != Line::kSection) ++j;
      *begin = i;
      *end = j;
      return true;
    }
  }
  return false;
}

// Copies a double-zero-terminated list the Windows way.
template <class Str>
DWORD copy_list(const std::vector<Str>& names, typename Str::value_type* buffer, DWORD size) {
  // Each name is followed by a zero and one more zero ends the list. With "ab" and "c" and size 7
  // the buffer gets a b 0 c 0 0 and the result is 5, not counting the last zero.
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  DWORD pos = 0;
  for (const auto& n : names) {
    for (auto c : n) {
      // Two places are held back for the closing zeros. With size 5 the same list stops before "c"
      // at pos 3, writes zeros at 3 and 4, and returns 3, which is size - 2.
      if (pos + 2 >= size) {
        buffer[pos] = 0;
        buffer[pos + 1] = 0;
        return size - 2;
      }
      buffer[pos++] = c;
    }
    if (pos + 2 >= size) {
      buffer[pos] = 0;
      buffer[pos + 1] = 0;
      return size - 2;
    }
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  return pos;
}

// Chosen by which pointers are null: no section asks for the section names, a section without a
// key asks for its key names, and both together ask for a value.
enum class Query { kValue, kSectionNames, kKeyNames };

// The value (or names) for a read; nullopt when the key is missing.
std::optional<std::string> lookup(const char* section, const char* key, const std::string& path,
                                  std::vector<std::string>* names, Query* query) {
  // The query is set even when the file can't be read, because callers look at it before they look
  // at the result. Names go into the list and the returned string is then empty.
  bool crlf = false, missing = false;
  auto lines = read_lines(path, &crlf, &missing);
  *query = !section ? Query::kSectionNames : !key ? Query::kKeyNames : Query::kValue;
  if (!lines) return std::nullopt;
  if (*query == Query::kSectionNames) {
    for (const auto& l : *lines) {
      if (l.kind == Line::kSection) names->push_back(l.name);
    }
    return std::string();
  }
  size_t b = 0, e = 0;
  if (!find_section(*lines, section, &b, &e)) return std::nullopt;
  for (size_t i = b + 1; i < e; ++i) {
    const Line& l = (*lines)[i];
    if (l.kind != Line::kKey) continue;
    if (*query == Query::kKeyNames) {
      // Names are listed in file order, duplicates included, whereas a value query stops at the
      // first match.
      names->push_back(l.name);
    } else if (equal_ci(l.name, key)) {
      return l.value;
    }
  }
  if (*query == Query::kKeyNames) return std::string();
  return std::nullopt;
}

// Only trailing spaces and tabs are dropped; leading ones stay. A null default counts as empty
// text.
std::string default_text(const char* d) {
  std::string s = d ? d : "";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A null pointer has no line break, so optional arguments can be passed straight in.
bool has_line_break(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Writes a temporary file next to the target and renames it over the target, so a failure part way
// leaves the old content in place. Returns false with the last error set.
bool write_atomically(const std::string& path, const std::string& content) {
  std::string target = path;
  // realpath fails for a file that doesn't exist yet, and the given path is then used as it is.
  // Without this step the rename would replace the link rather than the file it points to.
  if (char* real = realpath(path.c_str(), nullptr)) {  // write through a link to its file
    target = real;
    std::free(real);
  }
  size_t slash = target.rfind('/');
  // "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  struct stat dst;
  if (stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The temporary file must be in the target's own folder, since rename can't cross file systems.
  std::string tmp_name = target + ".tmp-XXXXXX";
  // mkstemp overwrites the X characters in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> tmp(tmp_name.begin(), tmp_name.end());
  tmp.push_back(0);
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  struct stat old;
  // mkstemp creates the file with mode 0600. The old file's permission bits are carried over, or
  // 0644 is used for a new file.
  fchmod(fd, stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  size_t done = 0;
  bool ok = true;
  // write may take only part of the data, so done moves on by what was accepted. An interrupted
  // call is retried; a result of 0 counts as failure, or the loop might never end.
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Data must reach the disk before the rename makes it visible under the real name.
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after an earlier
  // failure.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.data(), target.c_str()) != 0) {
    unlink(tmp.data());
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// A null key deletes the whole section and a null value deletes one key; otherwise the key is set.
// Each change reads the file, edits the line list and writes everything back.
BOOL write_profile(const char* section, const char* key, const char* value, const std::string& path) {
  if (!section || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A line break would split the entry and plant other keys in the file.
  if (has_line_break(section) || has_line_break(key) || has_line_break(value) || std::strchr(section, ']') ||
      (key && (std::strchr(key, '=') || !*trim(key).c_str()))) {
    // A ']' in the section, or a '=' in the key, would make read_lines cut the name short, so the
    // entry couldn't be found again. A key of blanks only is refused too.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held from the read to the rename; releasing it in between would let another thread's change be
  // overwritten. It covers this process only.
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  bool crlf = false, missing = false;
  auto read = read_lines(path, &crlf, &missing);
  if (!read && !missing) {
    // Unreadable: never replace a file we could not read.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A missing file is treated as empty, so setting a value creates it.
  std::vector<Line> lines = read ? *read : std::vector<Line>();
  std::string sec = trim(section);
  std::string k = key ? trim(key) : std::string();
  size_t b = 0, e = 0;
  bool found = find_section(lines, sec, &b, &e);
  if (!key) {
    // Deleting from a section that isn't there succeeds without touching the file or creating one.
    if (!found) return TRUE;
    // The range includes the header and runs up to the next header, so comments and blank lines in
    // the section go too.
    lines.erase(lines.begin() + static_cast<long>(b), lines.begin() + static_cast<long>(e));
  } else if (!value) {
    if (!found) return TRUE;
    for (size_t i = b + 1; i < e; ++i) {
      // Only the first match is removed. The break is also needed because the erase makes e out of
      // date. If no key matches, the file is still rewritten with the same lines.
      if (lines[i].kind == Line::kKey && equal_ci(lines[i].name, k)) {
        lines.erase(lines.begin() + static_cast<long>(i));
        break;
      }
    }
  } else {
    Line entry;
    entry.kind = Line::kKey;
    // Only text matters from here on, since the list is written out and not searched again; name
    // and value stay empty.
    entry.text = k + "=" + value;
    if (!found) {
      Line header;
      header.kind = Line::kSection;
      header.text = "[" + sec + "]";
      lines.push_back(header);
      lines.push_back(entry);
    } else {
      size_t at = e;
      bool replaced = false;
      for (size_t i = b + 1; i < e; ++i) {
        if (lines[i].kind == Line::kKey && equal_ci(lines[i].name, k)) {
          // Replacing in place keeps the key's position among its neighbours.
          lines[i] = entry;
          replaced = true;
          break;
        }
      }
      if (!replaced) {
        // After the section's last non-blank line, before the gap to the next.
        while (at > b + 1 && trim(lines[at - 1].text).empty()) --at;
        // With the header at 2, a key at 3, a blank line at 4 and the next header at 5, at moves
        // from 5 to 4 and the entry lands right after the key. The bound b + 1 keeps it below its
        // own header.
        lines.insert(lines.begin() + static_cast<long>(at), entry);
      }
    }
  }
  // One CRLF anywhere in the old file makes every line end in CRLF; a new file gets "\n". The last
  // line also gains a line end if it had none.
  std::string eol = crlf ? "\r\n" : "\n";
  std::string content;
  for (const auto& l : lines) content += l.text + eol;
  return write_atomically(path, content) ? TRUE : FALSE;
}

DWORD read_profile_a(const char* section, const char* key, const char* def, char* buffer, DWORD size,
                     const std::string& path) {
  if (!buffer || size == 0) return 0;
  std::vector<std::string> names;
  Query q;
  auto v = lookup(section, key, path, &names, &q);
  // The query is tested before v, because a missing file or section must give an empty list here
  // and not the default text.
  if (q != Query::kValue) return copy_list(names, buffer, size);
  std::string text = v ? *v : default_text(def);
  DWORD n = static_cast<DWORD>(copy_out(text, buffer, size));
  // Truncation is reported first, even when the text is the default. Otherwise the last error
  // tells a stored value from the default.
  SetLastError(n < text.size() ? ERROR_MORE_DATA : v ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return n;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name) {
  return read_profile_a(section, key, default_value, buffer, size, file_name ? file_name : "");
}

// Doesn't forward to the A version: the size and the result count wide characters, so the text has
// to be converted before it is cut.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer, DWORD size,
                               LPCWSTR file_name) {
  if (!buffer || size == 0) return 0;
  std::string s = to_utf8(section), k = to_utf8(key), d = to_utf8(default_value);
  std::vector<std::string> names;
  Query q;
  // Null must stay null, because lookup picks the query from it; an empty converted string would
  // ask for a section or key with an empty name.
  auto v = lookup(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, to_utf8(file_name), &names, &q);
  if (q != Query::kValue) {
    std::vector<std::wstring> wide;
    for (const auto& n : names) wide.push_back(to_wide(n));
    return copy_list(wide, buffer, size);
  }
  std::wstring text = to_wide(v ? *v : default_text(default_value ? d.c_str() : nullptr));
  DWORD n = static_cast<DWORD>(copy_out(text, buffer, size));
  SetLastError(n < text.size() ? ERROR_MORE_DATA : v ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return n;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
  return write_profile(section, key, value, file_name ? file_name : "");
}

// Null key and value are passed on as null, since they mean deletion and an empty string doesn't.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file_name) {
  std::string s = to_utf8(section), k = to_utf8(key), v = to_utf8(value);
  return write_profile(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, value ? v.c_str() : nullptr,
                       to_utf8(file_name));
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name) {
  // Without this, lookup would run a names query and return an empty string, which would be read
  // as 0 instead of the default.
  if (!section || !key) return static_cast<UINT>(default_value);
  std::vector<std::string> names;
  Query q;
  auto v = lookup(section, key, file_name ? file_name : "", &names, &q);
  if (!v) return static_cast<UINT>(default_value);
  // The default is for a missing key only: "12abc" gives 12 and "abc" gives 0. "-1" comes back as
  // 4294967295 because the result is unsigned.
  return static_cast<UINT>(std::strtol(v->c_str(), nullptr, 10));
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file_name) {
  std::string s = to_utf8(section), k = to_utf8(key), f = to_utf8(file_name);
  return GetPrivateProfileIntA(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, default_value, f.c_str());
}
