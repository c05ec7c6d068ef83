// The XML reader and writer of the program's small settings and record
// files. A document is one UTF-16 text plus an index of its elements; edits
// splice the text and keep the index valid, so a built document is never
// parsed again. Offsets and lengths count UTF-16 units from the start of the
// text. A document belongs to the thread that made it.
//
// Names, values and texts cross the interface as std::wstring (code points)
// and are held as UTF-16 inside, so a character above U+FFFF is one wchar_t
// outside and a surrogate pair in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class XmlDocument {
 public:
  struct ElementEntry {
    int32_t start;         // offset of the element's '<'
    int32_t length;        // through the end tag's '>', or the empty tag
    uint32_t tag_lengths;  // start tag in the low 22 bits, end tag in the top 10
    uint32_t flags_level;  // nesting level in the low 16 bits, plus the flags and the name key below
    uint32_t parent;       // 0 at top level
    uint32_t first_child;  // 0 when none
    uint32_t next_sibling;
    uint32_t prev_sibling;  // of a first child: the parent's last child

    int StartTagLength() const { return static_cast<int>(tag_lengths & kStartTagMask); }
    int EndTagLength() const { return static_cast<int>(tag_lengths >> 22); }
    int Level() const { return static_cast<int>(flags_level & 0xFFFF); }
  };
  static constexpr uint32_t kEndTagMissing = 0x100000;
  // A byte of the element's name, for searches (NameKey).
  static constexpr uint32_t kNameKeyShift = 24;
  static constexpr uint32_t kNameKeyMask = 0xFF000000;
  static constexpr uint32_t kIllFormed = 0x800000;  // on entry 0 only
  static constexpr uint32_t kStartTagMask = 0x3FFFFF;
  static constexpr uint32_t kMaxEndTag = 0x3FF;

  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The whole file, decoded from UTF-8, replaces `text`; on failure `text`
  // is left alone. `message` gets "N bytes to M wide chars" or the system's
  // error text.
  static bool ReadTextFile(const std::wstring& path, std::u16string& text, std::u16string* message = nullptr);
  // Writes `text` as UTF-8 (no byte-order mark), creating or truncating the
  // file. `message` gets "M wide chars to N bytes" or the error text.
  static bool WriteTextFile(const std::wstring& path, const std::u16string& text,
                            std::u16string* message = nullptr);
  // ReadTextFile into this document followed by Parse; WriteTextFile of it.
  bool Load(const std::wstring& path);
  bool Save(const std::wstring& path);

  // The file codec: a zero byte ends the input; bad or cut sequences give
  // '?'. The encoder writes '?' for a surrogate that has no partner.
  static std::u16string DecodeUtf8(const char* data, size_t size);
  static std::string EncodeUtf8(const std::u16string& text);

  // Rebuilds the index from the text; true when it is well-formed with one
  // root element. The message then holds what was wrong (the first error).
  bool Parse();

  // Moves forward to the next child of the parent with that tag name (a
  // suffix from ' ', '=', '/', '[' or ']' on is ignored; "" matches any).
  // Names are taken as views so a literal costs no allocation per lookup.
  bool FindElement(std::wstring_view name);
  bool EnterElement();
  void ResetPosition();
  std::wstring GetAttribute(std::wstring_view name) const;
  std::wstring GetText() const;

  // New element after the current one (or last under the parent); it
  // becomes the current element. False only for a name too long to index.
  bool AddElement(const std::wstring& name, const std::wstring& text = std::wstring());
  // False, with no change, without a current element.
  bool SetAttribute(const std::wstring& name, const std::wstring& value);

  // A caller may change the text through this, so remembered attribute
  // positions are dropped.
  std::u16string& Text() {
    attributes_.entry = 0;
    parsed_valid_ = false;
    return text_;
  }
  const std::u16string& Text() const { return text_; }
  std::u16string& Message() { return message_; }
  const std::u16string& Message() const { return message_; }
  std::string MessageUtf8() const { return EncodeUtf8(message_); }

  // The index, for checks.
  uint32_t EntriesInUse() const { return used_; }
  uint32_t Capacity() const { return capacity_; }
  const ElementEntry& Entry(uint32_t n) const { return pages_[n >> 16][n & 0xFFFF]; }
  uint32_t ParentElement() const { return parent_; }
  uint32_t CurrentElement() const { return current_; }

  // Element text escapes < & >; attribute values also ' and ".
  static std::u16string Escape(const std::u16string& text, bool attribute);
  // Named references, and numeric ones of 1 to 7 digits; anything else
  // stays as written.
  static std::u16string Unescape(const char16_t* text, size_t length);

  // Where one attribute of a start tag lies, counted from the tag's '<'
  // (tags of up to 64 Ki units).
  struct ParsedAttribute {
    uint16_t name;
    uint16_t name_length;
    uint16_t value;  // without quotes
    uint16_t value_length;  // below 32 Ki, with kPlainValue
  };
  // On value_length: the value holds no reference and no surrogate, so it
  // reads as it stands.
  static constexpr uint16_t kPlainValue = 0x8000;

 private:
  // The same in the text, for the cache.
  struct AttributeToken {
    uint32_t name_begin;
    uint32_t name_length;
    uint32_t raw_begin;  // the value without quotes
    uint32_t raw_end;
  };

  struct AttributeSpot;
  struct Wanted;

  // Where the attributes of the element read last lie, so that reading
  // several of them scans its start tag once. Any edit or parse drops it.
  static constexpr uint32_t kCachedAttributes = 16;
  struct AttributeCache {
    uint32_t entry = 0;  // 0: nothing remembered
    int32_t start = 0;
    uint32_t tag_lengths = 0;
    uint32_t count = 0;
    bool complete = false;  // false when the tag has more than fit
    AttributeToken items[kCachedAttributes];
  };

  ElementEntry& At(uint32_t n) { return pages_[n >> 16][n & 0xFFFF]; }
  void Reserve(uint32_t entries);
  void ResizeLastPage(uint32_t size);
  uint32_t NewEntry();
  void LinkLast(uint32_t parent, uint32_t entry);
  void LinkAfter(uint32_t previous, uint32_t entry);
  void Report(const std::u16string& error);
  void ForceEnd(std::vector<uint32_t>& open, size_t from, const std::u16string* end_name, size_t end_slash);
  void RecomputeLevels();
  size_t NameLength(size_t name_begin) const;
  bool NameMatches(const ElementEntry& entry, const Wanted& wanted) const;
  bool FindAttribute(uint32_t entry, const Wanted& wanted, AttributeSpot* spot) const;
  void CacheAttributes(uint32_t entry) const;
  // A recorded attribute's value, `tag` pointing at its start tag.
  static std::wstring AttributeValue(const char16_t* tag, const ParsedAttribute& a);
  // The current element's attribute by a scan of its start tag.
  std::wstring ScannedAttribute(const Wanted& wanted) const;
  void Splice(size_t at, size_t removed, const std::u16string& inserted);
  void ShiftAfterEdit(uint32_t inside, size_t edit_point, int64_t delta);

  std::u16string text_;
  std::u16string message_;
  std::vector<std::unique_ptr<ElementEntry[]>> pages_;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  uint32_t parent_ = 0;
  uint32_t current_ = 0;
  mutable AttributeCache attributes_;
  // The attributes of the usual start tags, read by Parse with the tags:
  // entry n's are parsed_attributes_[parsed_first_[n], parsed_first_[n + 1]),
  // unless kUnrecorded marks a tag left to the scan on first use. Valid
  // until the first edit.
  static constexpr uint32_t kUnrecorded = 0x80000000;
  std::unique_ptr<ParsedAttribute[]> parsed_attributes_;
  size_t parsed_capacity_ = 0;
  std::vector<uint32_t> parsed_first_;
  bool parsed_valid_ = false;
};
