// List, dictionary and binary values: the payload of process messages.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cef/cef_base.h"

// VTYPE_INVALID is 0 and the default of a slot, so a fresh slot reads as holding nothing;
// VTYPE_NULL is a null that was set.
enum cef_value_type_t {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
};
using CefValueType = cef_value_type_t;

// Declared ahead because a slot points to dictionaries and lists, whose classes in turn store
// slots.
class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

// A block of bytes without setters, and so without a lock: after Create the public methods only
// read it. Copy goes through Create again and yields a separate object.
class CefBinaryValue : public CefBase {
 public:
  static CefRefPtr<CefBinaryValue> Create(const void* data, size_t size);
  bool IsValid() const { return true; }
  CefRefPtr<CefBinaryValue> Copy() const { return Create(bytes_.data(), bytes_.size()); }
  size_t GetSize() const { return bytes_.size(); }
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) const;
  // Gives the stored bytes without copying them. The reference is good only while this object
  // lives, so the caller holds a CefRefPtr for as long as it reads.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

// One slot of a list or dictionary. Containers are copied by value when
// they are set into another container, as the runtime does.
struct CefValueSlot {
  // Says which of the fields below carries the value. For VTYPE_INT that is i, and the other
  // fields mean nothing then.
  CefValueType type = VTYPE_INVALID;
  bool b = false;
  int i = 0;
  double d = 0;
  CefString s;
  CefRefPtr<CefBinaryValue> binary;
  CefRefPtr<CefDictionaryValue> dict;
  CefRefPtr<CefListValue> list;
};

class CefListValue : public CefBase {
 public:
  static CefRefPtr<CefListValue> Create();
  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefRefPtr<CefListValue> Copy() const;
  bool SetSize(size_t size);
  size_t GetSize() const;
  bool Clear();
  bool Remove(size_t index);
  CefValueType GetType(size_t index) const;
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  CefString GetString(size_t index) const;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
  CefRefPtr<CefListValue> GetList(size_t index) const;
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, const CefString& value);
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
  bool SetList(size_t index, CefRefPtr<CefListValue> value);

 private:
  // Put takes its slot by value, so a setter can fill a local slot and move it in. At returns a
  // copy, so a getter can read its slot without holding lock_.
  bool Put(size_t index, CefValueSlot slot);
  CefValueSlot At(size_t index) const;
  // Mutable so that const getters can lock it too. A mutex cannot be copied, so a duplicate of the
  // list is made by Copy and not by a copy constructor.
  mutable std::mutex lock_;
  std::vector<CefValueSlot> slots_;
  IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefDictionaryValue : public CefBase {
 public:
  using KeyList = std::vector<CefString>;
  static CefRefPtr<CefDictionaryValue> Create();
  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  // With exclude_empty_children, nested dictionaries and lists that hold nothing are left out of
  // the copy.
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) const;
  size_t GetSize() const;
  bool Clear();
  bool HasKey(const CefString& key) const;
  // Keys in sorted order, as the runtime lists them.
  bool GetKeys(KeyList& keys) const;
  bool Remove(const CefString& key);
  CefValueType GetType(const CefString& key) const;
  bool GetBool(const CefString& key) const;
  int GetInt(const CefString& key) const;
  double GetDouble(const CefString& key) const;
  CefString GetString(const CefString& key) const;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
  CefRefPtr<CefListValue> GetList(const CefString& key) const;
  bool SetNull(const CefString& key);
  bool SetBool(const CefString& key, bool value);
  bool SetInt(const CefString& key, int value);
  bool SetDouble(const CefString& key, double value);
  bool SetString(const CefString& key, const CefString& value);
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

 private:
  bool Put(const CefString& key, CefValueSlot slot);
  CefValueSlot At(const CefString& key) const;
  mutable std::mutex lock_;
  // The map holds one slot per key and orders the keys by CefString's comparison, which gives
  // GetKeys its order without a sort.
  std::map<CefString, CefValueSlot> slots_;
  IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};
