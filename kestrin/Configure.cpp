/*
 * Keeps settings in small XML files in the per-user config folder. Each class loads its file on
 * construction and, when it cannot be read, writes a new one from the values it holds. Configure
 * starts from a table of built-in addresses, lets the file replace them and, for the process-wide
 * object, lets an environment variable replace both. LoginCfger and PdfCacheList write their whole
 * file again after each change made through their setters. Passwords pass through the data
 * protection calls and Base64 on their way to and from the login file.
 */
#include "Configure.h"

#include <glog/logging.h>
#include <windows.h>
#include <win32/dpapi.h>

#include <cstdlib>
#include <cwchar>

#include "common/path_util.h"
#include "common/string_util.h"
#include "common/XmlDocument.h"

// Host names of the built-in addresses; a build may name its own.
#ifndef KESTRIN_HOST_TC_PD
#define KESTRIN_HOST_TC_PD "tc.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_TC_RD
#define KESTRIN_HOST_TC_RD "tc-rd.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_TC_QA
#define KESTRIN_HOST_TC_QA "tc-qa.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_TC_PRE
#define KESTRIN_HOST_TC_PRE "tc-pre.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_ST_PD
#define KESTRIN_HOST_ST_PD "st.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_ST_RD
#define KESTRIN_HOST_ST_RD "st-rd.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_ST_QA
#define KESTRIN_HOST_ST_QA "st-qa.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_ST_PRE
#define KESTRIN_HOST_ST_PRE "st-pre.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_ST_PD_OLD
// LoadXml compares a stored production address with the one built from this host to recognise
// older files. With another value those files would keep their old address.
#define KESTRIN_HOST_ST_PD_OLD "student.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_MEDIA_PD
// Used by both the PD and the PRE row, as the test host below is by RD and QA, so naming another
// host changes two environments.
#define KESTRIN_HOST_MEDIA_PD "media.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_MEDIA_TEST
#define KESTRIN_HOST_MEDIA_TEST "media-test.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_BI_PD
#define KESTRIN_HOST_BI_PD "bi.tvrjorvo.example"
#endif
#ifndef KESTRIN_HOST_BI_TEST
#define KESTRIN_HOST_BI_TEST "bi-test.tvrjorvo.example"
#endif

namespace {

// One row per environment. The element field is both the XML element's name and the text of
// in-use. The fields are plain pointers to literals, so the table is ready before any constructor
// runs, which Configure needs during static initialisation.
struct EnvironmentDefaults {
  EnvironmentType type;
  const wchar_t* element;
  const char* base_tc;
  const char* bi;
  const char* base_st;
  const char* media;
};

// In the file's order.
const EnvironmentDefaults kDefaults[] = {
    {PD, L"PD", "https://" KESTRIN_HOST_TC_PD "/teacherPc", "http://" KESTRIN_HOST_BI_PD ":8080/event",
     "https://" KESTRIN_HOST_ST_PD "/studentPc", "https://" KESTRIN_HOST_MEDIA_PD "/index.html"},
    {RD, L"RD", "http://" KESTRIN_HOST_TC_RD "/teacherPc", "http://" KESTRIN_HOST_BI_TEST ":8088/event",
     "http://" KESTRIN_HOST_ST_RD "/studentPc", "http://" KESTRIN_HOST_MEDIA_TEST "/index.html"},
    {QA, L"QA", "http://" KESTRIN_HOST_TC_QA "/teacherPc", "http://" KESTRIN_HOST_BI_TEST ":8088/event",
     "http://" KESTRIN_HOST_ST_QA "/studentPc", "http://" KESTRIN_HOST_MEDIA_TEST "/index.html"},
    {PRE, L"PRE", "http://" KESTRIN_HOST_TC_PRE "/teacherPc", "http://" KESTRIN_HOST_BI_PD ":8080/event",
     "http://" KESTRIN_HOST_ST_PRE "/studentPc", "https://" KESTRIN_HOST_MEDIA_PD "/index.html"},
};

// Searches by type because the rows are not in the order of the enum: RD is 0 but stands in the
// second row. A type without a row gets the first one, PD.
const EnvironmentDefaults& DefaultsOf(EnvironmentType type) {
  for (const EnvironmentDefaults& d : kDefaults)
    if (d.type == type) return d;
  return kDefaults[0];
}

std::wstring ConfigFolder() { return GetUserDataPath(L"tvrjorvo_st/config/"); }

// Empty or non-numeric text gives 0, so "1" reads as on and "yes" as off.
int WToI(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

// Forces the process-wide object into being during static initialisation.
const Configure& g_configure_at_start = Configure::Instance();

}  // namespace

// ---------------------------------------------------------------------------
// Configure

const Configure& Configure::Instance() {
  // Built on first use, so another static initialiser may ask for it before g_configure_at_start
  // has been reached.
  static const Configure instance;
  return instance;
}

// The delegated constructor has finished reading the file before the variable is looked at, so the
// variable wins. It changes the three addresses in memory only; environment_ still names the
// file's environment. An unset or empty variable changes nothing.
Configure::Configure() : Configure(ConfigFolder() + L"/cfg-v2.xml") {
  const char* service = std::getenv(kServiceUrlEnv);
  if (service && *service) {
    // Trailing slashes are cut so that appending "/event" does not produce a double slash.
    std::string root = service;
    while (!root.empty() && root.back() == '/') root.pop_back();
    // The stand-in answers the business paths at its root.
    base_url_ = root;
    bi_url_ = root + "/event";
    media_url_ = root + "/media/index.html";
  }
}

Configure::Configure(const std::wstring& file_path)
    : environment_(PD),
      base_url_(DefaultBaseUrl(PD)),
      bi_url_(DefaultBiUrl(PD)),
      media_url_(DefaultMediaUrl(PD)),
      file_path_(file_path) {
  // Runs after every member holds its PD value, because LoadXml may fail and then writes a file
  // that names environment_ as the one in use.
  LoadXml();
}

std::string Configure::DefaultBaseUrl(EnvironmentType environment) { return DefaultsOf(environment).base_st; }
std::string Configure::DefaultTeacherBaseUrl(EnvironmentType environment) {
  return DefaultsOf(environment).base_tc;
}
std::string Configure::DefaultBiUrl(EnvironmentType environment) { return DefaultsOf(environment).bi; }
std::string Configure::DefaultMediaUrl(EnvironmentType environment) { return DefaultsOf(environment).media; }
std::string Configure::PreviousProductionBaseUrl() { return "https://" KESTRIN_HOST_ST_PD_OLD "/studentPc"; }

bool Configure::LoadXml() {
  XmlDocument doc;
  if (!doc.Load(file_path_) || !doc.FindElement(L"root")) return WriteDefaultXml();
  doc.EnterElement();
  const std::wstring in_use = doc.FindElement(L"in-use") ? doc.GetText() : std::wstring();
  // The environments stand before in-use.
  doc.ResetPosition();

  // A file may carry an element of its own, say DEV, and name it in in-use. Its addresses are then
  // used, while environment_ becomes QA and a missing media address falls back to QA's.
  EnvironmentType type = QA;  // a name that is none of the four
  for (const EnvironmentDefaults& d : kDefaults)
    if (in_use == d.element) type = d.type;
  // The name in in-use has no element. Nothing has been assigned yet, so the members keep the
  // values they had and the file is replaced by the built-in one.
  if (!doc.FindElement(in_use)) return WriteDefaultXml();

  environment_ = type;
  base_url_ = WideToAnsi(doc.GetAttribute(L"baseUrl-st"));
  bool rewrite = false;
  // Moves a stored production address from the old host to the current one. Only an exact match
  // counts, so an address edited by hand stays.
  if (in_use == L"PD" && base_url_ == PreviousProductionBaseUrl()) {
    base_url_ = DefaultBaseUrl(PD);
    rewrite = true;
  }
  bi_url_ = WideToAnsi(doc.GetAttribute(L"biUrl-st"));
  // Files written before the media page was a setting have none: the
  // environment's own then.
  media_url_ = WideToAnsi(doc.GetAttribute(L"mediaUrl-st"));
  if (media_url_.empty()) media_url_ = DefaultMediaUrl(type);
  // Held back until all values have been read. It writes the built-in addresses for all
  // environments, while the other addresses just read stay in use for this run. A failed save does
  // not fail the load; the next start finds the old address and tries again.
  if (rewrite) WriteDefaultXml();
  return true;
}

bool Configure::WriteDefaultXml() {
  XmlDocument doc;
  doc.AddElement(L"root");
  doc.EnterElement();
  for (const EnvironmentDefaults& d : kDefaults) {
    doc.AddElement(d.element);
    doc.SetAttribute(L"baseUrl-tc", AnsiToWide(d.base_tc));
    doc.SetAttribute(L"biUrl-tc", AnsiToWide(d.bi));
    doc.SetAttribute(L"baseUrl-st", AnsiToWide(d.base_st));
    doc.SetAttribute(L"biUrl-st", AnsiToWide(d.bi));
    doc.SetAttribute(L"mediaUrl-st", AnsiToWide(d.media));
  }
  // Written last, after the environments, which is why LoadXml has to reset its position once it
  // has read this element.
  doc.AddElement(L"in-use", DefaultsOf(environment_).element);
  return doc.Save(file_path_);
}

// ---------------------------------------------------------------------------
// The stored password form: Base64 of the protected bytes.

namespace {

std::string Base64Text(const std::string& bytes) {
  char* text = nullptr;
  // The encoder allocates the buffer and returns its length, negative on failure. The buffer is
  // freed here after copying.
  const int length = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &text);
  if (length < 0) return std::string();
  std::string result(text, static_cast<size_t>(length));
  std::free(text);
  return result;
}

std::string Base64Bytes(const std::string& text) {
  // Four characters carry three bytes, and the extra three leave room even for short input: 8
  // characters give 9 bytes, none give 3. The string is cut to the real length afterwards.
  std::string bytes(text.size() * 3 / 4 + 3, '\0');
  const int length = Base64Decode(text.c_str(), reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
  if (length < 0) return std::string();
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

bool Protect(const std::string& plain, std::string* sealed) {
  // The blob type has no const form, hence the cast; the call only reads the input. With no flags
  // set, the result is tied to the current user, so another account cannot open it.
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return false;
  sealed->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The system allocates the output, and it has to be released with LocalFree.
  LocalFree(out.pbData);
  return true;
}

// Wiped through a volatile pointer so the store is not optimised away.
void Wipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

// The protected form starts with its version byte and is never shorter
// than its header; no typed password starts with that control character.
bool LooksProtected(const std::string& bytes) { return bytes.size() >= 29 && bytes[0] == '\x01'; }

bool Unprotect(const std::string& sealed, std::string* plain) {
  if (sealed.empty()) return false;
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return false;
  plain->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Freeing does not clear memory, so the plain password is overwritten first.
  Wipe(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

// The stored form of a password, or "" when it cannot be protected: the
// password is then not kept rather than kept in the clear.
std::wstring StoredForm(const std::string& plain) {
  // An empty password is stored as empty text, which is how a kept password is cleared.
  if (plain.empty()) return std::wstring();
  std::string sealed;
  if (!Protect(plain, &sealed)) {
    LOG(WARNING) << "LoginCfger: the password cannot be protected and is not kept (error " << GetLastError()
                 << ")";
    return std::wstring();
  }
  return AnsiToWide(Base64Text(sealed));
}

}  // namespace

// ---------------------------------------------------------------------------
// LoginCfger

LoginCfger::LoginCfger() { Load(); }

LoginCfger::~LoginCfger() = default;

void LoginCfger::Load() {
  path_ = WideToAnsi(ConfigFolder()) + "/login-st.xml";
  LOG(WARNING) << "LoginCfger:" << path_;
  if (!ReadXml()) {
    // Load can be called again on an object that is already filled, so every field is reset before
    // the defaults are written.
    account_.clear();
    stored_password_.clear();
    remember = true;
    auto_login = false;
    LOG(WARNING) << "LoginCfger WriteXml";
    WriteXml();
  }
}

bool LoginCfger::ReadXml() {
  XmlDocument doc;
  if (!doc.Load(AnsiToWide(path_)) || !doc.FindElement(L"login") || !doc.EnterElement()) return false;
  // A login element without a cfg child still counts as read, and the fields keep the values they
  // had.
  if (doc.FindElement(L"cfg")) {
    account_ = doc.GetAttribute(L"account");
    stored_password_ = doc.GetAttribute(L"pwd");
    auto_login = WToI(doc.GetAttribute(L"auto")) > 0;
    remember = WToI(doc.GetAttribute(L"remember")) > 0;
    // An entry of the older, unprotected form is protected in memory, so
    // the next write of the file no longer holds it in the clear. A
    // protected one that no longer opens (another key) is dropped rather
    // than taken for an old plain password.
    std::string decoded = Base64Bytes(WideToAnsi(stored_password_));
    // Filled only to learn whether the protected form still opens, then wiped below. An empty pwd
    // attribute decodes to nothing and takes neither branch.
    std::string plain;
    if (LooksProtected(decoded)) {
      if (!Unprotect(decoded, &plain)) stored_password_.clear();
    } else if (!decoded.empty()) {
      // Changes the member only; the file follows with the next WriteXml.
      stored_password_ = StoredForm(decoded);
    }
    Wipe(&plain[0], plain.size());
    Wipe(&decoded[0], decoded.size());
  }
  return true;
}

bool LoginCfger::WriteXml() {
  XmlDocument doc;
  doc.AddElement(L"login");
  doc.EnterElement();
  doc.AddElement(L"cfg");
  doc.SetAttribute(L"account", account_);
  // The member keeps its value when remember is off, so switching it on again and writing puts the
  // password back into the file.
  doc.SetAttribute(L"pwd", remember ? stored_password_ : std::wstring());
  doc.SetAttribute(L"auto", auto_login ? L"1" : L"0");
  doc.SetAttribute(L"remember", remember ? L"1" : L"0");
  return doc.Save(AnsiToWide(path_));
}

void LoginCfger::SetAccount(const std::wstring& account) {
  account_ = account;
  WriteXml();
}

void LoginCfger::SetPassword(const std::wstring& password) {
  std::string plain = WideToAnsi(password);
  stored_password_ = StoredForm(plain);
  // Clears the narrow copy once the protected form exists. Wiping an empty string writes nothing.
  Wipe(&plain[0], plain.size());
  WriteXml();
}

std::wstring LoginCfger::GetPassword() const {
  const std::string decoded = Base64Bytes(WideToAnsi(stored_password_));
  // Text without the protected header is returned as decoded, which also covers the case of no
  // stored password.
  if (!LooksProtected(decoded)) return AnsiToWide(decoded);
  std::string plain;
  // A form that cannot be opened gives an empty password, the same answer as none stored.
  if (!Unprotect(decoded, &plain)) return std::wstring();
  const std::wstring password = AnsiToWide(plain);
  Wipe(&plain[0], plain.size());
  return password;
}

// ---------------------------------------------------------------------------
// PdfCacheList

namespace {

// The list name becomes a file name: it must stay one plain name inside
// the config folder.
std::string PlainFileName(const std::string& name) {
  // Separators become underscores, so "a/b:c" gives "a_b_c". A name made of dots only, or an empty
  // one, gets an underscore in front: ".." becomes "_.." and "" becomes "_".
  std::string plain = name;
  for (char& c : plain)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
  if (plain.find_first_not_of('.') == std::string::npos) plain = "_" + plain;
  return plain;
}

}  // namespace

PdfCacheList::PdfCacheList(const std::string& name) { Load(name); }

PdfCacheList::~PdfCacheList() = default;

void PdfCacheList::Load(const std::string& name) {
  path_ = NormalizePath(WideToAnsi(ConfigFolder())) + "/" + PlainFileName(name) + ".xml";
  // ReadXml appends, so without this a second Load would mix one user's entries with another's.
  entries_.clear();
  if (!ReadXml()) WriteXml();
}

bool PdfCacheList::ReadXml() {
  XmlDocument doc;
  if (!doc.Load(AnsiToWide(path_)) || !doc.FindElement(L"root") || !doc.EnterElement()) return false;
  // Each call moves on to the next pdf element, so the loop visits them in file order and ends
  // after the last.
  while (doc.FindElement(L"pdf")) {
    PdfCacheEntry entry;
    entry.id = WideToAnsi(doc.GetAttribute(L"id"));
    entry.file = WideToAnsi(doc.GetAttribute(L"file"));
    entry.success = WToI(doc.GetAttribute(L"success"));
    entries_.push_back(entry);
  }
  return true;
}

bool PdfCacheList::WriteXml() {
  XmlDocument doc;
  doc.AddElement(L"root");
  doc.EnterElement();
  for (const PdfCacheEntry& entry : entries_) {
    // Only entries with success 0 reach the file. Finished ones stay in memory for this run and
    // are gone after the next Load.
    if (entry.success != 0) continue;
    doc.AddElement(L"pdf");
    doc.SetAttribute(L"id", AnsiToWide(entry.id));
    doc.SetAttribute(L"file", AnsiToWide(entry.file));
    doc.SetAttribute(L"success", std::to_wstring(entry.success));
  }
  return doc.Save(AnsiToWide(path_));
}

// An entry is identified by id and file together. If ("7", "a.pdf") failed earlier and now
// succeeds, its 0 becomes 1 and the write below leaves it out of the file.
void PdfCacheList::SetEntry(int success, const std::string& id, const std::string& file) {
  bool matched = false;
  for (PdfCacheEntry& entry : entries_) {
    // The loop goes on after a match because a loaded file may hold the same pair twice; a copy
    // left at 0 would stay listed as still to do.
    if (entry.id == id && entry.file == file) {
      entry.success = success;
      matched = true;
    }
  }
  if (!matched) entries_.push_back({id, file, success});
  WriteXml();
}
