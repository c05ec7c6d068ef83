// Values: the containers' copy rules and the process-message form that
// carries them between the browser and the web processes.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "cef/cef_values.h"
#include "platform/cef/src/common/variant.h"

namespace {

// Slot calls these for nested containers and they call Slot for each entry, so they must be
// declared before it.
std::string Describe(CefRefPtr<CefListValue> list);
std::string Describe(CefRefPtr<CefDictionaryValue> dict);

// Type and value of every slot, so a changed type shows as well as a
// changed value.
template <class C, class K>
std::string Slot(const C& c, const K& key) {
  switch (c->GetType(key)) {
    case VTYPE_NULL: return "null";
    case VTYPE_BOOL: return c->GetBool(key) ? "true" : "false";
    case VTYPE_INT: return "i" + std::to_string(c->GetInt(key));
    // std::to_string prints six decimals, so 0.5 shows as d0.500000 and a smaller difference would
    // not show.
    case VTYPE_DOUBLE: return "d" + std::to_string(c->GetDouble(key));
    case VTYPE_STRING: return "s'" + c->GetString(key).ToString() + "'";
    case VTYPE_BINARY: {
      std::string out = "b<";
      // Each byte is followed by a comma, which keeps 1, 2 apart from 12 and shows an empty binary
      // as "b<>".
      for (uint8_t byte : c->GetBinary(key)->bytes()) out += std::to_string(byte) + ",";
      return out + ">";
    }
    case VTYPE_DICTIONARY: return Describe(c->GetDictionary(key));
    case VTYPE_LIST: return Describe(c->GetList(key));
    default: return "invalid";
  }
}

std::string Describe(CefRefPtr<CefListValue> list) {
  std::string out = "[";
  for (size_t i = 0; i < list->GetSize(); ++i) out += (i ? " " : "") + Slot(list, i);
  return out + "]";
}

std::string Describe(CefRefPtr<CefDictionaryValue> dict) {
  CefDictionaryValue::KeyList keys;
  dict->GetKeys(keys);
  std::string out = "{";
  // The key stands before its value. Keys are printed in the order GetKeys gives them, which the
  // expected texts rely on being sorted.
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? " " : "") + keys[i].ToString() + ":" + Slot(dict, keys[i]);
  return out + "}";
}

CefRefPtr<CefListValue> RoundTrip(CefRefPtr<CefListValue> in, bool* ok) {
  // A new GVariant starts with a floating reference. Sinking it makes it ours, to be released once
  // the list has been read back.
  GVariant* v = g_variant_ref_sink(cef_internal::ListToVariant(in));
  CefRefPtr<CefListValue> out = CefListValue::Create();
  *ok = cef_internal::VariantToList(v, out);
  g_variant_unref(v);
  return out;
}

// Fills a list, sends it through the variant form and compares the descriptions, so a value that
// arrives with another type fails even if it looks alike.
TEST(ProcessMessageValues, RoundTripKeepsTypesAndValues) {
  struct Case {
    const char* name;
    std::function<void(CefRefPtr<CefListValue>)> fill;
    const char* expected;  // empty: same as the input
  } cases[] = {
      {"empty", [](CefRefPtr<CefListValue>) {}, "[]"},
      {"scalars",
       [](CefRefPtr<CefListValue> l) {
         l->SetNull(0);
         l->SetBool(1, true);
         l->SetBool(2, false);
         l->SetInt(3, INT_MIN);
         l->SetInt(4, INT_MAX);
         l->SetDouble(5, -2.5);
         l->SetString(6, "");
         l->SetString(7, "\xe6\x97\xa5 \"q\" \\");
       },
       ""},
      {"gap left by a later index is null",
       [](CefRefPtr<CefListValue> l) { l->SetInt(2, 7); }, "[null null i7]"},
      {"binary with zero and high bytes",
       [](CefRefPtr<CefListValue> l) {
         // Zero bytes at the start and the end would be lost if the data were handled as C text.
         const uint8_t bytes[] = {0, 1, 255, 0};
         l->SetBinary(0, CefBinaryValue::Create(bytes, sizeof(bytes)));
       },
       "[b<0,1,255,0,>]"},
      {"empty binary",
       [](CefRefPtr<CefListValue> l) { l->SetBinary(0, CefBinaryValue::Create(nullptr, 0)); }, "[b<>]"},
      {"nested both ways",
       [](CefRefPtr<CefListValue> l) {
         CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
         CefRefPtr<CefListValue> inner = CefListValue::Create();
         inner->SetString(0, "x");
         CefRefPtr<CefDictionaryValue> deep = CefDictionaryValue::Create();
         deep->SetDouble("z", 0.5);
         deep->SetList("empty", CefListValue::Create());
         inner->SetDictionary(1, deep);
         d->SetList("b", inner);
         d->SetInt("a", 1);
         d->SetDictionary("c", CefDictionaryValue::Create());
         l->SetDictionary(0, d);
         l->SetList(1, CefListValue::Create());
       },
       "[{a:i1 b:[s'x' {empty:[] z:d0.500000}] c:{}} []]"},
      {"text that is not UTF-8 arrives repaired, not lost",
       [](CefRefPtr<CefListValue> l) {
         // The literal is split because a hex escape takes every hex digit that follows, and "b"
         // is one. The bad byte is expected back as U+FFFD, the three bytes ef bf bd.
         l->SetString(0, std::string("a\xff" "b"));
         l->SetInt(1, 2);
       },
       "[s'a\xef\xbf\xbd" "b' i2]"},
  };
  for (const auto& c : cases) {
    CefRefPtr<CefListValue> in = CefListValue::Create();
    c.fill(in);
    bool ok = false;
    CefRefPtr<CefListValue> out = RoundTrip(in, &ok);
    EXPECT_TRUE(ok) << c.name;
    // An empty expected text cannot be mistaken for a real result, since even an empty list is
    // described as "[]".
    EXPECT_EQ(Describe(out), *c.expected ? std::string(c.expected) : Describe(in)) << c.name;
  }
}

// Builds 64 lists, each holding its depth and the next list, around an empty one. With two levels
// the text would be "[i0 [i1 []]]".
TEST(ProcessMessageValues, DeepNestingSurvives) {
  CefRefPtr<CefListValue> root = CefListValue::Create();
  CefRefPtr<CefListValue> cur = root;
  std::string expected;
  for (int depth = 0; depth < 64; ++depth) {
    CefRefPtr<CefListValue> next = CefListValue::Create();
    cur->SetInt(0, depth);
    cur->SetList(1, next);
    // SetList stores a copy, so writing to next would not reach the tree. The walk goes on with
    // the list that GetList returns.
    cur = cur->GetList(1);  // the stored copy
    expected += "[i" + std::to_string(depth) + " ";
  }
  expected += "[]" + std::string(64, ']');
  bool ok = false;
  EXPECT_EQ(Describe(RoundTrip(root, &ok)), expected);
  EXPECT_TRUE(ok);
}

// A well-formed item is a variant holding a type byte and a payload variant. Each row breaks one
// part of that shape, and the whole list must be refused, not read in part as success.
TEST(ProcessMessageValues, ForeignShapesAreRefused) {
  struct Case {
    const char* name;
    GVariant* variant;
  } cases[] = {
      {"not a list", g_variant_new_string("x")},
      {"a list of texts", g_variant_new_parsed("['a', 'b']")},
      {"item without a type tag", g_variant_new_parsed("[<'a'>]")},
      {"tag says int, payload is text", g_variant_new_parsed("[<(byte 3, <'a'>)>]")},
      {"tag says list, payload is a dictionary", g_variant_new_parsed("[<(byte 8, <@a{sv} {}>)>]")},
      {"unknown tag", g_variant_new_parsed("[<(byte 99, <0>)>]")},
  };
  for (const auto& c : cases) {
    // The rows hold floating references; each is sunk here and released at the end of its turn.
    GVariant* v = g_variant_ref_sink(c.variant);
    CefRefPtr<CefListValue> out = CefListValue::Create();
    EXPECT_FALSE(cef_internal::VariantToList(v, out)) << c.name;
    g_variant_unref(v);
  }
  EXPECT_FALSE(cef_internal::VariantToList(nullptr, CefListValue::Create()));
}

TEST(Containers, SettingCopiesAndCopyIsDeep) {
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 1);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetList("l", inner);
  inner->SetInt(0, 2);  // after the set: the stored copy keeps 1
  EXPECT_EQ(Describe(dict), "{l:[i1]}");

  CefRefPtr<CefListValue> outer = CefListValue::Create();
  outer->SetDictionary(0, dict);
  CefRefPtr<CefListValue> copy = outer->Copy();
  // Changes the dictionary stored in outer after the copy was made. The copy must not show
  // "added", which a copy sharing its children would.
  outer->GetDictionary(0)->SetBool("added", true);
  EXPECT_EQ(Describe(copy), "[{l:[i1]}]");

  // Keys come sorted; replacing a slot changes its type.
  CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
  d->SetInt("b", 1);
  d->SetString("a", "x");
  // Setting a key again replaces value and type in place, so "b" turns from an int into null and
  // no second entry appears.
  d->SetNull("b");
  EXPECT_EQ(Describe(d), "{a:s'x' b:null}");
  EXPECT_EQ(d->GetType("missing"), VTYPE_INVALID);
  EXPECT_TRUE(d->Remove("a"));
  EXPECT_FALSE(d->Remove("a"));
  EXPECT_EQ(d->GetSize(), 1u);

  // Empty children are dropped only when asked.
  CefRefPtr<CefDictionaryValue> with_empty = CefDictionaryValue::Create();
  with_empty->SetDictionary("e", CefDictionaryValue::Create());
  with_empty->SetList("l", CefListValue::Create());
  with_empty->SetInt("i", 0);
  EXPECT_EQ(Describe(with_empty->Copy(false)), "{e:{} i:i0 l:[]}");
  // Only empty containers go: the int 0 stays, although its value is zero.
  EXPECT_EQ(Describe(with_empty->Copy(true)), "{i:i0}");

  // No container is ever set, and a list set into itself holds its old self.
  CefRefPtr<CefListValue> self = CefListValue::Create();
  EXPECT_FALSE(self->SetList(0, nullptr));
  EXPECT_FALSE(self->SetDictionary(0, nullptr));
  EXPECT_FALSE(self->SetBinary(0, nullptr));
  EXPECT_EQ(self->GetSize(), 0u);
  self->SetInt(0, 1);
  // The copy is taken before slot 1 exists, so it holds just i1 and no cycle arises that would
  // make Describe run forever.
  EXPECT_TRUE(self->SetList(1, self));
  EXPECT_EQ(Describe(self), "[i1 [i1]]");
}

TEST(Containers, BinaryReadsInPieces) {
  const char text[] = "abcdef";
  CefRefPtr<CefBinaryValue> b = CefBinaryValue::Create(text, 6);
  char buf[4] = {};
  EXPECT_EQ(b->GetData(buf, 4, 0), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // The arguments are buffer, size and offset. From offset 4 only "ef" is left, so 2 is returned
  // though 4 were asked for. An offset at the end or beyond it gives 0.
  EXPECT_EQ(b->GetData(buf, 4, 4), 2u);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(b->GetData(buf, 4, 6), 0u);
  EXPECT_EQ(b->GetData(buf, 4, 100), 0u);
  EXPECT_EQ(b->Copy()->bytes(), b->bytes());
}

}  // namespace
