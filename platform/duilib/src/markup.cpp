/*
 * Turns UTF-8 layout text into a tree of XmlNode by recursive descent over one byte cursor.
 * ParseXml runs Document, which skips the prolog, reads the single root through Element, and then
 * accepts only comments, declarations and white space. Element calls itself for children and
 * widens names and values as it stores them. A failure keeps its message in error_ and travels up
 * as null pointers until Document adds the cursor position.
 */
#include "markup.h"

#include "duilib/UIDefine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace DuiLib {

namespace {

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  std::unique_ptr<XmlNode> Document(std::string* error) {
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    std::unique_ptr<XmlNode> root;
    for (;;) {
      SkipMisc();
      if (pos_ >= s_.size()) break;
      // The loop comes round again after the root, so a trailing comment passes while a second
      // element or stray text fails here.
      if (root) return Fail(error, "text after the root element");
      root = Element();
      if (!root) return Fail(error, error_.c_str());
    }
    if (!root) return Fail(error, "no root element");
    return root;
  }

 private:
  std::unique_ptr<XmlNode> Fail(std::string* error, const char* what) {
    if (error) *error = std::string(what) + " near byte " + std::to_string(pos_);
    return nullptr;
  }
  // compare clamps at the end of the text, so a tail shorter than the token is simply unequal. It
  // throws if pos_ is beyond the size, so each cursor move must stop at the size at most.
  bool At(const char* t) const { return s_.compare(pos_, std::strlen(t), t) == 0; }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  // Declarations, comments, processing instructions and white space.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (At("<?")) {
        size_t e = s_.find("?>", pos_);
        // An unclosed declaration swallows the rest of the text; before the root, that ends as "no
        // root element".
        pos_ = e == std::string::npos ? s_.size() : e + 2;
      } else if (At("<!--")) {
        // Tested before the plain "<!" case, which also matches a comment but would stop at the
        // first '>' inside it.
        size_t e = s_.find("-->", pos_);
        pos_ = e == std::string::npos ? s_.size() : e + 3;
      } else if (At("<!")) {
        size_t e = s_.find('>', pos_);
        pos_ = e == std::string::npos ? s_.size() : e + 1;
      } else {
        return;
      }
    }
  }
  static bool NameChar(char c) {
    // The cast keeps isalnum away from negative values, for which it is undefined. Bytes from 0x80
    // up are accepted so that multi-byte UTF-8 names stay whole.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  std::string Name() {
    size_t b = pos_;
    while (pos_ < s_.size() && NameChar(s_[pos_])) ++pos_;
    return s_.substr(b, pos_ - b);
  }
  bool Unescape(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] != '&') {
        *out += in[i];
        continue;
      }
      size_t e = in.find(';', i);
      if (e == std::string::npos) return false;
      std::string ent = in.substr(i + 1, e - i - 1);
      if (ent == "amp") *out += '&';
      else if (ent == "lt") *out += '<';
      else if (ent == "gt") *out += '>';
      else if (ent == "quot") *out += '"';
      else if (ent == "apos") *out += '\'';
      else if (!ent.empty() && ent[0] == '#') {
        char* end = nullptr;
        // For "&#65;" the digits start at offset 1 and give 65, 'A'; for "&#x41;" they start at
        // offset 2 and are read as hex.
        unsigned long cp = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X') ? std::strtoul(ent.c_str() + 2, &end, 16)
                                                                             : std::strtoul(ent.c_str() + 1, &end, 10);
        // A character left after the digits, as in "#65z", fails on *end; a bare "#" or "#x" reads
        // as 0 and fails too.
        if (!end || *end || cp == 0 || cp > 0x10FFFF) return false;
        *out += WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
      } else {
        return false;
      }
      // Lands on the ';', and the loop's own step moves past it.
      i = e;
    }
    return true;
  }
  // Expects the cursor on '<' and leaves it just after the element's end. Each nesting level is
  // one more recursive call.
  std::unique_ptr<XmlNode> Element() {
    if (!At("<")) return Error("expected an element");
    ++pos_;
    auto node = std::make_unique<XmlNode>();
    std::string name = Name();
    if (name.empty()) return Error("element without a name");
    node->name = Utf8ToWide(name);
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) return Error("unterminated element");
      if (At("/>")) {
        pos_ += 2;
        return node;
      }
      if (At(">")) {
        ++pos_;
        break;
      }
      std::string key = Name();
      if (key.empty()) return Error("bad attribute");
      SkipSpace();
      if (!At("=")) return Error("attribute without a value");
      ++pos_;
      SkipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return Error("unquoted attribute value");
      char q = s_[pos_++];
      // Only the opening quote character ends the value, so it may hold the other quote, '<' or
      // '>'.
      size_t e = s_.find(q, pos_);
      if (e == std::string::npos) return Error("unterminated attribute value");
      std::string raw = s_.substr(pos_, e - pos_), value;
      if (!Unescape(raw, &value)) return Error("bad entity");
      pos_ = e + 1;
      // A repeated key is stored again; Attr then returns the first one.
      node->attributes.emplace_back(Utf8ToWide(key), Utf8ToWide(value));
    }
    // Content: children; text between them is not used by layouts.
    for (;;) {
      size_t lt = s_.find('<', pos_);
      if (lt == std::string::npos) return Error("unterminated element");
      pos_ = lt;
      // Comments and CDATA go before the child case, where "<!" would fail as an element without a
      // name.
      if (At("<!--")) {
        size_t e = s_.find("-->", pos_);
        if (e == std::string::npos) return Error("unterminated comment");
        pos_ = e + 3;
        continue;
      }
      if (At("<![CDATA[")) {
        size_t e = s_.find("]]>", pos_);
        if (e == std::string::npos) return Error("unterminated CDATA");
        pos_ = e + 3;
        continue;
      }
      if (At("</")) {
        pos_ += 2;
        std::string end = Name();
        SkipSpace();
        if (Utf8ToWide(end) != node->name || !At(">")) return Error("mismatched end tag");
        ++pos_;
        return node;
      }
      auto child = Element();
      // The inner call has already recorded the message.
      if (!child) return nullptr;
      node->children.push_back(std::move(child));
    }
  }
  std::unique_ptr<XmlNode> Error(const char* what) {
    if (error_.empty()) error_ = what;
    return nullptr;
  }

  // A reference, so the text must outlive the parser, as it does within ParseXml.
  const std::string& s_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error) {
  Parser p(text);
  return p.Document(error);
}

}  // namespace DuiLib
