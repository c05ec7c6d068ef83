// The HTML5 page's player scripts as text: page and step requests with
// their trace, and a teacher's event as one encoded string whatever it
// holds. The same scripts reach the stand-in's player in the page tests.
#include "whiteboard/PlayerBridge.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <set>

namespace {

// A fixed trace in the form NewTrace gives, so that each expected script can be written out whole.
// It has double quotes only, so it can stand inside the script's single quotes unescaped.
const char kTrace[] = R"({"trace_id":"ab12cd34","trace_index":0})";

// Pages count from 0 here and from 1 in the player, while the step passes unchanged: page 4, step
// 2 ends in 5,2. INT_MAX must come out as 2147483648, so the one has to be added in a type wider
// than int.
TEST(PlayerBridge, PageAndStepScripts) {
  struct Case {
    std::string script;
    std::string expected;
  } cases[] = {
      {PlayerBridge::GotoPageScript(kTrace, 4, 2),
       R"(window.zbl_bridge.sendMessage('HANDLE_CHANGE_PAGE','{"trace_id":"ab12cd34","trace_index":0}','goto',5,2))"},
      {PlayerBridge::GotoPageScript(kTrace, 0, 0),
       R"(window.zbl_bridge.sendMessage('HANDLE_CHANGE_PAGE','{"trace_id":"ab12cd34","trace_index":0}','goto',1,0))"},
      // The player's page number of the last page does not wrap.
      {PlayerBridge::GotoPageScript(kTrace, INT_MAX, -1),
       R"(window.zbl_bridge.sendMessage('HANDLE_CHANGE_PAGE','{"trace_id":"ab12cd34","trace_index":0}','goto',2147483648,-1))"},
      {PlayerBridge::StepScript(kTrace, "nextstep"),
       R"(window.zbl_bridge.sendMessage('HANDLE_CHANGE_PAGE','{"trace_id":"ab12cd34","trace_index":0}','nextstep'))"},
      {PlayerBridge::StepScript(kTrace, "prestep"),
       R"(window.zbl_bridge.sendMessage('HANDLE_CHANGE_PAGE','{"trace_id":"ab12cd34","trace_index":0}','prestep'))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.script, c.expected);
}

// The set drops duplicates, so 50 traces must leave 50 entries.
TEST(PlayerBridge, TraceIsEightHexDigitsNewEachTime) {
  const std::regex form(R"(\{"trace_id":"[0-9a-f]{8}","trace_index":0\})");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string trace = PlayerBridge::NewTrace();
    EXPECT_TRUE(std::regex_match(trace, form)) << trace;
    seen.insert(trace);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The literal has double quotes, so a single quote stays as it is while double quotes, backslashes
// and line ends are escaped. The slash of a closing tag is escaped because HTML would end a script
// element there, and U+2028 and U+2029 because older JavaScript takes them for line ends. Empty
// text still gives a pair of quotes.
TEST(PlayerBridge, EventTextIsOneStringLiteral) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"scroll,320,1", R"("scroll,320,1")"},
      {"it's \"quoted\"", R"("it's \"quoted\"")"},
      {"a\\b\nc\r", R"("a\\b\nc\r")"},
      {"</script><script>x()</script>", R"("<\/script><script>x()<\/script>")"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", R"("line\u2028sep\u2029")"},
      {"');alert(1);('", R"("');alert(1);('")"},
      {"", R"("")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayerBridge::PlayerEventScript(c.text),
              "window.zbl_bridge.sendMessage('HANDLE_PLAYER_EVENT'," + c.literal + ")")
        << c.text;
}

// There is nothing to compare: the test passes when all four calls return on a bridge that was
// given no view.
TEST(PlayerBridge, WithoutAViewNothingIsSent) {
  PlayerBridge bridge;
  bridge.GotoPage(1, 0);
  bridge.NextStep();
  bridge.PrevStep();
  bridge.SendPlayerEvent("x");
}

}  // namespace
