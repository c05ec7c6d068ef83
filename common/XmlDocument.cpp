#include "common/XmlDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/string_util.h"

namespace {

constexpr uint32_t kPageSize = 65536;
constexpr char16_t kCrLf[] = u"\r\n";

// Character classes of the ASCII range, looked up instead of compared.
enum : uint8_t { kSpace = 1, kNameEnd = 2, kAttributeNameEnd = 4 };
constexpr struct ClassTable {
  uint8_t bits[128] = {};
  constexpr ClassTable() {
    for (char c : {' ', '\t', '\n', '\r'}) bits[static_cast<int>(c)] = kSpace | kNameEnd | kAttributeNameEnd;
    bits[static_cast<int>('/')] = kNameEnd | kAttributeNameEnd;
    bits[static_cast<int>('>')] = kNameEnd | kAttributeNameEnd;
    bits[static_cast<int>('=')] = kAttributeNameEnd;
    bits[static_cast<int>('?')] = kAttributeNameEnd;
  }
} kClasses;

bool Is(char16_t c, uint8_t bit) { return c < 128 && (kClasses.bits[c] & bit) != 0; }
bool IsSpace(char16_t c) {
  constexpr uint64_t kSpaces =
      (uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\n') | (uint64_t{1} << '\r');
  return c <= ' ' && ((kSpaces >> c) & 1) != 0;
}
bool IsNameEnd(char16_t c) { return Is(c, kNameEnd); }
bool IsNameStart(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || c > 0x7A;
}

// The first unit in t[from, end) equal to a, b or c; end when none. Tags,
// values and text runs are searched this way, eight units at a time where
// the processor allows.
size_t FindAny(const char16_t* t, size_t from, size_t end, char16_t a, char16_t b, char16_t c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
  const __m128i vc = _mm_set1_epi16(static_cast<short>(c));
  for (; from + 8 <= end; from += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + from));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)), _mm_cmpeq_epi16(v, vc));
    const int mask = _mm_movemask_epi8(hit);
    if (mask) return from + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
  }
#endif
  for (; from < end; ++from) {
    const char16_t u = t[from];
    if (u == a || u == b || u == c) return from;
  }
  return end;
}

size_t FindUnit(const char16_t* t, size_t from, size_t end, char16_t a) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  for (; from + 8 <= end; from += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + from));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, va));
    if (mask) return from + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
  }
#endif
  for (; from < end; ++from) {
    if (t[from] == a) return from;
  }
  return end;
}

// The end of a name from t[from]: the first unit of class `bit` in
// t[from, end). Every unit that ends a name lies below 0x40, so only those
// are looked at, eight at a time where the processor allows.
inline __attribute__((always_inline)) size_t SkipName(const char16_t* t, size_t from, size_t end, uint8_t bit) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi16(0x3F);
  const __m128i zero = _mm_setzero_si128();
  while (from + 8 <= end) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + from));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, below), zero));
    if (!mask) {
      from += 8;
      continue;
    }
    const size_t at = from + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
    if (Is(t[at], bit)) return at;
    from = at + 1;
  }
#endif
  while (from < end && !Is(t[from], bit)) ++from;
  return from;
}

// SkipName for an attribute name, telling also whether it holds '[' or ']'.
inline __attribute__((always_inline)) size_t SkipAttributeName(const char16_t* t, size_t from, size_t end,
                                                               bool* bracket) {
  auto is_bracket = [](char16_t u) { return u == '[' || u == ']'; };
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi16(0x3F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i open = _mm_set1_epi16(u'[');
  const __m128i close = _mm_set1_epi16(u']');
  while (from + 8 <= end) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + from));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, below), zero)));
    const unsigned brackets =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, open), _mm_cmpeq_epi16(v, close))));
    if (!mask) {
      if (brackets) *bracket = true;
      from += 8;
      continue;
    }
    const unsigned lane = static_cast<unsigned>(__builtin_ctz(mask));  // twice the unit
    const size_t at = from + (lane >> 1);
    // Units up to `at` are name; `at` itself is below 0x40, so no bracket.
    if (brackets & ((2u << lane) - 1)) *bracket = true;
    if (Is(t[at], kAttributeNameEnd)) return at;
    from = at + 1;
  }
#endif
  while (from < end && !Is(t[from], kAttributeNameEnd)) {
    if (is_bracket(t[from])) *bracket = true;
    ++from;
  }
  return from;
}

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A reference at t[0] ('&'): its length and code point, or 0 when it is
// none and the '&' stays as written.
size_t ReadReference(const char16_t* t, size_t n, uint32_t* code) {
  // The five named ones, told apart by their first letters.
  auto named = [&](const char16_t* name, size_t length, char16_t c) -> size_t {
    if (n < 1 + length || std::char_traits<char16_t>::compare(t + 1, name, length) != 0) return 0;
    *code = c;
    return 1 + length;
  };
  if (n < 2) return 0;
  switch (t[1]) {
    case 'l': return named(u"lt;", 3, '<');
    case 'g': return named(u"gt;", 3, '>');
    case 'a': return n > 2 && t[2] == 'm' ? named(u"amp;", 4, '&') : named(u"apos;", 5, '\'');
    case 'q': return named(u"quot;", 5, '"');
    case '#': break;
    default: return 0;
  }
  size_t j = 2;
  const bool hex = j < n && t[j] == 'x';
  if (hex) ++j;
  uint32_t value = 0;
  size_t k = j;
  for (; k < n && k - j < 8; ++k) {
    const char16_t c = t[k];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
  }
  // Zero, surrogates and numbers past U+10FFFF are no characters.
  if (k > j && k - j <= 7 && k < n && t[k] == ';' && value != 0 && value <= 0x10FFFF && !IsSurrogate(value)) {
    *code = value;
    return k + 1;
  }
  return 0;
}

std::u16string U16(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }
std::u16string U16(int number) { return U16(std::to_string(number).c_str()); }

std::u16string ToU16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c > 0xFFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

void AppendWide(const char16_t* text, size_t size, std::wstring& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0x10000 + ((c & 0x3FF) << 10) + (text[i + 1] & 0x3FF)));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
}

std::wstring FromU16(const char16_t* text, size_t size) {
  std::wstring out;
  out.reserve(size);
  AppendWide(text, size, out);
  return out;
}

std::wstring FromU16(const std::u16string& text) { return FromU16(text.data(), text.size()); }

// A byte of a name's units kept with its element, so that a search passes
// over elements of other names without reading their text.
template <class Unit>
uint32_t NameKey(const Unit* u, size_t n) {
  if (n == 0) return 0;
  const uint32_t h = static_cast<uint32_t>(n) * 961 + static_cast<uint32_t>(u[0]) * 31 + static_cast<uint32_t>(u[n - 1]);
  return (h ^ (h >> 8) ^ (h >> 16)) & 0xFF;
}

}  // namespace

// A wanted name as UTF-16 units, cut before its first suffix mark. Names
// are nearly always in the BMP and then used as they are, without a copy.
struct XmlDocument::Wanted {
  explicit Wanted(std::wstring_view name) : p(name.data()), n(0) {
    const size_t size = name.size();
    size_t k = 0;
    // The usual letters first: neither a cut nor beyond the BMP.
    while (k < size && static_cast<uint32_t>(p[k]) - 0x60 <= 0xFFFF - 0x60) ++k;
    for (; k < size; ++k) {
      const uint32_t c = static_cast<uint32_t>(p[k]);
      if (c < 0x60 ? (c == ' ' || c == '=' || c == '/' || c == '[' || c == ']') : c > 0xFFFF) break;
    }
    n = k;
    if (n < size && static_cast<uint32_t>(name[n]) > 0xFFFF) Widen(name);
  }
  // As elements keep it in flags_level.
  uint32_t Key() const { return NameKey(p, n) << kNameKeyShift; }
  // A name with characters beyond the BMP, as the text holds it. Only the
  // part before the suffix is ever compared.
  __attribute__((noinline)) void Widen(std::wstring_view name) {
    size_t cut = n;
    while (cut < name.size()) {
      const uint32_t c = static_cast<uint32_t>(name[cut]);
      if (c == ' ' || c == '=' || c == '/' || c == '[' || c == ']') break;
      ++cut;
    }
    const std::u16string u = ToU16(std::wstring(name.substr(0, cut)));
    units.reset(new wchar_t[u.size() + 1]);
    std::copy(u.begin(), u.end(), units.get());
    p = units.get();
    n = u.size();
  }
  bool Equals(const char16_t* text, size_t size) const {
    if (size != n) return false;
    for (size_t k = 0; k < n; ++k)
      if (static_cast<uint32_t>(text[k]) != static_cast<uint32_t>(p[k])) return false;
    return true;
  }
  const wchar_t* p;
  size_t n;
  std::unique_ptr<wchar_t[]> units;
};

namespace {

// Whether a unit starts a reference or is half of a surrogate pair: what
// keeps a value from being copied as it stands.
bool IsSpecial(char16_t u) { return u == '&' || IsSurrogate(u); }

#if defined(__SSE2__)
// The lanes of v that IsSpecial holds for, all ones.
inline __attribute__((always_inline)) __m128i SpecialLanes(__m128i v) {
  const __m128i amp = _mm_set1_epi16(u'&');
  const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  return _mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate));
}
#endif

// The first unit of t[0, n) that is a '&' or a surrogate; n when none.
size_t FindSpecial(const char16_t* t, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const int mask = _mm_movemask_epi8(SpecialLanes(v));
    if (mask) return i + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
  }
#endif
  while (i < n && !IsSpecial(t[i])) ++i;
  return i;
}

// The closing quote from t[from] on (end when none), and whether the value
// before it holds no '&' and no surrogate.
inline __attribute__((always_inline)) size_t FindClosingQuote(const char16_t* t, size_t from, size_t end,
                                                              char16_t quote, bool* plain) {
  size_t at = from;
  bool hit = false;
#if defined(__SSE2__)
  const __m128i vq = _mm_set1_epi16(static_cast<short>(quote));
  for (; at + 8 <= end; at += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, vq), SpecialLanes(v)));
    if (mask) {
      at += static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1;
      hit = true;
      break;
    }
  }
#endif
  if (!hit)
    while (at < end && t[at] != quote && !IsSpecial(t[at])) ++at;
  *plain = at < end && t[at] == quote;
  return *plain ? at : FindUnit(t, at, end, quote);
}

// Decodes t[plain, n) (a reference or a surrogate at `plain`) after the
// plain t[0, plain) into `out`, which has room for n code points, as there
// are never more code points than units; the end of what was written.
inline wchar_t* DecodeSpecial(const char16_t* t, size_t n, size_t plain, wchar_t* out) {
  wchar_t* o = std::copy(t, t + plain, out);
  size_t i = plain;
  while (i < n) {
    const uint32_t c = t[i];
    if (c == '&') {
      uint32_t code = 0;
      const size_t used = ReadReference(t + i, n - i, &code);
      *o++ = static_cast<wchar_t>(used ? code : c);
      i += used ? used : 1;
    } else if (!IsSurrogate(c)) {
      *o++ = static_cast<wchar_t>(c);
      ++i;
    } else if (c <= 0xDBFF && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      *o++ = static_cast<wchar_t>(0x10000 + ((c & 0x3FF) << 10) + (t[i + 1] & 0x3FF));
      i += 2;
    } else {
      *o++ = static_cast<wchar_t>(0xFFFD);
      ++i;
    }
  }
  return o;
}

__attribute__((noinline)) std::wstring ReadLongSpecialValue(const char16_t* t, size_t n, size_t plain) {
  std::wstring value(n, L'\0');
  value.resize(static_cast<size_t>(DecodeSpecial(t, n, plain, &value[0]) - value.data()));
  return value;
}

// The code points of a value from its first '&' or surrogate, at `plain`,
// on. A short value is built on the stack and copied once at its size; a
// longer one in place.
std::wstring ReadSpecialValue(const char16_t* t, size_t n, size_t plain) {
  constexpr size_t kLocal = 128;
  if (n > kLocal) return ReadLongSpecialValue(t, n, plain);
  wchar_t local[kLocal];
  return std::wstring(local, DecodeSpecial(t, n, plain, local));
}

// Unescaped, and as code points. Most values hold no reference and no
// surrogate and become the result in one widening copy.
std::wstring ReadValue(const char16_t* t, size_t n) {
  const size_t plain = FindSpecial(t, n);
  if (plain == n) return std::wstring(t, t + n);
  return ReadSpecialValue(t, n, plain);
}

// The C library's text for errno, up to its first line break.
std::u16string ErrnoText(int error) {
  std::string text = std::strerror(error);
  text = text.substr(0, text.find_first_of("\r\n"));
  return XmlDocument::DecodeUtf8(text.data(), text.size());
}

enum class NodeKind {
  kStartTag,
  kEmptyTag,
  kEndTag,
  kInstruction,
  kComment,
  kCData,
  kDoctype,
  kDeclaration,
  kText,
  kWhitespace,
  kError,
};

struct NodeError {
  const char* what = nullptr;  // null: no error
  bool unterminated = false;
  size_t offset = 0;
};

struct Node {
  NodeKind kind = NodeKind::kText;
  size_t end = 0;  // one past the node
  size_t name_begin = 0;
  size_t name_length = 0;
  NodeError error;
};

std::u16string ErrorText(const NodeError& error) {
  if (error.unterminated) return U16(error.what) + u" at offset " + U16(static_cast<int>(error.offset)) + u" unterminated";
  return u"Incorrect " + U16(error.what) + u" at offset " + U16(static_cast<int>(error.offset));
}

// The most attribute tokens the parse records for one tag; a tag with more
// is left to the scan on first use.
constexpr uint32_t kQuickTokens = 64;

// Reads nodes of t[0, length). Nested errors of a DOCTYPE's internal subset
// go to `nested` (the first only) so they are reported before the DOCTYPE.
class NodeScanner {
 public:
  NodeScanner(const char16_t* text, size_t length) : t_(text), n_(length) {}

  Node Scan(size_t p, NodeError* nested = nullptr, bool in_doctype = false) const {
    Node node;
    if (t_[p] != '<') {
      size_t q = p;
      while (q < n_ && IsSpace(t_[q])) ++q;
      if (q < n_ && t_[q] != '<') {
        node.kind = NodeKind::kText;
        q = FindUnit(t_, q, n_, u'<');
      } else {
        node.kind = NodeKind::kWhitespace;
      }
      node.end = q;
      return node;
    }
    if (p + 1 >= n_) return Erroneous(p, "tag name character");
    const char16_t c = t_[p + 1];
    if (IsNameStart(c)) return StartTag(p);
    if (c == '/') {
      node.kind = NodeKind::kEndTag;
      node.name_begin = p + 2;
      size_t q = p + 2;
      q = SkipName(t_, q, n_, kNameEnd);
      node.name_length = q - node.name_begin;
      const size_t gt = Find(u'>', p + 2);
      if (gt == npos) return Unterminated(p, "Element end tag");
      node.end = gt + 1;
      return node;
    }
    if (c == '?') return Delimited(p, p + 2, u"?>", NodeKind::kInstruction, "Processing instruction");
    if (c != '!') return Erroneous(p, "tag name character");
    if (p + 2 >= n_) return Erroneous(p, "! tag");
    const char16_t d = t_[p + 2];
    if (d == '-') {
      if (p + 3 < n_ && t_[p + 3] == '-') return Delimited(p, p + 4, u"-->", NodeKind::kComment, "Comment");
      return Erroneous(p, "comment tag");
    }
    if (d == '[' && !in_doctype) {
      if (p + 3 < n_ && t_[p + 3] == 'C') return Delimited(p, p + 3, u"]]>", NodeKind::kCData, "CDATA Section");
      return Erroneous(p, "tag");
    }
    if (d == 'D' && !in_doctype) return Doctype(p, nested);
    if (d == 'E' || d == 'A' || d == 'N') return Declaration(p);
    return Erroneous(p, "! tag");
  }

  static constexpr size_t npos = std::u16string_view::npos;

 private:
  size_t Find(char16_t c, size_t from) const {
    const size_t at = from < n_ ? FindUnit(t_, from, n_, c) : n_;
    return at == n_ ? npos : at;
  }
  size_t Find(std::u16string_view what, size_t from) const {
    for (size_t at = Find(what[0], from); at != npos; at = Find(what[0], at + 1))
      if (std::u16string_view(t_ + at, n_ - at).substr(0, what.size()) == what) return at;
    return npos;
  }

  Node Unterminated(size_t p, const char* what) const {
    Node node;
    node.kind = NodeKind::kError;
    node.end = n_;
    node.error = {what, true, p};
    return node;
  }

  // Runs to the next '>' (taken) or up to the next '<'.
  Node Erroneous(size_t p, const char* what) const {
    for (size_t q = p + 1; q < n_; ++q) {
      if (t_[q] == '>' || t_[q] == '<') {
        Node node;
        node.kind = NodeKind::kError;
        node.end = t_[q] == '>' ? q + 1 : q;
        node.error = {what, false, p};
        return node;
      }
    }
    return Unterminated(p, "tag");
  }

  Node Delimited(size_t p, size_t from, std::u16string_view close, NodeKind kind, const char* what) const {
    const size_t at = Find(close, from);
    if (at == npos) return Unterminated(p, what);
    Node node;
    node.kind = kind;
    node.end = at + close.size();
    return node;
  }

 public:
  // The usual start tag at p ('<' and a name start), read once for both
  // its end and its attributes: the name, then ` name="value"` tokens
  // (either quote), then ">" or "/>". Whatever else a tag holds is left to
  // Scan and to the attribute scan on first use, so this reading never
  // differs from theirs: the tokens are those CacheAttributes finds and
  // the end is StartTag's. `out` has room for kQuickTokens tokens; their
  // count goes to `count`. Only for a text whose t_[n_] is its
  // terminating zero, which stops every run below.
  bool QuickStartTag(size_t p, Node* node, XmlDocument::ParsedAttribute* out, uint32_t* count) const {
    const char16_t* const t = t_;
    const size_t n = n_;
    XmlDocument::ParsedAttribute* const first = out;
    size_t q = SkipName(t, p + 1, n, kAttributeNameEnd);
    if (q >= n || !IsNameEnd(t[q])) return false;  // a name holding '=' or '?'
    const size_t name_end = q;
    for (;;) {
      char16_t c = t[q];
      bool spaced = false;
      while (IsSpace(c)) {
        c = t[++q];
        spaced = true;
      }
      if (c == '>' || c == '/') {
        const bool empty = c == '/';
        if (empty && t[q + 1] != '>') return false;
        node->kind = empty ? NodeKind::kEmptyTag : NodeKind::kStartTag;
        node->end = q + (empty ? 2 : 1);
        node->name_begin = p + 1;
        node->name_length = name_end - (p + 1);
        *count = static_cast<uint32_t>(out - first);
        return true;
      }
      if (!spaced) return false;
      // A '?' or the end gives an empty name here.
      const size_t name_begin = q;
      // Names holding '[' or ']' are left to the scan: a recorded name is
      // never one that a lookup would cut.
      bool bracket = false;
      q = SkipAttributeName(t, q, n, &bracket);
      if (q == name_begin || t[q] != '=' || bracket) return false;
      const char16_t quote = t[q + 1];
      if (quote != '"' && quote != '\'') return false;
      bool plain = false;
      const size_t close = FindClosingQuote(t, q + 2, n, quote, &plain);
      if (close == n || close - p > 0xFFFF || close - (q + 2) >= XmlDocument::kPlainValue) return false;
      if (out == first + kQuickTokens) return false;
      out->name = static_cast<uint16_t>(name_begin - p);
      out->name_length = static_cast<uint16_t>(q - name_begin);
      out->value = static_cast<uint16_t>(q + 2 - p);
      out->value_length = static_cast<uint16_t>((close - (q + 2)) | (plain ? XmlDocument::kPlainValue : 0));
      ++out;
      q = close + 1;
    }
  }

 private:
  Node StartTag(size_t p) const {
    Node node;
    node.name_begin = p + 1;
    size_t q = p + 1;
    q = SkipName(t_, q, n_, kNameEnd);
    const size_t name_end = q;
    node.name_length = name_end - node.name_begin;
    for (;;) {
      q = FindAny(t_, q, n_, u'>', u'"', u'\'');
      if (q == n_) break;
      const char16_t ch = t_[q];
      if (ch == '>') {
        node.end = q + 1;
        const bool empty = q > name_end - 1 && t_[q - 1] == '/' &&
                           (q - 1 == name_end || IsSpace(t_[q - 2]) || t_[q - 2] == '"' || t_[q - 2] == '\'');
        node.kind = empty ? NodeKind::kEmptyTag : NodeKind::kStartTag;
        return node;
      }
      // A quote opens a value only after '=', whitespace allowed between;
      // a skipped value's closing quote stops this look back.
      size_t before = q;
      while (before > name_end && IsSpace(t_[before - 1])) --before;
      if (before > name_end && t_[before - 1] == '=') {
        const size_t close = Find(ch, q + 1);
        if (close == npos) break;
        q = close + 1;
      } else {
        ++q;
      }
    }
    return Unterminated(p, "Element tag");
  }

  Node Declaration(size_t p) const {
    char16_t quote = 0;
    for (size_t q = p + 2; q < n_; ++q) {
      const char16_t ch = t_[q];
      if (quote) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '>') {
        Node node;
        node.kind = NodeKind::kDeclaration;
        node.end = q + 1;
        return node;
      }
    }
    return Unterminated(p, "Doctype");
  }

  // Ends at the first '>' outside the nested declarations, comments and
  // instructions of the internal subset; its own quotes are not looked at.
  Node Doctype(size_t p, NodeError* nested) const {
    size_t q = p + 2;
    while (q < n_) {
      const char16_t ch = t_[q];
      if (ch == '>') {
        Node node;
        node.kind = NodeKind::kDoctype;
        node.end = q + 1;
        return node;
      }
      if (ch == '<' && q + 1 < n_ && (t_[q + 1] == '?' || t_[q + 1] == '!')) {
        const Node inner = Scan(q, nested, true);
        if (inner.kind == NodeKind::kError) {
          if (inner.error.unterminated) break;
          if (nested && !nested->what) *nested = inner.error;
        }
        q = inner.end;
        continue;
      }
      ++q;
    }
    return Unterminated(p, "Doctype");
  }

  const char16_t* t_;
  size_t n_;
};

struct OpenElement {
  size_t name_begin;
  size_t name_length;
};

}  // namespace

struct XmlDocument::AttributeSpot {
  size_t name_end = 0;
  bool has_value = false;
  size_t value_begin = 0;  // the opening quote when quoted
  size_t value_end = 0;    // past the closing quote when quoted
  size_t raw_begin = 0;    // the value without quotes
  size_t raw_end = 0;
  size_t last_token_end = 0;  // where a new attribute goes
};

// ---------------------------------------------------------------------------

XmlDocument::XmlDocument() {
  pages_.emplace_back(new ElementEntry[8]);
  capacity_ = 8;
  used_ = 1;
  At(0) = ElementEntry{};
  Parse();
}

XmlDocument::~XmlDocument() = default;

void XmlDocument::ResizeLastPage(uint32_t size) {
  const uint32_t last = static_cast<uint32_t>(pages_.size() - 1);
  const uint32_t old_size = capacity_ - (last << 16);
  if (size == old_size) return;
  std::unique_ptr<ElementEntry[]> page(new ElementEntry[size]);
  std::copy(pages_[last].get(), pages_[last].get() + std::min(old_size, size), page.get());
  pages_[last] = std::move(page);
  capacity_ = (last << 16) + size;
}

// Only the last page moves; full pages stay where they are.
void XmlDocument::Reserve(uint32_t entries) {
  if (entries <= capacity_) return;
  const uint32_t last_begin = static_cast<uint32_t>(pages_.size() - 1) << 16;
  if (entries <= last_begin + kPageSize) {
    ResizeLastPage(entries - last_begin);
    return;
  }
  ResizeLastPage(kPageSize);
  while (capacity_ < entries) {
    const uint32_t size = std::min(kPageSize, entries - capacity_);
    pages_.emplace_back(new ElementEntry[size]);
    capacity_ += size;
  }
}

inline __attribute__((always_inline)) uint32_t XmlDocument::NewEntry() {
  if (used_ == capacity_) {
    const uint32_t limit = static_cast<uint32_t>(pages_.size() + 1) << 16;
    Reserve(std::max(used_ + 1, std::min(used_ + used_ / 2, limit)));
  }
  const uint32_t n = used_++;
  At(n) = ElementEntry{};
  return n;
}

inline __attribute__((always_inline)) void XmlDocument::LinkLast(uint32_t parent, uint32_t entry) {
  ElementEntry& p = At(parent);
  ElementEntry& e = At(entry);
  e.parent = parent;
  e.next_sibling = 0;
  if (p.first_child == 0) {
    p.first_child = entry;
    e.prev_sibling = entry;
    return;
  }
  ElementEntry& first = At(p.first_child);
  const uint32_t last = first.prev_sibling;
  At(last).next_sibling = entry;
  e.prev_sibling = last;
  first.prev_sibling = entry;
}

void XmlDocument::LinkAfter(uint32_t previous, uint32_t entry) {
  ElementEntry& prev = At(previous);
  ElementEntry& e = At(entry);
  e.parent = prev.parent;
  e.prev_sibling = previous;
  e.next_sibling = prev.next_sibling;
  prev.next_sibling = entry;
  if (e.next_sibling)
    At(e.next_sibling).prev_sibling = entry;
  else
    At(At(e.parent).first_child).prev_sibling = entry;
}

void XmlDocument::Report(const std::u16string& error) {
  At(0).flags_level |= kIllFormed;
  if (message_.empty()) message_ = error;
}

size_t XmlDocument::NameLength(size_t name_begin) const {
  return SkipName(text_.data(), name_begin, text_.size(), kNameEnd) - name_begin;
}

// Ends open[from..] right after their start tags, innermost first; each
// one's children follow it as siblings, so in the end they all hang under
// the element that stays open (or the document).
void XmlDocument::ForceEnd(std::vector<uint32_t>& open, size_t from, const std::u16string* end_name,
                           size_t end_slash) {
  if (from >= open.size()) return;
  const uint32_t keeper = from == 0 ? 0 : open[from - 1];
  const uint32_t innermost = open.back();
  {
    const ElementEntry& e = Entry(innermost);
    const std::u16string name = text_.substr(e.start + 1, NameLength(e.start + 1));
    if (end_name)
      Report(u"End tag '" + *end_name + u"' at offset " + U16(static_cast<int>(end_slash)) +
             u" does not match start tag '" + name + u"' at offset " + U16(e.start));
    else
      Report(u"Element '" + name + u"' at offset " + U16(e.start) + u" not ended");
  }
  for (size_t i = open.size(); i-- > from;) {
    const uint32_t n = open[i];
    ElementEntry& e = At(n);
    e.length = e.StartTagLength();
    e.tag_lengths &= kStartTagMask;
    e.flags_level |= kEndTagMissing;
    if (e.first_child) {
      // e is its parent's last child while open, so the chain goes last.
      const uint32_t first = e.first_child;
      const uint32_t last = At(first).prev_sibling;
      e.next_sibling = first;
      At(first).prev_sibling = n;
      At(At(e.parent).first_child).prev_sibling = last;
      e.first_child = 0;
    }
  }
  for (uint32_t n = open[from]; n; n = Entry(n).next_sibling) At(n).parent = keeper;
  open.resize(from);
}

// Parents are always numbered before their children after a parse.
void XmlDocument::RecomputeLevels() {
  for (uint32_t n = 1; n < used_; ++n) {
    ElementEntry& e = At(n);
    const uint32_t level = e.parent == 0 ? 0 : static_cast<uint32_t>(Entry(e.parent).Level() + 1);
    e.flags_level = (e.flags_level & ~0xFFFFu) | (level & 0xFFFF);
  }
}

bool XmlDocument::Parse() {
  const std::u16string before = message_;
  attributes_.entry = 0;
  parent_ = 0;
  current_ = 0;
  At(0) = ElementEntry{};
  used_ = 1;
  Reserve(static_cast<uint32_t>(text_.size() / 64 + 8));
  message_.clear();

  parsed_first_.clear();
  // Tokens are written in place into a store with room for as many as
  // settings files hold; it grows when one more tag could overrun it.
  size_t tokens = 0;
  if (parsed_capacity_ < text_.size() / 16 + kQuickTokens) {
    parsed_capacity_ = text_.size() / 16 + kQuickTokens;
    parsed_attributes_.reset(new ParsedAttribute[parsed_capacity_]);
  }
  parsed_first_.reserve(text_.size() / 32 + 8);
  parsed_first_.push_back(0);  // the document's entry
  parsed_valid_ = true;
  std::u16string structure;  // the messages that replace any parse error
  if (text_.empty()) {
    structure = u"Empty document";
  } else {
    const char16_t* t = text_.data();
    const size_t n = text_.size();
    NodeScanner scanner(t, n);
    std::vector<uint32_t> open;
    std::vector<OpenElement> names;
    open.reserve(6);
    names.reserve(6);
    bool forced = false;
    size_t p = 0;
    while (p < n) {
      if (t[p] != '<') {
        // Line breaks between elements, by far the most common text. The
        // text's terminating zero ends every run here.
        size_t q = p;
        while (IsSpace(t[q])) ++q;
        if (q == n || t[q] == '<') {
          p = q;
          continue;
        }
      }
      const uint32_t tokens_before = static_cast<uint32_t>(tokens);
      if (parsed_capacity_ - tokens < kQuickTokens) {
        const size_t capacity = parsed_capacity_ * 2;
        std::unique_ptr<ParsedAttribute[]> grown(new ParsedAttribute[capacity]);
        std::copy(parsed_attributes_.get(), parsed_attributes_.get() + tokens, grown.get());
        parsed_attributes_ = std::move(grown);
        parsed_capacity_ = capacity;
      }
      uint32_t recorded = kUnrecorded;
      Node node;
      if (!(t[p] == '<' && IsNameStart(t[p + 1]) &&
            scanner.QuickStartTag(p, &node, parsed_attributes_.get() + tokens, &recorded))) {
        NodeError nested;
        node = scanner.Scan(p, &nested);
        if (nested.what) Report(ErrorText(nested));
      }
      switch (node.kind) {
        case NodeKind::kStartTag:
        case NodeKind::kEmptyTag: {
          const size_t tag_length = node.end - p;
          if (tag_length > kStartTagMask) {
            Report(ErrorText({"tag", false, p}));
            break;
          }
          const uint32_t parent = open.empty() ? 0 : open.back();
          const uint32_t e = NewEntry();
          if (recorded != kUnrecorded) {
            parsed_first_.push_back(tokens_before);
            tokens += recorded;
          } else {
            parsed_first_.push_back(tokens_before | kUnrecorded);
          }
          ElementEntry& entry = At(e);
          entry.start = static_cast<int32_t>(p);
          entry.tag_lengths = static_cast<uint32_t>(tag_length);
          entry.length = static_cast<int32_t>(tag_length);
          entry.flags_level = (static_cast<uint32_t>(open.size()) & 0xFFFF) |
                              NameKey(t + node.name_begin, node.name_length) << kNameKeyShift;
          LinkLast(parent, e);
          if (node.kind == NodeKind::kStartTag) {
            if (open.size() == open.capacity()) {
              open.reserve(open.capacity() * 2 + 6);
              names.reserve(open.capacity());
            }
            open.push_back(e);
            names.push_back({node.name_begin, node.name_length});
          }
          break;
        }
        case NodeKind::kEndTag: {
          const std::u16string_view end_name(t + node.name_begin, node.name_length);
          size_t match = open.size();
          while (match-- > 0) {
            if (std::u16string_view(t + names[match].name_begin, names[match].name_length) == end_name) break;
          }
          if (match == static_cast<size_t>(-1)) {
            Report(u"No start tag for end tag '" + std::u16string(end_name) + u"' at offset " +
                   U16(static_cast<int>(p)));
            break;
          }
          const size_t end_length = node.end - p;
          if (end_length > kMaxEndTag) {
            Report(ErrorText({"tag", false, p}));
            break;
          }
          if (match + 1 < open.size()) {
            const std::u16string name(end_name);
            ForceEnd(open, match + 1, &name, p + 1);
            names.resize(match + 1);
            forced = true;
          }
          ElementEntry& e = At(open.back());
          e.length = static_cast<int32_t>(node.end - static_cast<size_t>(e.start));
          e.tag_lengths = (e.tag_lengths & kStartTagMask) | (static_cast<uint32_t>(end_length) << 22);
          open.pop_back();
          names.pop_back();
          break;
        }
        case NodeKind::kError:
          Report(ErrorText(node.error));
          break;
        default:
          break;
      }
      p = node.end;
    }
    if (!open.empty()) {
      ForceEnd(open, 0, nullptr, 0);
      forced = true;
    }
    if (forced) RecomputeLevels();

    ElementEntry& doc = At(0);
    if (doc.first_child == 0)
      structure = u"No root element";
    else if (Entry(doc.first_child).next_sibling != 0)
      structure = u"Root element has sibling";
  }

  parsed_first_.push_back(static_cast<uint32_t>(tokens));
  ElementEntry& doc = At(0);
  doc.length = static_cast<int32_t>(text_.size());
  if (!structure.empty()) message_ = structure;
  if (!before.empty()) message_ = message_.empty() ? before : before + u", " + message_;
  parent_ = 0;
  current_ = 0;
  return structure.empty() && !(doc.flags_level & kIllFormed);
}

// ---------------------------------------------------------------------------

inline __attribute__((always_inline)) bool XmlDocument::NameMatches(const ElementEntry& entry,
                                                                    const Wanted& wanted) const {
  const size_t length = wanted.n;
  if (length == 0) return true;
  const size_t begin = static_cast<size_t>(entry.start) + 1;
  if (begin + length > text_.size()) return false;
  if (!wanted.Equals(text_.data() + begin, length)) return false;
  return begin + length == text_.size() || IsNameEnd(text_[begin + length]);
}

bool XmlDocument::FindElement(std::wstring_view name) {
  const Wanted wanted(name);
  const uint32_t key = wanted.Key();
  uint32_t n = current_ ? Entry(current_).next_sibling : Entry(parent_).first_child;
  if (!n) return false;
  // A sibling usually follows in the next entry of the same page: taking
  // it by its place lets its reading start before the link is read.
  const ElementEntry* e = &Entry(n);
  for (;;) {
    if (!wanted.n || (e->flags_level & kNameKeyMask) == key) {
      if (NameMatches(*e, wanted)) {
        current_ = n;
        return true;
      }
    }
    const uint32_t next = e->next_sibling;
    if (!next) return false;
    if (__builtin_expect(next == n + 1 && (next & 0xFFFF) != 0, 1))
      ++e;
    else
      e = &Entry(next);
    n = next;
  }
}

bool XmlDocument::EnterElement() {
  if (!current_) return false;
  parent_ = current_;
  current_ = 0;
  return true;
}

void XmlDocument::ResetPosition() { current_ = 0; }

// Scans the start tag: the tag name, then name[=value] tokens.
bool XmlDocument::FindAttribute(uint32_t entry, const Wanted& wanted, AttributeSpot* spot) const {
  const ElementEntry& e = Entry(entry);
  const char16_t* t = text_.data();
  const size_t end = static_cast<size_t>(e.start) + e.StartTagLength();
  size_t q = static_cast<size_t>(e.start) + 1;
  q = SkipName(t, q, end, kAttributeNameEnd);
  spot->last_token_end = q;
  for (;;) {
    while (q < end && IsSpace(t[q])) ++q;
    if (q >= end || t[q] == '/' || t[q] == '>' || t[q] == '?') return false;
    const size_t name_begin = q;
    q = SkipName(t, q, end, kAttributeNameEnd);
    const size_t name_end = q;
    if (name_end > name_begin) spot->last_token_end = name_end;
    size_t r = q;
    while (r < end && IsSpace(t[r])) ++r;
    AttributeSpot here;
    here.name_end = name_end;
    if (r < end && t[r] == '=') {
      ++r;
      while (r < end && IsSpace(t[r])) ++r;
      here.has_value = true;
      here.value_begin = r;
      if (r < end && (t[r] == '"' || t[r] == '\'')) {
        const size_t close = FindUnit(t, r + 1, end, t[r]);
        here.raw_begin = r + 1;
        here.raw_end = close;
        q = std::min(close + 1, end);
      } else {
        while (r < end && !IsSpace(t[r]) && t[r] != '>') ++r;
        here.raw_begin = here.value_begin;
        here.raw_end = r;
        q = r;
      }
      here.value_end = q;
      spot->last_token_end = q;
    } else {
      // A bare attribute reads as its own name.
      here.raw_begin = name_begin;
      here.raw_end = name_end;
    }
    if (wanted.n == 0 || wanted.Equals(t + name_begin, name_end - name_begin)) {
      here.last_token_end = spot->last_token_end;
      *spot = here;
      return true;
    }
  }
}

// The same tokens as FindAttribute, all of them, in tag order.
void XmlDocument::CacheAttributes(uint32_t entry) const {
  const ElementEntry& e = Entry(entry);
  AttributeCache& cache = attributes_;
  cache.entry = entry;
  cache.start = e.start;
  cache.tag_lengths = e.tag_lengths;
  cache.count = 0;
  cache.complete = false;
  const char16_t* t = text_.data();
  const size_t end = static_cast<size_t>(e.start) + e.StartTagLength();
  size_t q = SkipName(t, static_cast<size_t>(e.start) + 1, end, kAttributeNameEnd);
  for (;;) {
    while (q < end && IsSpace(t[q])) ++q;
    if (q >= end || t[q] == '/' || t[q] == '>' || t[q] == '?') break;
    if (cache.count == kCachedAttributes) return;
    AttributeToken& a = cache.items[cache.count++];
    const size_t name_begin = q;
    q = SkipName(t, q, end, kAttributeNameEnd);
    a.name_begin = static_cast<uint32_t>(name_begin);
    a.name_length = static_cast<uint32_t>(q - name_begin);
    size_t r = q;
    while (r < end && IsSpace(t[r])) ++r;
    if (r < end && t[r] == '=') {
      ++r;
      while (r < end && IsSpace(t[r])) ++r;
      if (r < end && (t[r] == '"' || t[r] == '\'')) {
        const size_t close = FindUnit(t, r + 1, end, t[r]);
        a.raw_begin = static_cast<uint32_t>(r + 1);
        a.raw_end = static_cast<uint32_t>(close);
        q = std::min(close + 1, end);
      } else {
        const size_t value = r;
        while (r < end && !IsSpace(t[r]) && t[r] != '>') ++r;
        a.raw_begin = static_cast<uint32_t>(value);
        a.raw_end = static_cast<uint32_t>(r);
        q = r;
      }
    } else {
      a.raw_begin = a.name_begin;
      a.raw_end = static_cast<uint32_t>(q);
    }
  }
  cache.complete = true;
}

// Inlined where attributes are read, as are the parse's entry helpers
// above: the calls cost more than their bodies.
inline __attribute__((always_inline)) std::wstring XmlDocument::AttributeValue(const char16_t* tag,
                                                                               const ParsedAttribute& a) {
  const char16_t* value = tag + a.value;
  const size_t length = a.value_length & ~kPlainValue;
  assert(!(a.value_length & kPlainValue) || FindSpecial(value, length) == length);
  if (a.value_length & kPlainValue) return std::wstring(value, value + length);
  return ReadSpecialValue(value, length, FindSpecial(value, length));
}

std::wstring XmlDocument::GetAttribute(std::wstring_view name) const {
  if (!current_) return std::wstring();
  // Recorded tokens are valid until the first edit.
  const bool recorded = parsed_valid_ && !(parsed_first_[current_] & kUnrecorded);
  if (!recorded) return ScannedAttribute(Wanted(name));
  const char16_t* tag = text_.data() + Entry(current_).start;
  const uint32_t first = parsed_first_[current_];
  const uint32_t end = parsed_first_[current_ + 1] & ~kUnrecorded;
  if (!name.empty()) {
    // The first attribute named exactly so is the one the cut name finds:
    // a recorded name holds no ' ', '=', '/', '[' or ']', and equal units
    // leave the name nothing beyond the BMP.
    const size_t size = name.size();
    for (uint32_t i = first; i < end; ++i) {
      const ParsedAttribute& a = parsed_attributes_[i];
      if (a.name_length != size) continue;
      const char16_t* units = tag + a.name;
      size_t k = 0;
      while (k < size && static_cast<uint32_t>(units[k]) == static_cast<uint32_t>(name[k])) ++k;
      if (k < size) continue;
      assert(AttributeValue(tag, a) == ScannedAttribute(Wanted(name)));
      return AttributeValue(tag, a);
    }
  }
  const Wanted wanted(name);
  for (uint32_t i = first; i < end; ++i) {
    const ParsedAttribute& a = parsed_attributes_[i];
    if (wanted.n == 0 || wanted.Equals(tag + a.name, a.name_length)) {
      // The parse's reading of the tag is the scan's.
      assert(AttributeValue(tag, a) == ScannedAttribute(wanted));
      return AttributeValue(tag, a);
    }
  }
  assert(ScannedAttribute(wanted).empty());
  return std::wstring();
}

std::wstring XmlDocument::ScannedAttribute(const Wanted& wanted) const {
  const char16_t* t = text_.data();
  const ElementEntry& e = Entry(current_);
  AttributeCache& cache = attributes_;
  if (cache.entry != current_ || cache.start != e.start || cache.tag_lengths != e.tag_lengths)
    CacheAttributes(current_);
  for (uint32_t i = 0; i < cache.count; ++i) {
    const AttributeToken& a = cache.items[i];
    if (wanted.n == 0 || wanted.Equals(t + a.name_begin, a.name_length))
      return ReadValue(t + a.raw_begin, a.raw_end - a.raw_begin);
  }
  if (cache.complete) return std::wstring();
  // A tag with more attributes than are remembered: the rest by a scan.
  AttributeSpot spot;
  if (!FindAttribute(current_, wanted, &spot)) return std::wstring();
  return ReadValue(t + spot.raw_begin, spot.raw_end - spot.raw_begin);
}

std::wstring XmlDocument::GetText() const {
  if (!current_) return std::wstring();
  const ElementEntry& e = Entry(current_);
  if (e.first_child || e.EndTagLength() == 0) return std::wstring();
  const size_t begin = static_cast<size_t>(e.start) + e.StartTagLength();
  const size_t end = static_cast<size_t>(e.start) + e.length - e.EndTagLength();
  if (end <= begin) return std::wstring();
  const char16_t* t = text_.data();
  if (FindUnit(t, begin, end, u'<') == end) return ReadValue(t + begin, end - begin);

  std::u16string out;
  NodeScanner scanner(t, end);
  for (size_t p = begin; p < end;) {
    const Node node = scanner.Scan(p);
    if (node.kind == NodeKind::kText) {
      out += Unescape(t + p, node.end - p);
    } else if (node.kind == NodeKind::kCData) {
      const size_t content = std::min(p + 9, node.end - 3);
      out.append(t + content, node.end - 3 - content);
    }
    p = node.end;
  }
  return FromU16(out);
}

// ---------------------------------------------------------------------------

void XmlDocument::Splice(size_t at, size_t removed, const std::u16string& inserted) {
  attributes_.entry = 0;
  parsed_valid_ = false;
  const size_t needed = text_.size() - removed + inserted.size();
  if (needed > text_.capacity()) text_.reserve(needed + needed / 2 + 128);
  text_.replace(at, removed, inserted);
}

// Elements from the edit point on move; `inside` and its ancestors grow.
void XmlDocument::ShiftAfterEdit(uint32_t inside, size_t edit_point, int64_t delta) {
  for (uint32_t n = 1; n < used_; ++n) {
    if (n == inside) continue;
    ElementEntry& e = At(n);
    if (static_cast<size_t>(e.start) >= edit_point) e.start = static_cast<int32_t>(e.start + delta);
  }
  for (uint32_t n = inside;; n = Entry(n).parent) {
    At(n).length = static_cast<int32_t>(Entry(n).length + delta);
    if (n == 0) break;
  }
}

bool XmlDocument::AddElement(const std::wstring& name, const std::wstring& text) {
  const std::u16string tag = ToU16(name);
  const std::u16string escaped = Escape(ToU16(text), false);
  const size_t name_length = tag.size();
  if (name_length + 3 > kMaxEndTag || name_length + 3 > kStartTagMask) return false;

  std::u16string element;
  element.reserve(2 * name_length + escaped.size() + 7);
  element += u'<';
  element += tag;
  if (escaped.empty()) {
    element += u"/>";
  } else {
    element += u'>';
    element += escaped;
    element += u"</";
    element += tag;
    element += u'>';
  }
  const size_t element_length = element.size();
  element += kCrLf;

  const uint32_t parent = parent_;
  size_t at = text_.size();
  size_t removed = 0;
  size_t new_start = 0;
  std::u16string inserted;
  if (current_) {
    const ElementEntry& c = Entry(current_);
    at = static_cast<size_t>(c.start) + c.length;
    size_t q = at;
    while (q < text_.size() && IsSpace(text_[q])) ++q;
    if (q == text_.size() || text_[q] == '<') at = q;
    inserted = element;
    new_start = at;
  } else if (parent == 0) {
    inserted = element;
    new_start = at;
  } else {
    ElementEntry& p = At(parent);
    const size_t p_name = NameLength(static_cast<size_t>(p.start) + 1);
    const std::u16string p_tag = text_.substr(static_cast<size_t>(p.start) + 1, p_name);
    if (p_name + 3 > kMaxEndTag) return false;
    const bool missing = (p.flags_level & kEndTagMissing) != 0;
    if (p.first_child == 0 && (p.EndTagLength() == 0 || missing)) {
      // "<p/>" opens up into "<p>", CR LF, the element, "</p>"; an element
      // whose end tag was missing gets one the same way.
      inserted = u">" + std::u16string(kCrLf) + element + u"</" + p_tag;
      const size_t tag_end = static_cast<size_t>(p.start) + p.StartTagLength();
      if (missing) {
        at = tag_end - 1;
        p.flags_level &= ~kEndTagMissing;
      } else {
        at = tag_end - 2;
        removed = 1;
        p.tag_lengths = (p.tag_lengths & kStartTagMask) - 1;
      }
      p.tag_lengths = (p.tag_lengths & kStartTagMask) | (static_cast<uint32_t>(p_name + 3) << 22);
      new_start = at + 3;
    } else if (p.first_child == 0 && p.length == p.StartTagLength() + p.EndTagLength()) {
      at = static_cast<size_t>(p.start) + p.StartTagLength();
      inserted = kCrLf + element;
      new_start = at + 2;
    } else {
      at = static_cast<size_t>(p.start) + p.length - p.EndTagLength();
      inserted = element;
      new_start = at;
    }
  }

  Splice(at, removed, inserted);
  const int64_t delta = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed);
  ShiftAfterEdit(parent, at, delta);

  const uint32_t n = NewEntry();
  ElementEntry& e = At(n);
  e.start = static_cast<int32_t>(new_start);
  e.length = static_cast<int32_t>(element_length);
  if (escaped.empty())
    e.tag_lengths = static_cast<uint32_t>(name_length + 3);
  else
    e.tag_lengths = static_cast<uint32_t>(name_length + 2) | (static_cast<uint32_t>(name_length + 3) << 22);
  e.flags_level = parent == 0 ? 0 : static_cast<uint32_t>(Entry(parent).Level() + 1) & 0xFFFF;
  e.flags_level |= NameKey(text_.data() + new_start + 1, NameLength(new_start + 1)) << kNameKeyShift;
  if (current_)
    LinkAfter(current_, n);
  else
    LinkLast(parent, n);
  current_ = n;
  return true;
}

bool XmlDocument::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (!current_) return false;
  const std::u16string attribute = ToU16(name);
  const std::u16string quoted = u"\"" + Escape(ToU16(value), true) + u"\"";
  AttributeSpot spot;
  size_t at = 0;
  size_t removed = 0;
  std::u16string inserted;
  if (FindAttribute(current_, Wanted(name), &spot)) {
    if (spot.has_value) {
      at = spot.value_begin;
      removed = spot.value_end - spot.value_begin;
      inserted = quoted;
    } else {
      at = spot.name_end;
      inserted = u"=" + quoted;
    }
  } else {
    at = spot.last_token_end;
    inserted = u" " + attribute + u"=" + quoted;
  }
  ElementEntry& e = At(current_);
  const int64_t delta = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed);
  const int64_t start_tag = e.StartTagLength() + delta;
  if (start_tag > static_cast<int64_t>(kStartTagMask)) return false;
  Splice(at, removed, inserted);
  e.tag_lengths = (e.tag_lengths & ~kStartTagMask) | static_cast<uint32_t>(start_tag);
  ShiftAfterEdit(current_, at, delta);
  return true;
}

// ---------------------------------------------------------------------------

std::u16string XmlDocument::Escape(const std::u16string& text, bool attribute) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 10 + 7);
  for (char16_t c : text) {
    switch (c) {
      case '<': out += u"&lt;"; break;
      case '&': out += u"&amp;"; break;
      case '>': out += u"&gt;"; break;
      case '\'':
        if (attribute) out += u"&apos;"; else out += c;
        break;
      case '"':
        if (attribute) out += u"&quot;"; else out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

std::u16string XmlDocument::Unescape(const char16_t* t, size_t n) {
  std::u16string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const size_t amp = FindUnit(t, i, n, u'&');
    out.append(t + i, amp - i);
    if (amp == n) break;
    uint32_t code = 0;
    const size_t used = ReadReference(t + amp, n - amp, &code);
    if (!used) {
      out += u'&';
      i = amp + 1;
    } else if (code > 0xFFFF) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      i = amp + used;
    } else {
      out += static_cast<char16_t>(code);
      i = amp + used;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

std::u16string XmlDocument::DecodeUtf8(const char* data, size_t size) {
  std::u16string out;
  out.reserve(size);  // never more units than bytes
  // Decoded a piece at a time on the stack and appended, so the result is
  // written once and never cleared first.
  constexpr size_t kPiece = 4096;
  char16_t piece[kPiece + 32];
  char16_t* o = piece;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    if (o - piece >= static_cast<ptrdiff_t>(kPiece)) {
      out.append(piece, static_cast<size_t>(o - piece));
      o = piece;
    }
#if defined(__SSE2__)
    // Runs of plain ASCII widen sixteen bytes at a time, while the piece
    // has room for sixteen more units.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size && o - piece <= static_cast<ptrdiff_t>(kPiece)) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const int stop = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
      if (stop) {
        const unsigned plain = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(stop)));
        i += plain;
        o += plain;
        break;
      }
      i += 16;
      o += 16;
    }
    if (i >= size) break;
#endif
    const unsigned char b = s[i];
    if (b == 0) break;
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    // Three bytes, as Chinese text is, read at once, and the characters of
    // a run of them one after another.
    if ((b & 0xF0) == 0xE0 && i + 2 < size && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      *o++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
      while (i + 2 < size && (s[i] & 0xF0) == 0xE0 && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
             o - piece < static_cast<ptrdiff_t>(kPiece)) {
        *o++ = static_cast<char16_t>(((s[i] & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
        i += 3;
      }
      continue;
    }
    int more;
    uint32_t value;
    if (!(b & 0x20)) {
      more = 1;
      value = b & 0x1F;
    } else if (!(b & 0x10)) {
      more = 2;
      value = b & 0x0F;
    } else if (!(b & 0x08)) {
      more = 3;
      value = b & 0x07;
    } else {
      *o++ = u'?';
      ++i;
      continue;
    }
    ++i;
    bool valid = true;
    for (int k = 0; k < more; ++k) {
      if (i >= size || !(s[i] & 0x80)) {
        valid = false;  // a cut sequence, or a plain byte that starts the next character
        break;
      }
      value = (value << 6) | (s[i] & 0x3F);
      ++i;
    }
    if (!valid || value > 0x10FFFF) {
      *o++ = u'?';
    } else if (value > 0xFFFF) {
      value -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (value >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(value);
    }
  }
  out.append(piece, static_cast<size_t>(o - piece));
  return out;
}

std::string XmlDocument::EncodeUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2 + 1);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // Only a high surrogate followed by a low one is a character; anything
      // else would swallow its neighbour.
      if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + (((c & 0x3FF) << 10) | (text[i + 1] & 0x3FF));
        ++i;
      } else {
        out += '?';
        continue;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool XmlDocument::ReadTextFile(const std::wstring& path, std::u16string& text, std::u16string* message) {
  FILE* file = std::fopen(WideToUtf8(path).c_str(), "rb");
  if (!file) {
    if (message) *message = ErrnoText(errno);
    return false;
  }
  struct stat info {};
  std::string bytes;
  int error = 0;
  if (fstat(fileno(file), &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (info.st_size > 0x7FFFFFFF) {
    error = EFBIG;  // offsets are 32-bit
  } else {
    bytes.resize(static_cast<size_t>(info.st_size));
    const size_t got = bytes.empty() ? 0 : std::fread(&bytes[0], 1, bytes.size(), file);
    if (std::ferror(file)) error = errno ? errno : EIO;
    bytes.resize(got);
  }
  std::fclose(file);
  if (error) {
    if (message) *message = ErrnoText(error);
    return false;
  }
  text = DecodeUtf8(bytes.data(), bytes.size());
  if (message)
    *message = U16(static_cast<int>(bytes.size())) + u" bytes to " + U16(static_cast<int>(text.size())) +
               u" wide chars";
  return true;
}

bool XmlDocument::WriteTextFile(const std::wstring& path, const std::u16string& text, std::u16string* message) {
  FILE* file = std::fopen(WideToUtf8(path).c_str(), "wb");
  if (!file) {
    if (message) *message = ErrnoText(errno);
    return false;
  }
  const std::string bytes = EncodeUtf8(text);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
  int error = ok ? 0 : (errno ? errno : EIO);
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (message) {
    if (ok)
      *message = U16(static_cast<int>(text.size())) + u" wide chars to " + U16(static_cast<int>(bytes.size())) +
                 u" bytes";
    else
      *message = ErrnoText(error);
  }
  return ok;
}

bool XmlDocument::Load(const std::wstring& path) { return ReadTextFile(path, text_, &message_) && Parse(); }

bool XmlDocument::Save(const std::wstring& path) { return WriteTextFile(path, text_, &message_); }
