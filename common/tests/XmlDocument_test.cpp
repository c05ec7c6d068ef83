/*
 * Drives XmlDocument through its whole cycle: text is assigned or loaded, parsed into an index of
 * linked entries, walked, edited and written back. A typical test sets Text(), calls Parse(), then
 * moves with FindElement() and EnterElement() before it reads attributes or text at the current
 * element. The document holds the state these calls share: the text, the index, the position and a
 * message that a parse extends. Edits change text and index together, so the edit tests parse the
 * resulting text afresh and compare the two trees. The codec and file tests cover the way between
 * UTF-8 bytes and the UTF-16 text that entry offsets count in.
 */
#include "common/XmlDocument.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/string_util.h"
#include "testing/temp_data_root.h"

namespace {

// The size is passed along, but decoding still ends at a zero byte, so a test string with an
// embedded zero comes out shortened.
std::u16string U(const std::string& utf8) { return XmlDocument::DecodeUtf8(utf8.data(), utf8.size()); }
std::string Utf8(const std::u16string& text) { return XmlDocument::EncodeUtf8(text); }

struct Parsed {
  bool ok;
  std::string message;
};

// Parses a text in a fresh document and returns the result with that parse's own report. The
// message has to be cleared first: a new document already says "Empty document", and Parse()
// appends to what it finds, so the expected messages would otherwise all carry that prefix.
Parsed ParseText(const std::string& text) {
  XmlDocument doc;
  doc.Text() = U(text);
  doc.Message().clear();
  const bool ok = doc.Parse();
  return {ok, doc.MessageUtf8()};
}

// Binary mode keeps CR LF pairs as they are on disk, which the byte comparisons rely on. A file
// that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The stream is flushed and closed when the function returns, so a
// Load() right after it sees all the bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The index an edited document keeps must be the one a fresh parse of its
// text builds: same tree, offsets, tag lengths and levels.
void ExpectSameTree(const XmlDocument& edited, uint32_t a, const XmlDocument& fresh, uint32_t b) {
  // Compares one pair of entries, then walks both child lists in step and recurses into each pair.
  // Entry numbers are followed but not compared between the documents, so an edited document may
  // number its elements differently from a fresh parse.
  const auto& x = edited.Entry(a);
  const auto& y = fresh.Entry(b);
  // The traces nest with the recursion, so a failure prints the start offsets of the enclosing
  // elements as well, which gives the path down to the wrong entry.
  SCOPED_TRACE("element at " + std::to_string(y.start));
  EXPECT_EQ(x.start, y.start);
  EXPECT_EQ(x.length, y.length);
  EXPECT_EQ(x.StartTagLength(), y.StartTagLength());
  EXPECT_EQ(x.EndTagLength(), y.EndTagLength());
  EXPECT_EQ(x.Level(), y.Level());
  // Entry 0 is the document itself and cannot be a child or a sibling, so 0 serves as the end mark
  // in these links.
  uint32_t ca = x.first_child, cb = y.first_child;
  while (ca && cb) {
    EXPECT_EQ(edited.Entry(ca).parent, a);
    ExpectSameTree(edited, ca, fresh, cb);
    // Only the back links of later siblings can be checked here; the first child's has another
    // meaning and is checked after the loop.
    const uint32_t next = edited.Entry(ca).next_sibling;
    if (next) {
      EXPECT_EQ(edited.Entry(next).prev_sibling, ca);
    }
    ca = next;
    cb = fresh.Entry(cb).next_sibling;
  }
  // The loop ends as soon as one list runs out. Both must be at 0 by then, or one tree has more
  // children at this level.
  EXPECT_EQ(ca == 0, cb == 0) << "child counts differ";
  if (x.first_child) {
    // The first child's back link names the last child.
    uint32_t last = x.first_child;
    while (edited.Entry(last).next_sibling) last = edited.Entry(last).next_sibling;
    EXPECT_EQ(edited.Entry(x.first_child).prev_sibling, last);
  }
}

void ExpectIndexMatchesReparse(const XmlDocument& edited) {
  XmlDocument fresh;
  fresh.Text() = edited.Text();
  // The result is ignored on purpose of the comparison: an edit may leave two root elements, as
  // "<r/><s/>" does, and such a text still has an index to compare.
  fresh.Parse();
  // Entry 0 spans the whole text, so each edit has to adjust its length too.
  EXPECT_EQ(edited.Entry(0).length, static_cast<int32_t>(edited.Text().size()));
  ExpectSameTree(edited, 0, fresh, 0);
}

TEST(XmlDocumentParse, ResultsAndMessages) {
  // Offsets in the messages count from 0 and mostly name the '<' of a tag. The mismatch report
  // differs for the end tag: in "<a><b></a>" the end tag begins at 6 and is reported at 7, its
  // slash, while start tag 'b' is reported at 3, its '<'. An end tag without any start tag is
  // reported at its '<' again, as 10 in "<a><b></b></c></a>".
  const struct {
    std::string text;
    bool ok;
    std::string message;
  } cases[] = {
      {"", false, "Empty document"},
      {"<a/>", true, ""},
      {"<a></a>", true, ""},
      {"   \r\n", false, "No root element"},
      {"<a/><b/>", false, "Root element has sibling"},
      {"<a></a><b></b>", false, "Root element has sibling"},
      {"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ELEMENT a ANY><!-- x> --><?p >?>]>\r\n<!-- c --><a/><!-- d -->"
       "<?e?>tail",
       true, ""},
      {"<a><b></a>", false, "End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
      {"<a></b>", false, "No start tag for end tag 'b' at offset 3"},
      {"<a><b></b></c></a>", false, "No start tag for end tag 'c' at offset 10"},
      {"<a x='>' y=\"/>\"/>", true, ""},
      {"<a x=1/>", false, "Element 'a' at offset 0 not ended"},
      {"<a><1/></a>", false, "Incorrect tag name character at offset 3"},
      {"<a><!x></a>", false, "Incorrect ! tag at offset 3"},
      {"<a><!-x></a>", false, "Incorrect comment tag at offset 3"},
      {"<a><![x]></a>", false, "Incorrect tag at offset 3"},
      {"<!DOCTYPE a [<!DOCTYPE b>]><a/>", false, "Incorrect ! tag at offset 13"},
      {"<a><!-- x", false, "Comment at offset 3 unterminated"},
      {"<a><b", false, "Element tag at offset 3 unterminated"},
      {"<a><b x=\"1>", false, "Element tag at offset 3 unterminated"},
      {"<a></a", false, "Element end tag at offset 3 unterminated"},
      {"<a><?pi", false, "Processing instruction at offset 3 unterminated"},
      {"<a><![CDATA[x", false, "CDATA Section at offset 3 unterminated"},
      {"<a/><!DOCTYPE x", false, "Doctype at offset 4 unterminated"},
      {"<a/><!ENTITY x 'a>b", false, "Doctype at offset 4 unterminated"},
      {"<a><1", false, "tag at offset 3 unterminated"},
      {"<a>x < y</a>", false, "Incorrect tag name character at offset 5"},
      // Only the first error is kept.
      {"<a><1/><2/></a>", false, "Incorrect tag name character at offset 3"},
      {"<\xE4\xB8\x8A><b/></\xE4\xB8\x8A>", true, ""},
  };
  // Some rows turn on how a tag's end is found. In "<a x=1/>" the slash follows an unquoted value
  // and does not close the element, so 'a' counts as not ended. A '>' inside quotes ends neither a
  // start tag nor a declaration, which is why "<!ENTITY x 'a>b" is unterminated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = ParseText(c.text);
    EXPECT_EQ(parsed.ok, c.ok);
    EXPECT_EQ(parsed.message, c.message);
  }
}

// Parse() joins its report to the existing message with ", " and adds nothing when it succeeds.
// This lets a load show its byte counts and the parse error in one line, and it means a caller who
// wants the parse report alone must clear the message first.
TEST(XmlDocumentParse, MessageFollowsTheEarlierReport) {
  XmlDocument doc;  // an empty document reports itself at once
  EXPECT_EQ(doc.MessageUtf8(), "Empty document");
  doc.Text() = u"<a/><b/>";
  doc.Message() = u"12 bytes to 12 wide chars";
  EXPECT_FALSE(doc.Parse());
  EXPECT_EQ(doc.MessageUtf8(), "12 bytes to 12 wide chars, Root element has sibling");
  doc.Text() = u"<a/>";
  doc.Message() = u"4 bytes to 4 wide chars";
  EXPECT_TRUE(doc.Parse());
  EXPECT_EQ(doc.MessageUtf8(), "4 bytes to 4 wide chars");
}

TEST(XmlDocumentParse, IndexRecordsOffsetsLevelsAndLinks) {
  XmlDocument doc;
  doc.Text() = u"<r>\r\n <a x='1'><b/></a>\r\n <c>t</c>\r\n</r>";
  ASSERT_TRUE(doc.Parse());
  // The document takes entry 0 and the elements follow in the order of their start tags: r is 1, a
  // is 2, b is 3 and c is 4. The links below are checked against these numbers.
  ASSERT_EQ(doc.EntriesInUse(), 5u);
  const auto& d = doc.Entry(0);
  EXPECT_EQ(d.start, 0);
  EXPECT_EQ(d.length, static_cast<int32_t>(doc.Text().size()));
  EXPECT_EQ(d.first_child, 1u);
  const auto& r = doc.Entry(1);
  EXPECT_EQ(r.length, static_cast<int32_t>(doc.Text().size()));
  EXPECT_EQ(r.StartTagLength(), 3);
  EXPECT_EQ(r.EndTagLength(), 4);
  EXPECT_EQ(r.Level(), 0);
  EXPECT_EQ(r.first_child, 2u);
  const auto& a = doc.Entry(2);
  // "<r>" takes 0 to 2, the line break 3 and 4, the space 5, so a starts at 6. Its start tag has 9
  // units, which puts b at 15.
  EXPECT_EQ(a.start, 6);
  EXPECT_EQ(a.StartTagLength(), 9);
  // An element's length runs from its '<' to the end of its end tag: 9 for the start tag, 4 for
  // "<b/>" and 4 for "</a>".
  EXPECT_EQ(a.length, 9 + 4 + 4);
  EXPECT_EQ(a.Level(), 1);
  EXPECT_EQ(a.next_sibling, 4u);
  EXPECT_EQ(a.prev_sibling, 4u);  // the first child points at the last
  const auto& b = doc.Entry(3);
  EXPECT_EQ(b.start, 15);
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(b.EndTagLength(), 0);
  EXPECT_EQ(b.Level(), 2);
  EXPECT_EQ(b.parent, 2u);
  EXPECT_EQ(b.prev_sibling, 3u);  // an only child is its own last
  const auto& c = doc.Entry(4);
  EXPECT_EQ(c.parent, 1u);
  // The sibling list is circular only backwards: the last child has 0 as its next link, although
  // the first child's back link leads to it.
  EXPECT_EQ(c.next_sibling, 0u);
  EXPECT_EQ(c.prev_sibling, 2u);
  EXPECT_FALSE(d.flags_level & XmlDocument::kIllFormed);
}

// "</r>" arrives while c and a are still open. Both are ended at their start tags and what they
// held moves up, so r ends up with a, b, c and d side by side instead of a holding b and c, and c
// holding d.
TEST(XmlDocumentParse, UnendedElementsGiveTheirChildrenToTheirParent) {
  XmlDocument doc;
  doc.Text() = u"<r><a><b/><c><d/></r>";
  doc.Message().clear();
  EXPECT_FALSE(doc.Parse());
  EXPECT_EQ(doc.MessageUtf8(), "End tag 'r' at offset 18 does not match start tag 'c' at offset 10");
  EXPECT_TRUE(doc.Entry(0).flags_level & XmlDocument::kIllFormed);
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.EnterElement());
  for (const wchar_t* name : {L"a", L"b", L"c", L"d"}) {
    SCOPED_TRACE(WideToUtf8(name));
    ASSERT_TRUE(doc.FindElement(name));  // forward only: siblings in this order
    const auto& e = doc.Entry(doc.CurrentElement());
    EXPECT_EQ(e.Level(), 1);
    EXPECT_EQ(e.parent, 1u);
    EXPECT_EQ(e.first_child, 0u);
  }
  // The empty name matches any element, so this miss shows that nothing follows d.
  EXPECT_FALSE(doc.FindElement(L""));
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement(L"a"));
  const auto& a = doc.Entry(doc.CurrentElement());
  EXPECT_TRUE(a.flags_level & XmlDocument::kEndTagMissing);
  // The length shrinks to the start tag along with the loss of the children; a longer one would
  // make the element overlap its new siblings.
  EXPECT_EQ(a.length, a.StartTagLength());

  // At the end of the text everything still open is ended the same way.
  doc.Text() = u"<a><b><c/>";
  EXPECT_FALSE(doc.Parse());
  // The message was not cleared, so the first parse's report still stands in front. The part after
  // the last ", " is what this parse added. It is the sibling error because a, b and c all end up
  // at the top level.
  EXPECT_EQ(doc.MessageUtf8().substr(doc.MessageUtf8().rfind(", ") + 2), "Root element has sibling");
  int top = 0;
  for (uint32_t n = doc.Entry(0).first_child; n; n = doc.Entry(n).next_sibling) {
    EXPECT_EQ(doc.Entry(n).Level(), 0);
    ++top;
  }
  // Three top-level entries: a and b, both cut back to their start tags, and c, which was complete
  // but moved up.
  EXPECT_EQ(top, 3);
}

TEST(XmlDocumentParse, IndexGrowsPastOnePage) {
  std::string text = "<root>";
  const int count = 70000;
  for (int i = 0; i < count; ++i) text += "<i n=\"" + std::to_string(i) + "\"/>";
  text += "</root>";
  XmlDocument doc;
  doc.Text() = U(text);
  ASSERT_TRUE(doc.Parse());
  // The two extra entries are the document and root.
  EXPECT_EQ(doc.EntriesInUse(), static_cast<uint32_t>(count + 2));
  EXPECT_GE(doc.Capacity(), doc.EntriesInUse());
  ASSERT_TRUE(doc.FindElement(L"root"));
  ASSERT_TRUE(doc.EnterElement());
  int seen = 0;
  while (doc.FindElement(L"i")) {
    // Reading the attribute ties the walk to the text: the value must equal the element's ordinal,
    // so a skipped or repeated sibling shows up here even if the total happened to match.
    if (seen == 0 || seen == 65535 || seen == count - 1) {
      EXPECT_EQ(doc.GetAttribute(L"n"), std::to_wstring(seen));
    }
    ++seen;
  }
  EXPECT_EQ(seen, count);
  // Growing past the page again by adding keeps everything reachable.
  doc.ResetPosition();
  // ResetPosition() goes back before the first child but stays inside the entered root. With no
  // current element the first j is put after the last child, and each later one follows the j
  // added before it.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(doc.AddElement(L"j"));
  EXPECT_EQ(doc.EntriesInUse(), static_cast<uint32_t>(count + 102));
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement(L"j"));
  // Level 1 confirms that the new elements became children of root and not of the document.
  EXPECT_EQ(doc.Entry(doc.CurrentElement()).Level(), 1);
}

// A search passes over siblings that lie next to each other in the index,
// siblings with children between them, and the index's page ends.
TEST(XmlDocumentNavigation, SearchPassesOverSiblingsOfEveryLayout) {
  std::string text = "<root>";
  int parents = 0;
  for (int i = 0; i < 70000; ++i) {
    // Picks i = 500, 1500 and so on up to 69500, which makes 70 parents among the plain siblings.
    if (i % 1000 == 500) {
      // A p brings three descendants, so its next sibling lies four entries further on, while an
      // "<i/>" is followed by its sibling in the very next entry. The number in n lets the second
      // walk check the order.
      text += "<p n=\"" + std::to_string(parents++) + "\"><c/><c><d/></c></p>";
    } else {
      text += "<i/>";
    }
  }
  text += "<last n=\"x\"/></root>";
  XmlDocument doc;
  doc.Text() = U(text);
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"root"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement(L"last"));
  EXPECT_EQ(doc.GetAttribute(L"n"), L"x");
  // The search starts after the current element, so the one just found is not found again.
  EXPECT_FALSE(doc.FindElement(L"last"));
  doc.ResetPosition();
  int seen = 0;
  while (doc.FindElement(L"p")) {
    EXPECT_EQ(doc.GetAttribute(L"n"), std::to_wstring(seen));
    ++seen;
  }
  EXPECT_EQ(seen, parents);
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement(L"p"));
  ASSERT_TRUE(doc.FindElement(L"p"));
  ASSERT_TRUE(doc.FindElement(L"last"));
  // The position is on the last child. The many i elements all lie before it, and a search does
  // not wrap around.
  EXPECT_FALSE(doc.FindElement(L"i"));
  doc.ResetPosition();
  // The c elements are grandchildren of root, and a search covers the children of the entered
  // element only.
  EXPECT_FALSE(doc.FindElement(L"c"));
}

TEST(XmlDocumentNavigation, FindEnterAndReset) {
  XmlDocument doc;
  doc.Text() = u"<root><PD a='1'/><item v='x'/><QA/><PD a='2'><in/></PD></root>";
  ASSERT_TRUE(doc.Parse());
  EXPECT_FALSE(doc.EnterElement());      // nothing current yet
  EXPECT_FALSE(doc.FindElement(L"PD"));  // the search never descends
  ASSERT_TRUE(doc.FindElement(L"root"));
  ASSERT_TRUE(doc.EnterElement());
  EXPECT_FALSE(doc.FindElement(L"pd"));  // names are case-sensitive
  ASSERT_TRUE(doc.FindElement(L"PD"));
  EXPECT_EQ(doc.GetAttribute(L"a"), L"1");
  ASSERT_TRUE(doc.FindElement(L"QA"));
  ASSERT_TRUE(doc.FindElement(L"PD"));
  EXPECT_EQ(doc.GetAttribute(L"a"), L"2");
  const uint32_t second = doc.CurrentElement();
  EXPECT_FALSE(doc.FindElement(L"PD"));
  EXPECT_EQ(doc.CurrentElement(), second);  // a miss keeps the position
  EXPECT_FALSE(doc.FindElement(L"item"));  // it lies before: no going back
  doc.ResetPosition();
  ASSERT_TRUE(doc.FindElement(L"item[2]"));  // suffixes are ignored
  EXPECT_EQ(doc.GetAttribute(L"v"), L"x");
  doc.ResetPosition();
  // The name is cut at the space, so the rest is no condition: the element is found although its v
  // is 'x' and not 'y'.
  ASSERT_TRUE(doc.FindElement(L"item v='y'"));
  ASSERT_TRUE(doc.FindElement(L""));  // any name
  EXPECT_EQ(doc.Text().substr(doc.Entry(doc.CurrentElement()).start, 4), u"<QA/");
  EXPECT_FALSE(doc.FindElement(L"ite"));
  ASSERT_TRUE(doc.FindElement(L"PD"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement(L"in"));
  // An absent attribute reads as an empty string, and the enclosing PD's own a='2' is not
  // inherited.
  EXPECT_EQ(doc.GetAttribute(L"a"), L"");
}

TEST(XmlDocumentNavigation, AttributesAndText) {
  XmlDocument doc;
  doc.Text() = U(
      "<r a=\"1\" b = 'two' c=unq d e=\"&lt;&amp;&gt;&apos;&quot;\" ab=\"x\" f=\"\xE4\xB8\x8A\xF0\x9F\x98\x80\">"
      "<t1>x &amp; y</t1><t2/><t3></t3><t4><k/></t4>"
      "<t5>1<!--c-->2<![CDATA[<&amp;>]]> <?p?>3</t5><t6>  </t6><t7>&#x1F600;</t7>"
      "</r>");
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"r"));
  // An attribute without a value, like d, reads as its own name, which sets it apart from the
  // absent g that reads as empty. The rows for a and ab check that a name is matched as a whole.
  const struct {
    const wchar_t* name;
    std::wstring value;
  } attributes[] = {
      {L"a", L"1"}, {L"b", L"two"}, {L"c", L"unq"}, {L"d", L"d"}, {L"e", L"<&>'\""},
      {L"ab", L"x"}, {L"f", L"上😀"}, {L"g", L""}, {L"a[0]", L"1"},
  };
  for (const auto& c : attributes) {
    SCOPED_TRACE(WideToUtf8(c.name));
    EXPECT_EQ(doc.GetAttribute(c.name), c.value);
  }
  EXPECT_EQ(doc.GetText(), L"");  // it has children
  ASSERT_TRUE(doc.EnterElement());
  // Text is joined from its pieces: t5 skips the comment and the processing instruction and takes
  // the CDATA content without decoding its "&amp;". The lone blank between the CDATA section and
  // the instruction is dropped, yet t6, which holds nothing but blanks, keeps them.
  const struct {
    const wchar_t* name;
    std::wstring text;
  } texts[] = {
      {L"t1", L"x & y"}, {L"t2", L""}, {L"t3", L""}, {L"t4", L""},
      {L"t5", L"12<&amp;>3"}, {L"t6", L"  "}, {L"t7", L"😀"},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(WideToUtf8(c.name));
    // The search runs forward only, so the rows have to stay in document order.
    ASSERT_TRUE(doc.FindElement(c.name));
    EXPECT_EQ(doc.GetText(), c.text);
  }
  // A fresh document has no current element; both reads give an empty string instead of failing.
  XmlDocument empty;
  EXPECT_EQ(empty.GetText(), L"");
  EXPECT_EQ(empty.GetAttribute(L"a"), L"");
}

// The parse reads the usual start tags' attributes with the tags and
// leaves any other shape to the scan on first use; both readings must give
// the same values, so each tag is read once as parsed and once after the
// text was handed out (which drops the parse's reading).
TEST(XmlDocumentNavigation, ParsedAndScannedAttributesAgree) {
  const char* tags[] = {
      "<e a=\"1\" b='2' c=\"x>y\"/>",   "<e a=\"1\"b=\"2\"/>",       "<e a = \"1\" b\t=\t'2'/>",
      "<e a=1 b c=\"3\"/>",              "<e\r\n a=\"1\"\r\n/>",       "<e a=\"\" b=\"&amp;\"></e>",
      "<e=x a=\"1\"/>",                  "<e a=\"1\" ?b=\"2\"/>",       "<e a=\"1\" =\"2\" b=\"3\"/>",
      "<e \"a\"=\"1\" b=\"2\"/>",      "<e a='\"' b=\"'\"/>",        "<e a=\"1\" / b=\"2\">",
      "<\xE4\xB8\x8A a=\"\xF0\x9F\x98\x80\" b=\"2\"/>",
  };
  // The empty name asks for whichever attribute comes first, and "a[1]" is looked up as "a".
  const wchar_t* names[] = {L"a", L"b", L"c", L"", L"\"a\"", L"x", L"a[1]"};
  for (const char* tag : tags) {
    SCOPED_TRACE(tag);
    XmlDocument doc;
    doc.Text() = U(std::string("<r>") + tag + "</r>");
    // The result is not checked, because some shapes do not parse: the slash in the middle of "<e
    // a=\"1\" / b=\"2\">" leaves e without an end. The element is still indexed under r and can be
    // found.
    doc.Parse();
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(L""));
    std::vector<std::wstring> parsed;
    for (const wchar_t* name : names) parsed.push_back(doc.GetAttribute(name));
    // The call alone does it, with the returned reference unused. The text has not changed, so the
    // index and the position still fit and the same element is read again.
    doc.Text();
    for (size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(doc.GetAttribute(names[i]), parsed[i]) << WideToUtf8(names[i]);
  }
  XmlDocument doc;
  // Reads attributes out of their order in the tag, and then those of a second element, so an
  // answer kept from an earlier read must not be given for another name or tag.
  doc.Text() = U("<r><e a=\"1\" b='2' c=\"x>y\"/><\xE4\xB8\x8A\xF0\x9F\x98\x80 v=\"w\"/></r>");
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement(L"e"));
  EXPECT_EQ(doc.GetAttribute(L"c"), L"x>y");
  EXPECT_EQ(doc.GetAttribute(L"b"), L"2");
  ASSERT_TRUE(doc.FindElement(L"上😀"));
  EXPECT_EQ(doc.GetAttribute(L"v"), L"w");
}

// Names the lookup cuts ("a[0]" is looked up as "a") and names that are
// only equal in part: the parse's reading of the tag must give what the
// scan gives, and brackets in an attribute's own name never match a cut.
TEST(XmlDocumentNavigation, LookupNamesAgainstRecordedNames) {
  // The cut applies to the name asked for, not to the names in the tag. Asking for "a[0]" looks
  // for "a" and so gives "2" from a tag that also has an attribute spelt a[0]; if that is the only
  // attribute, nothing matches.
  const struct {
    const char* tag;
    const wchar_t* name;
    std::wstring value;
  } cases[] = {
      {"<e a[0]=\"1\" a=\"2\"/>", L"a[0]", L"2"},
      {"<e a[0]=\"1\"/>", L"a[0]", L""},
      {"<e a[0]=\"1\"/>", L"a", L""},
      {"<e b]=\"x\" b=\"y\"/>", L"b]", L"y"},
      {"<e a=\"1\" b=\"2\"/>", L"b c", L"2"},
      {"<e a=\"1\" b=\"2\"/>", L"b=3", L"2"},
      {"<e a=\"1\" b=\"2\"/>", L"b/", L"2"},
      {"<e ab=\"1\" a=\"2\"/>", L"a", L"2"},
      {"<e a=\"1\" ab=\"2\"/>", L"ab", L"2"},
      {"<e a=\"1\" a=\"2\"/>", L"a", L"1"},
      {"<e x:y-z.1=\"1\" long-attribute-name=\"2\"/>", L"x:y-z.1", L"1"},
      {"<e x:y-z.1=\"1\" long-attribute-name=\"2\"/>", L"long-attribute-name", L"2"},
      {"<e x:y-z.1=\"1\" long-attribute-name=\"2\"/>", L"long-attribute-nam", L""},
      {"<e \xF0\x9F\x98\x80=\"1\" b=\"2\"/>", L"\U0001F600", L"1"},
      {"<e \xE4\xB8\x8A=\"1\"/>", L"\u4E0A", L"1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + WideToUtf8(c.name));
    XmlDocument doc;
    doc.Text() = U(std::string("<r>") + c.tag + "</r>");
    ASSERT_TRUE(doc.Parse());
    ASSERT_TRUE(doc.FindElement(L"r"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(L"e"));
    EXPECT_EQ(doc.GetAttribute(c.name), c.value);
    doc.Text();  // drops the parse's reading: the scan answers
    EXPECT_EQ(doc.GetAttribute(c.name), c.value);
  }
}

// Every cut of a document, as the whole text: the parse's reading of a tag
// that runs into the end of the text is never taken, and what is read
// agrees with the scan.
TEST(XmlDocumentNavigation, TagsCutByTheEndOfTheText) {
  const std::string whole = "<e a=\"1\" b='&amp;2' c=\"\xF0\x9F\x98\x80\"/>";
  // The cut counts bytes, so it can fall inside the four-byte character; what is left of it
  // decodes to a single '?'.
  for (size_t cut = 1; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    XmlDocument doc;
    doc.Text() = U(whole.substr(0, cut));
    // The document is one empty element, so it is complete only with its final '>'.
    EXPECT_EQ(doc.Parse(), cut == whole.size());
    // A short cut need not leave an element named e at all: "<" alone has no name. There is
    // nothing to compare then.
    if (!doc.FindElement(L"e")) continue;
    std::vector<std::wstring> parsed;
    for (const wchar_t* name : {L"a", L"b", L"c", L""}) parsed.push_back(doc.GetAttribute(name));
    if (cut == whole.size()) {
      // The fourth name is empty and gives the first attribute's value, hence the second "1".
      EXPECT_EQ(parsed, (std::vector<std::wstring>{L"1", L"&2", L"\U0001F600", L"1"}));
    }
    doc.Text();
    size_t i = 0;
    for (const wchar_t* name : {L"a", L"b", L"c", L""}) EXPECT_EQ(doc.GetAttribute(name), parsed[i++]);
  }
}

// Thousands of attributes over the document, one tag with more than the
// parse records for a tag, and escaped values on both sides of the size
// built on the stack.
TEST(XmlDocumentNavigation, ManyTagsManyAttributesAndEscapedValues) {
  std::string text = "<r>\r\n";
  const int count = 3000;
  // The kind of value depends on k: a reference in front, a reference at the end, or a plain
  // number. For i = 1234 and k = 1 the pad is 120 + 1235 % 17 = 131 units, so the value has 136
  // units as written and 132 once decoded.
  auto value_of = [](int i, int k) {
    // Lengths around 128 units, with references at either end.
    const std::string pad(static_cast<size_t>(120 + (i + k) % 17), 'p');
    return k % 3 == 0 ? "&lt;" + pad + std::to_string(i) : k % 3 == 1 ? pad + "&amp;" : std::to_string(i * 10 + k);
  };
  // Works out the expected value without using XmlDocument's own unescaping. Replacing the first
  // match is enough, since a value holds at most one reference.
  auto decoded = [&](int i, int k) {
    std::string v = value_of(i, k);
    for (const auto& [ref, c] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&amp;", "&"}}) {
      const size_t at = v.find(ref);
      if (at != std::string::npos) v.replace(at, ref.size(), c);
    }
    return Utf8ToWide(v);
  };
  for (int i = 0; i < count; ++i) {
    const int attributes = i == 1234 ? 70 : 3;
    text += "<e";
    for (int k = 0; k < attributes; ++k) text += " k" + std::to_string(k) + "=\"" + value_of(i, k) + "\"";
    text += "/>\r\n";
  }
  // Puts surrogate pairs next to a reference in a short and a long value. As written, w has 130 +
  // 2 + 5 = 137 units, and a pair must not be split on the way.
  text += "<s v=\"\xF0\x9F\x98\x80&amp;\xF0\x9F\x98\x80\" w=\"" + std::string(130, 'x') + "\xF0\x9F\x98\x80&amp;\"/>\r\n</r>\r\n";
  XmlDocument doc;
  doc.Text() = U(text);
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.EnterElement());
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(doc.FindElement(L"e"));
    const int attributes = i == 1234 ? 70 : 3;
    // For a tag with three attributes the last index repeats k2; for the tag with 70 it is k69,
    // far behind the others.
    for (int k : {0, 1, 2, attributes - 1}) {
      ASSERT_EQ(doc.GetAttribute(L"k" + std::to_wstring(k)), decoded(i, k)) << i << " " << k;
    }
    // The highest name in use is k69, so this misses on each tag, the large one included.
    EXPECT_EQ(doc.GetAttribute(L"k70"), L"");
  }
  ASSERT_TRUE(doc.FindElement(L"s"));
  EXPECT_EQ(doc.GetAttribute(L"v"), L"\U0001F600&\U0001F600");
  EXPECT_EQ(doc.GetAttribute(L"w"), std::wstring(130, L'x') + L"\U0001F600&");
}

// Long tags, values and text go through the block-wise searches; every
// rule must hold wherever in a block the character falls.
TEST(XmlDocumentNavigation, LongTagsValuesAndText) {
  for (size_t pad = 0; pad < 20; ++pad) {
    SCOPED_TRACE(pad);
    const std::string fill(pad, 'x');
    // The fill stands in front of most delimiters, so they move by different amounts as pad grows:
    // the space after the element name by one unit a step, the '=' after the title by two. Over 20
    // steps they fall on many block positions. The tag also has a '>' inside quotes, double quotes
    // inside single ones and a quote within a name.
    const std::string text = "<root-element-" + fill + " title" + fill + "=\"a > b " + fill +
                             "\"   other =  '\"q\" " + fill + "' note" + fill + "x\"y='" + fill +
                             "'>" + fill + "<child-" + fill + " v=\"" + fill + "/\" />" + fill + "</root-element-" +
                             fill + ">";
    XmlDocument doc;
    doc.Text() = U(text);
    ASSERT_TRUE(doc.Parse()) << doc.MessageUtf8();
    ASSERT_TRUE(doc.FindElement(Utf8ToWide("root-element-" + fill)));
    EXPECT_EQ(WideToUtf8(doc.GetAttribute(Utf8ToWide("title" + fill))), "a > b " + fill);
    // References and characters past the BMP anywhere in a value.
    XmlDocument special;
    special.Text() = U("<e r=\"" + fill + "&amp;" + fill + "\" s='" + fill + "\xF0\x9F\x98\x80" + fill + "'/>");
    ASSERT_TRUE(special.Parse());
    ASSERT_TRUE(special.FindElement(L"e"));
    EXPECT_EQ(WideToUtf8(special.GetAttribute(L"r")), fill + "&" + fill);
    EXPECT_EQ(WideToUtf8(special.GetAttribute(L"s")), fill + "\xF0\x9F\x98\x80" + fill);
    EXPECT_EQ(WideToUtf8(doc.GetAttribute(L"other")), "\"q\" " + fill);
    // A quote that does not follow '=' opens nothing; the next one does.
    EXPECT_EQ(WideToUtf8(doc.GetAttribute(Utf8ToWide("note" + fill + "x\"y"))), fill);
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement(Utf8ToWide("child-" + fill)));
    EXPECT_EQ(doc.Entry(doc.CurrentElement()).EndTagLength(), 0);  // "/>" after a quote
    // The slash before the closing quote belongs to the value; only the later one, outside the
    // quotes, makes the element empty.
    EXPECT_EQ(WideToUtf8(doc.GetAttribute(L"v")), fill + "/");
  }
  // A text run longer than a block, with a reference in it.
  const std::string words(300, 'w');
  XmlDocument doc;
  doc.Text() = U("<r a=\"" + words + "&amp;" + words + "&#x1F600;\">" + words + " &lt; " + words + "</r>");
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"r"));
  EXPECT_EQ(WideToUtf8(doc.GetAttribute(L"a")), words + "&" + words + "\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(doc.GetText()), words + " < " + words);
  // A value of 32 Ki units and more is read by the scan.
  const std::string huge(33000, 'h');
  XmlDocument big;
  big.Text() = U("<r a=\"" + huge + "\" b=\"2\"/>");
  ASSERT_TRUE(big.Parse());
  ASSERT_TRUE(big.FindElement(L"r"));
  EXPECT_EQ(WideToUtf8(big.GetAttribute(L"a")), huge);
  // The attribute behind the oversized value must still be found.
  EXPECT_EQ(big.GetAttribute(L"b"), L"2");
}

TEST(XmlDocumentNavigation, AttributesReadAgainAfterEditsAndMoves) {
  XmlDocument doc;
  // Builds a0 to a19 with the values 0 to 190, then a second a3 whose value "again" must stay
  // hidden behind the first.
  std::string many = "<r>\r\n<e";
  for (int i = 0; i < 20; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i * 10) + "\"";
  many += " a3=\"again\"/>\r\n<f a0=\"other\"/>\r\n</r>\r\n";
  doc.Text() = U(many);
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement(L"e"));
  // More attributes than are remembered at once: the later ones still read,
  // and a repeated name gives its first value.
  for (int i : {0, 15, 16, 19, 3}) EXPECT_EQ(doc.GetAttribute(L"a" + std::to_wstring(i)), std::to_wstring(i * 10));
  EXPECT_EQ(doc.GetAttribute(L"a20"), L"");
  EXPECT_EQ(doc.GetAttribute(L""), L"0");
  // An edit moves what follows; the next reads see the new text.
  ASSERT_TRUE(doc.SetAttribute(L"a1", L"a much longer value"));
  EXPECT_EQ(doc.GetAttribute(L"a1"), L"a much longer value");
  EXPECT_EQ(doc.GetAttribute(L"a2"), L"20");
  ASSERT_TRUE(doc.SetAttribute(L"new", L"n"));
  EXPECT_EQ(doc.GetAttribute(L"new"), L"n");
  EXPECT_EQ(doc.GetAttribute(L"a19"), L"190");
  // The two edits made e longer by 17 units, for the new a1 value, and by 8, for the added
  // attribute. The search reaches f only if its recorded start moved by those 25 units as well.
  ASSERT_TRUE(doc.FindElement(L"f"));
  EXPECT_EQ(doc.GetAttribute(L"a0"), L"other");
  ASSERT_TRUE(doc.AddElement(L"g"));
  // AddElement() makes the new element current, so the attribute goes to g and f keeps its own a0.
  ASSERT_TRUE(doc.SetAttribute(L"a0", L"added"));
  EXPECT_EQ(doc.GetAttribute(L"a0"), L"added");
  ExpectIndexMatchesReparse(doc);
  // The same element number over a new text of the same shape.
  doc.Text() = U("<r><e a0=\"x\"/></r>");
  // Parse() also takes the position back to the top of the document. Without that the search for r
  // would still run among the children of the old root.
  ASSERT_TRUE(doc.Parse());
  ASSERT_TRUE(doc.FindElement(L"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindElement(L"e"));
  EXPECT_EQ(doc.GetAttribute(L"a0"), L"x");
}

TEST(XmlDocumentEscapes, UnescapeTable) {
  // A reference that yields no character stays exactly as written: one without its semicolon or
  // digits, a zero, a surrogate, or a number past U+10FFFF. 1114111 is U+10FFFF itself and is the
  // last that decodes. Decoding makes a single pass, so "&amp;amp;" becomes "&amp;" and is not
  // decoded again.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#x4a;&#x4A;", "JJ"},
      {"&#0;", "&#0;"},
      {"&#x0;", "&#x0;"},
      {"&#65", "&#65"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&foo;", "&foo;"},
      {"&amp;amp;", "&amp;"},
      {"&lt&gt;", "&lt>"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},  // seven digits still reach
      {"&#1234567;", "&#1234567;"},        // past U+10FFFF: no character
      {"&#12345678;", "&#12345678;"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"a&", "a&"},
      {"&apos;&quot;&gt;", "'\">"},
      {"&a", "&a"},  // named ones cut short or misspelt stay as written
      {"&am", "&am"},
      {"&ap;", "&ap;"},
      {"&apos", "&apos"},
      {"&quot", "&quot"},
      {"&g;", "&g;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::u16string in = U(c.in);
    EXPECT_EQ(Utf8(XmlDocument::Unescape(in.data(), in.size())), c.out);
  }
  // The flag decides about quotes: false leaves them, as the edits below do for element text, and
  // true turns them into references, as needed inside a quoted attribute value.
  EXPECT_EQ(Utf8(XmlDocument::Escape(u"a<b&c>d'e\"", false)), "a&lt;b&amp;c&gt;d'e\"");
  EXPECT_EQ(Utf8(XmlDocument::Escape(u"a<b&c>d'e\"", true)), "a&lt;b&amp;c&gt;d&apos;e&quot;");
  // An '&' is escaped even if it already begins a reference. That way Unescape() gives back the
  // text that was passed in.
  EXPECT_EQ(Utf8(XmlDocument::Escape(u"&amp;", true)), "&amp;amp;");
}

TEST(XmlDocumentEdit, BuildsOneElementPerLine) {
  XmlDocument doc;
  // On an empty document this creates the root and makes it current, so it can be entered at once.
  ASSERT_TRUE(doc.AddElement(L"root"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.AddElement(L"one"));
  ASSERT_TRUE(doc.AddElement(L"two"));
  // The root was written as an empty element. Its first child splits it into a start and an end
  // tag, and each addition ends with CR LF.
  EXPECT_EQ(Utf8(doc.Text()), "<root>\r\n<one/>\r\n<two/>\r\n</root>\r\n");
  ExpectIndexMatchesReparse(doc);

  ASSERT_TRUE(doc.AddElement(L"text", L"a<b & \"c\""));
  ASSERT_TRUE(doc.SetAttribute(L"q", L"say \"hi\" & 'bye' <now>"));
  EXPECT_EQ(Utf8(doc.Text()),
            "<root>\r\n<one/>\r\n<two/>\r\n"
            "<text q=\"say &quot;hi&quot; &amp; &apos;bye&apos; &lt;now&gt;\">a&lt;b &amp; \"c\"</text>\r\n"
            "</root>\r\n");
  EXPECT_EQ(doc.GetText(), L"a<b & \"c\"");
  EXPECT_EQ(doc.GetAttribute(L"q"), L"say \"hi\" & 'bye' <now>");
  ExpectIndexMatchesReparse(doc);
  // Reads the built text from scratch, so the edits are shown to have left a well-formed document
  // and not just a matching index.
  EXPECT_TRUE(doc.Parse());
}

TEST(XmlDocumentEdit, IndexStaysConsistentThroughEdits) {
  // The rows fix where an edit lands. A first child opens an empty element and gets a line break
  // before it, but after existing text it does not. A new sibling goes behind the blanks and line
  // break that follow the current element, yet in front of real text. An unended element gains its
  // end tag when a child is added. A replaced value is written in double quotes whatever it had
  // before, and a new attribute follows the last one or the element name.
  const struct {
    std::string text;
    std::vector<std::string> path;  // elements to find (">" enters)
    std::string add;                // element added there, or "@name=value"
    std::string expected;
  } cases[] = {
      {"<p/>", {"p", ">"}, "x", "<p>\r\n<x/>\r\n</p>"},
      {"<p a='1' />", {"p", ">"}, "x", "<p a='1' >\r\n<x/>\r\n</p>"},
      {"<p></p>", {"p", ">"}, "x", "<p>\r\n<x/>\r\n</p>"},
      {"<p>t</p>", {"p", ">"}, "x", "<p>t<x/>\r\n</p>"},
      {"<r><p></r>", {"r", ">", "p", ">"}, "x", "<r><p>\r\n<x/>\r\n</p></r>"},
      {"<r><a/><c/></r>", {"r", ">", "a"}, "b", "<r><a/><b/>\r\n<c/></r>"},
      {"<r><a/>  \r\n<c/></r>", {"r", ">", "a"}, "b", "<r><a/>  \r\n<b/>\r\n<c/></r>"},
      {"<r><a/>text<c/></r>", {"r", ">", "a"}, "b", "<r><a/><b/>\r\ntext<c/></r>"},
      {"<r><a><k/></a><c/></r>", {"r", ">"}, "z", "<r><a><k/></a><c/><z/>\r\n</r>"},
      {"<r/>", {}, "s", "<r/><s/>\r\n"},
      {"<r><a x=\"1\"><k/></a><c/></r>", {"r", ">", "a"}, "@x=long value", "<r><a x=\"long value\"><k/></a><c/></r>"},
      {"<r><a x='1'><k/></a></r>", {"r", ">", "a"}, "@x=2", "<r><a x=\"2\"><k/></a></r>"},
      {"<r><a x=1><k/></a></r>", {"r", ">", "a"}, "@x=", "<r><a x=\"\"><k/></a></r>"},
      {"<r><a  ><k/></a></r>", {"r", ">", "a"}, "@y=v", "<r><a y=\"v\"  ><k/></a></r>"},
      {"<r><a x='1' /></r>", {"r", ">", "a"}, "@y=v", "<r><a x='1' y=\"v\" /></r>"},
      {"<r><a flag/></r>", {"r", ">", "a"}, "@flag=1", "<r><a flag=\"1\"/></r>"},
      {"<r><k/></r>", {"r"}, "@y=\xF0\x9F\x98\x80", "<r y=\"\xF0\x9F\x98\x80\"><k/></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " + " + c.add);
    XmlDocument doc;
    doc.Text() = U(c.text);
    // Not checked, since "<r><p></r>" is ill-formed and must be editable all the same.
    doc.Parse();
    for (const std::string& step : c.path) {
      if (step == ">")
        ASSERT_TRUE(doc.EnterElement());
      else
        ASSERT_TRUE(doc.FindElement(Utf8ToWide(step)));
    }
    if (c.add[0] == '@') {
      // Splits at the first '='. The value may be empty, as in "@x=", and must then be written as
      // x="".
      const size_t eq = c.add.find('=');
      const std::wstring name = Utf8ToWide(c.add.substr(1, eq - 1));
      const std::wstring value = Utf8ToWide(c.add.substr(eq + 1));
      ASSERT_TRUE(doc.SetAttribute(name, value));
      EXPECT_EQ(doc.GetAttribute(name), value);
    } else {
      // Taken before the edit to show that adding makes the new element current without entering
      // it. An empty path leaves the document as the parent, so that row ends with two root
      // elements.
      const uint32_t parent = doc.ParentElement();
      ASSERT_TRUE(doc.AddElement(Utf8ToWide(c.add)));
      EXPECT_EQ(doc.ParentElement(), parent);
      EXPECT_EQ(doc.Entry(doc.CurrentElement()).parent, parent);
    }
    EXPECT_EQ(Utf8(doc.Text()), c.expected);
    ExpectIndexMatchesReparse(doc);
  }
}

// With nothing current the call fails and leaves the text empty; it does not create an element to
// hold the attribute.
TEST(XmlDocumentEdit, SetAttributeNeedsACurrentElement) {
  XmlDocument doc;
  EXPECT_FALSE(doc.SetAttribute(L"a", L"1"));
  EXPECT_TRUE(doc.Text().empty());
}

TEST(XmlDocumentCodec, DecodeTable) {
  // A malformed sequence gives one '?' however many of its bytes were read, so "\xE4\xB8" at the
  // end becomes a single mark. A zero byte ends the text. Continuation bytes need only their top
  // bit: in "\xE4\xC8\x8A" the low six bits of C8 are 8, which gives 4000 + 200 + A = 420A in hex.
  const struct {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"A", u"A"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE4\xB8\x8A", u"\u4E0A"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xEF\xBB\xBF<a/>", u"\uFEFF<a/>"},  // no mark is looked for
      {"\xFF", u"?"},
      {"\xF8\x41", u"?A"},
      {"\xC3\x41", u"?A"},  // the plain byte starts the next character
      {"\xE4\xB8", u"?"},   // cut by the end
      {"\xE4\xC8\x8A", u"\u420A"},  // any byte with its top bit set goes on a character
      {"a\xF0\x9F", u"a?"},
      {std::string("a\0b", 3), u"a"},
      {"\xF4\x90\x80\x80", u"?"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(XmlDocument::DecodeUtf8(c.bytes.data(), c.bytes.size()), c.units);
  }
  // Long ASCII runs are decoded in blocks: a multi-byte character, a bad
  // byte or a zero byte at every position of a block still counts.
  for (size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    const std::string head(at, 'a'), tail(37, 'b');
    const std::u16string uhead(at, u'a'), utail(37, u'b');
    // Built as a string so that its size counts the zero byte and the tail behind it; the decoder
    // itself has to stop at the zero.
    const std::string cut = head + '\0' + tail;
    // The joined string is a temporary that lives until the end of the full expression, so data()
    // stays valid during the call. The size is the head, three bytes for the character and 37 for
    // the tail.
    EXPECT_EQ(XmlDocument::DecodeUtf8((head + "\xE4\xB8\x8A" + tail).data(), at + 3 + 37), uhead + u"\u4E0A" + utail);
    EXPECT_EQ(XmlDocument::DecodeUtf8((head + "\xFF" + tail).data(), at + 1 + 37), uhead + u"?" + utail);
    EXPECT_EQ(XmlDocument::DecodeUtf8(cut.data(), cut.size()), uhead);
  }
  // Runs of three-byte characters longer than a decoded piece, broken by a
  // bad byte or a cut sequence, or ended by the end of the data.
  std::string run;
  std::u16string units;
  for (int i = 0; i < 5000; ++i) {
    run += "\xE4\xB8\x8A";
    units += u'\u4E0A';
    if (i == 3000) {
      // The literal is split in two because 'a' is a hex digit and would otherwise be taken into
      // the escape before it.
      run += "\xE4\xB8" "a";  // cut by a plain byte, which starts the next character
      units += u"?a";
    }
    if (i == 4100) {
      run += "\xFF";
      units += u'?';
    }
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing both strings of some 5000 units.
  EXPECT_TRUE(XmlDocument::DecodeUtf8(run.data(), run.size()) == units);
  // Dropping one byte leaves the last character with two of its three, so the expected text ends
  // in '?' in its place.
  EXPECT_TRUE(XmlDocument::DecodeUtf8(run.data(), run.size() - 1) == units.substr(0, units.size() - 1) + u"?");
  const struct {
    std::u16string units;
    std::string bytes;
  } encodes[] = {
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"a\xD83D", "a?"},        // a lone high surrogate at the end
      {u"\xD83Dz", "?z"},        // its neighbour is kept
      {u"\xDE00\xD83D", "??"},
      {u"\u00E9\u4E0A", "\xC3\xA9\xE4\xB8\x8A"},
  };
  for (const auto& c : encodes) EXPECT_EQ(XmlDocument::EncodeUtf8(c.units), c.bytes);
}

// Gives each file test its own temporary folder, as GoogleTest builds a new fixture object for
// every test.
class XmlDocumentFile : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return root_.path() + "/" + name; }
  testing_support::TempDataRoot root_;
};

TEST_F(XmlDocumentFile, WritesUtf8WithCrLfAndReadsItBack) {
  XmlDocument doc;
  ASSERT_TRUE(doc.AddElement(L"root"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.AddElement(L"cfg"));
  ASSERT_TRUE(doc.SetAttribute(L"name", L"上课 😀"));
  const std::string path = Path("doc.xml");
  ASSERT_TRUE(doc.Save(Utf8ToWide(path)));
  const std::string expected = "<root>\r\n<cfg name=\"\xE4\xB8\x8A\xE8\xAF\xBE \xF0\x9F\x98\x80\"/>\r\n</root>\r\n";
  EXPECT_EQ(ReadBytes(path), expected);
  // The counts differ because of the name's value: its two Chinese characters take one unit and
  // three bytes each, the emoji two units and four bytes. That makes 38 units and 44 bytes. Save()
  // replaces the earlier message instead of adding to it.
  EXPECT_EQ(doc.MessageUtf8(), std::to_string(doc.Text().size()) + " wide chars to " +
                                   std::to_string(expected.size()) + " bytes");

  XmlDocument back;
  ASSERT_TRUE(back.Load(Utf8ToWide(path)));
  EXPECT_EQ(back.MessageUtf8(), std::to_string(expected.size()) + " bytes to " +
                                    std::to_string(doc.Text().size()) + " wide chars");
  ASSERT_TRUE(back.FindElement(L"root"));
  ASSERT_TRUE(back.EnterElement());
  ASSERT_TRUE(back.FindElement(L"cfg"));
  EXPECT_EQ(back.GetAttribute(L"name"), L"上课 😀");
}

TEST_F(XmlDocumentFile, AsciiFileReportsBytesAndUnits) {
  const std::string path = Path("a.xml");
  WriteBytes(path, "<a>" + std::string(113, 'x') + "</a>");  // 120 bytes
  std::u16string text, message;
  ASSERT_TRUE(XmlDocument::ReadTextFile(Utf8ToWide(path), text, &message));
  EXPECT_EQ(Utf8(message), "120 bytes to 120 wide chars");
  EXPECT_EQ(text.size(), 120u);
  EXPECT_TRUE(XmlDocument::ReadTextFile(Utf8ToWide(path), text));  // the report is optional
}

TEST_F(XmlDocumentFile, EmptyFileLoadsAndFailsToParse) {
  const std::string path = Path("empty.xml");
  WriteBytes(path, "");
  XmlDocument doc;
  doc.Message().clear();
  // Reading the file succeeds, so its counts are reported, but Load() also returns the result of
  // the parse, and an empty text fails that.
  EXPECT_FALSE(doc.Load(Utf8ToWide(path)));
  EXPECT_EQ(doc.MessageUtf8(), "0 bytes to 0 wide chars, Empty document");

  XmlDocument empty;
  ASSERT_TRUE(empty.Save(Utf8ToWide(path)));
  // The new document's own "Empty document" is gone: the save report takes its place, and saving
  // no text at all still counts as success.
  EXPECT_EQ(empty.MessageUtf8(), "0 wide chars to 0 bytes");
  EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(XmlDocumentFile, ByteOrderMarkIsKeptAndWrittenBack) {
  const std::string path = Path("bom.xml");
  WriteBytes(path, "\xEF\xBB\xBF<a x=\"1\"/>\r\n");
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(Utf8ToWide(path)));
  // The mark is an ordinary first unit of the text, so the element starts at offset 1. Keeping it
  // there is what lets Save() write the same three bytes back.
  EXPECT_EQ(doc.Text()[0], u'\uFEFF');
  ASSERT_TRUE(doc.FindElement(L"a"));
  ASSERT_TRUE(doc.SetAttribute(L"x", L"2"));
  ASSERT_TRUE(doc.Save(Utf8ToWide(path)));
  EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF<a x=\"2\"/>\r\n");
}

TEST_F(XmlDocumentFile, FailuresReportTheSystemTextAndKeepTheText) {
  XmlDocument doc;
  doc.Text() = u"<kept/>";
  EXPECT_FALSE(doc.Load(Utf8ToWide(Path("missing.xml"))));
  EXPECT_EQ(doc.MessageUtf8(), "No such file or directory");
  EXPECT_EQ(doc.Text(), u"<kept/>");
  // Opening a directory for reading can succeed on Linux and fail at the read, so this covers a
  // failure after the file was opened.
  EXPECT_FALSE(doc.Load(Utf8ToWide(root_.path())));
  EXPECT_EQ(doc.MessageUtf8(), "Is a directory");
  EXPECT_EQ(doc.Text(), u"<kept/>");
  EXPECT_FALSE(doc.Save(Utf8ToWide(Path("no/such/folder.xml"))));
  // Each failure replaces the message of the one before, unlike a parse report, which is appended.
  EXPECT_EQ(doc.MessageUtf8(), "No such file or directory");
  std::u16string message;
  // On Linux /dev/full opens normally and refuses the data with ENOSPC, so the failure comes from
  // writing and not from the open, as it does for the missing folder above.
  EXPECT_FALSE(XmlDocument::WriteTextFile(L"/dev/full", u"<a/>", &message));
  EXPECT_EQ(Utf8(message), "No space left on device");
}

}  // namespace
