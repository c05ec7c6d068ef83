/*
 * Implements the binary, list and dictionary values, the process message that carries a list, and
 * a few methods of requests and responses. In lists and dictionaries, setters build a tagged slot
 * and pass it to Put, while getters take a slot from At and return one field. Setters and Copy
 * duplicate nested containers, but getters hand out the stored child itself, so edits through
 * GetList or GetDictionary do reach the parent. A list or dictionary locks its own mutex per call,
 * so two calls in a row, such as GetSize then GetInt, are not atomic together.
 */
#include <strings.h>

#include <cstring>

#include "cef/cef_process_message.h"
#include "cef/cef_values.h"

namespace {

// Containers are stored as copies, so a list never holds itself and later
// changes of the caller's object do not reach into ours.
CefValueSlot CopySlot(const CefValueSlot& in) {
  // Plain assignment shares the nested handles; the next three lines replace those that are set
  // with copies.
  CefValueSlot out = in;
  if (in.binary) out.binary = in.binary->Copy();
  if (in.dict) out.dict = in.dict->Copy(false);
  if (in.list) out.list = in.list->Copy();
  return out;
}

// Sets just the tag, so a setter fills one field and the rest keep their defaults. A getter of the
// wrong type reads such a default.
CefValueSlot Make(CefValueType type) {
  CefValueSlot s;
  s.type = type;
  return s;
}

}  // namespace

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) {
  CefRefPtr<CefBinaryValue> v = new CefBinaryValue();
  // Null data or a zero size gives an empty value, not a null pointer.
  if (data && size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    v->bytes_.assign(p, p + size);
  }
  return v;
}

size_t CefBinaryValue::GetData(void* buffer, size_t buffer_size, size_t data_offset) const {
  // The offset is checked first because the unsigned subtraction below would wrap for a larger
  // one. With 10 bytes, offset 8 and a buffer of 4, n is 2; offset 10 returns 0.
  if (!buffer || data_offset >= bytes_.size()) return 0;
  size_t n = std::min(buffer_size, bytes_.size() - data_offset);
  std::memcpy(buffer, bytes_.data() + data_offset, n);
  return n;
}

// ---- list

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

// This list stays locked while nested children take their own locks in CopySlot, parent before
// child. No other thread can see out yet, so it is filled without its lock.
CefRefPtr<CefListValue> CefListValue::Copy() const {
  CefRefPtr<CefListValue> out = Create();
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& s : slots_) out->slots_.push_back(CopySlot(s));
  return out;
}

bool CefListValue::SetSize(size_t size) {
  std::lock_guard<std::mutex> g(lock_);
  slots_.resize(size, Make(VTYPE_NULL));
  return true;
}

size_t CefListValue::GetSize() const {
  std::lock_guard<std::mutex> g(lock_);
  return slots_.size();
}

bool CefListValue::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  slots_.clear();
  return true;
}

bool CefListValue::Remove(size_t index) {
  std::lock_guard<std::mutex> g(lock_);
  if (index >= slots_.size()) return false;
  slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Common end of the list setters, and where they take the lock. Setting index 2 of an empty list
// makes three slots, with 0 and 1 null.
bool CefListValue::Put(size_t index, CefValueSlot slot) {
  std::lock_guard<std::mutex> g(lock_);
  // Setting past the end grows the list; the gap reads as null.
  if (index >= slots_.size()) slots_.resize(index + 1, Make(VTYPE_NULL));
  slots_[index] = std::move(slot);
  return true;
}

// Returns the slot by value, so the lock is released before the caller reads it. Past the end it
// yields a default slot rather than an error; use GetSize to tell absent from stored.
CefValueSlot CefListValue::At(size_t index) const {
  std::lock_guard<std::mutex> g(lock_);
  if (index >= slots_.size()) return CefValueSlot();
  return slots_[index];
}

CefValueType CefListValue::GetType(size_t index) const { return At(index).type; }
bool CefListValue::GetBool(size_t index) const { return At(index).b; }
int CefListValue::GetInt(size_t index) const { return At(index).i; }
// An int slot is widened, so SetInt(0, 3) reads back as 3.0. There is no reverse: GetInt on a
// double slot returns the untouched int field.
double CefListValue::GetDouble(size_t index) const {
  CefValueSlot s = At(index);
  return s.type == VTYPE_INT ? s.i : s.d;
}
CefString CefListValue::GetString(size_t index) const { return At(index).s; }
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t index) const { return At(index).binary; }
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) const { return At(index).dict; }
CefRefPtr<CefListValue> CefListValue::GetList(size_t index) const { return At(index).list; }

bool CefListValue::SetNull(size_t index) { return Put(index, Make(VTYPE_NULL)); }
bool CefListValue::SetBool(size_t index, bool value) {
  CefValueSlot s = Make(VTYPE_BOOL);
  s.b = value;
  return Put(index, s);
}
bool CefListValue::SetInt(size_t index, int value) {
  CefValueSlot s = Make(VTYPE_INT);
  s.i = value;
  return Put(index, s);
}
bool CefListValue::SetDouble(size_t index, double value) {
  CefValueSlot s = Make(VTYPE_DOUBLE);
  s.d = value;
  return Put(index, s);
}
bool CefListValue::SetString(size_t index, const CefString& value) {
  CefValueSlot s = Make(VTYPE_STRING);
  s.s = value;
  return Put(index, s);
}
bool CefListValue::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  // Null is refused before Put, so a failed call neither grows the list nor changes a slot.
  if (!value) return false;
  CefValueSlot s = Make(VTYPE_BINARY);
  s.binary = value->Copy();
  return Put(index, s);
}
bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  if (!value) return false;
  CefValueSlot s = Make(VTYPE_DICTIONARY);
  s.dict = value->Copy(false);
  return Put(index, s);
}
// The copy is finished before Put locks this list. Copying under the lock would deadlock when a
// list is set into itself, since std::mutex is not recursive.
bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value) {
  if (!value) return false;
  CefValueSlot s = Make(VTYPE_LIST);
  s.list = value->Copy();
  return Put(index, s);
}

// ---- dictionary

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new CefDictionaryValue(); }

// The filter looks at direct children only, since CopySlot copies nested dictionaries with false.
// For {a: {}, b: {c: {}}} it drops a but keeps b with its empty c.
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy(bool exclude_empty_children) const {
  CefRefPtr<CefDictionaryValue> out = Create();
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& kv : slots_) {
    if (exclude_empty_children &&
        ((kv.second.dict && kv.second.dict->GetSize() == 0) || (kv.second.list && kv.second.list->GetSize() == 0)))
      continue;
    out->slots_[kv.first] = CopySlot(kv.second);
  }
  return out;
}

size_t CefDictionaryValue::GetSize() const {
  std::lock_guard<std::mutex> g(lock_);
  return slots_.size();
}

bool CefDictionaryValue::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  slots_.clear();
  return true;
}

bool CefDictionaryValue::HasKey(const CefString& key) const {
  std::lock_guard<std::mutex> g(lock_);
  return slots_.count(key) != 0;
}

bool CefDictionaryValue::GetKeys(KeyList& keys) const {
  std::lock_guard<std::mutex> g(lock_);
  // Earlier contents of keys are discarded. The result is a snapshot, so a key may be gone by the
  // time the caller looks it up.
  keys.clear();
  for (const auto& kv : slots_) keys.push_back(kv.first);
  return true;
}

bool CefDictionaryValue::Remove(const CefString& key) {
  std::lock_guard<std::mutex> g(lock_);
  return slots_.erase(key) != 0;
}

bool CefDictionaryValue::Put(const CefString& key, CefValueSlot slot) {
  std::lock_guard<std::mutex> g(lock_);
  slots_[key] = std::move(slot);
  return true;
}

// Uses find, so asking for an unknown key inserts nothing and reads as a default slot.
CefValueSlot CefDictionaryValue::At(const CefString& key) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = slots_.find(key);
  return it == slots_.end() ? CefValueSlot() : it->second;
}

CefValueType CefDictionaryValue::GetType(const CefString& key) const { return At(key).type; }
bool CefDictionaryValue::GetBool(const CefString& key) const { return At(key).b; }
int CefDictionaryValue::GetInt(const CefString& key) const { return At(key).i; }
double CefDictionaryValue::GetDouble(const CefString& key) const {
  CefValueSlot s = At(key);
  return s.type == VTYPE_INT ? s.i : s.d;
}
CefString CefDictionaryValue::GetString(const CefString& key) const { return At(key).s; }
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) const { return At(key).binary; }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) const { return At(key).dict; }
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) const { return At(key).list; }

bool CefDictionaryValue::SetNull(const CefString& key) { return Put(key, Make(VTYPE_NULL)); }
bool CefDictionaryValue::SetBool(const CefString& key, bool value) {
  CefValueSlot s = Make(VTYPE_BOOL);
  s.b = value;
  return Put(key, s);
}
bool CefDictionaryValue::SetInt(const CefString& key, int value) {
  CefValueSlot s = Make(VTYPE_INT);
  s.i = value;
  return Put(key, s);
}
bool CefDictionaryValue::SetDouble(const CefString& key, double value) {
  CefValueSlot s = Make(VTYPE_DOUBLE);
  s.d = value;
  return Put(key, s);
}
bool CefDictionaryValue::SetString(const CefString& key, const CefString& value) {
  CefValueSlot s = Make(VTYPE_STRING);
  s.s = value;
  return Put(key, s);
}
bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  if (!value) return false;
  CefValueSlot s = Make(VTYPE_BINARY);
  s.binary = value->Copy();
  return Put(key, s);
}
// As with lists, the copy is complete before Put locks, so a dictionary can be set into itself.
bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  if (!value) return false;
  CefValueSlot s = Make(VTYPE_DICTIONARY);
  s.dict = value->Copy(false);
  return Put(key, s);
}
bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  if (!value) return false;
  CefValueSlot s = Make(VTYPE_LIST);
  s.list = value->Copy();
  return Put(key, s);
}

// ---- process message

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  CefRefPtr<CefProcessMessage> m = new CefProcessMessage();
  m->name_ = name;
  // Gives the message an argument list from the start; Copy below dereferences args_ without a
  // check.
  m->args_ = CefListValue::Create();
  return m;
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const {
  CefRefPtr<CefProcessMessage> m = new CefProcessMessage();
  m->name_ = name_;
  m->args_ = args_->Copy();
  return m;
}

// ---- requests and responses

#include "cef/cef_request.h"
#include "cef/cef_response.h"

CefRefPtr<CefRequest> CefRequest::Create() { return new CefRequest(); }
CefRefPtr<CefResponse> CefResponse::Create() { return new CefResponse(); }

// Linear, case-insensitive search for the first match, so content-type finds Content-Type. A
// missing header and one stored with an empty value look the same to the caller.
CefString CefResponse::GetHeader(const CefString& name) const {
  for (const auto& kv : headers_)
    if (strcasecmp(kv.first.c_str(), name.c_str()) == 0) return kv.second;
  return CefString();
}
