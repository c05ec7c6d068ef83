// The host's mouse and key input reaches the page: a page of the stand-in
// reports every event it gets through the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/web_browser_fixture.h"

namespace {

using web_test::Close;
using web_test::Open;
using web_test::RecordingClient;
using web_test::Runtime;

// True once `want` appears in `got` in order (other events may come between).
bool InOrder(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  // `i` is the length of the matched prefix of `want`, so one pass is enough. With got {a, x, b}
  // and want {a, b} it goes 1, 1, 2 and the result is true. An empty `want` matches at once.
  size_t i = 0;
  for (const auto& g : got)
    if (i < want.size() && g == want[i]) ++i;
  return i == want.size();
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += "[" + s + "] ";
  return out;
}

class PageInput : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = new RecordingClient();
    browser_ = Open(client_, Runtime::server()->base_url() + "/bridge/input.html");
    ASSERT_TRUE(browser_);
    // The page has to report something by itself first. Input sent before that could reach a page
    // that isn't listening yet.
    ASSERT_TRUE(client_->signal.WaitFor([&] { return !client_->LoggedLocked("input").empty(); }));
    host_ = browser_->GetHost();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, so there may be no browser to close.
    if (browser_) Close(client_);
  }
  // Waits until the page has reported `want` in order after what it had.
  void Expect(const std::vector<std::string>& want) {
    bool ok = client_->signal.WaitFor(
        [&] {
          // The search starts at `seen_`, so an equal report from an earlier step can't satisfy
          // this one.
          std::vector<std::string> all = client_->LoggedLocked("input");
          return InOrder(std::vector<std::string>(all.begin() + static_cast<long>(seen_), all.end()), want);
        },
        std::chrono::seconds(10));
    std::vector<std::string> all = client_->Logged("input");
    EXPECT_TRUE(ok) << "wanted " << Joined(want) << "got " << Joined(all);
    // Moves past everything that has arrived, including reports beyond `want`. A later call can
    // therefore not ask for an event that came in with this batch.
    seen_ = all.size();
  }
  void Click(int x, int y, MouseButtonType button, uint32_t modifiers = 0, int count = 1) {
    CefMouseEvent e;
    e.x = x;
    e.y = y;
    e.modifiers = modifiers;
    host_->SendMouseClickEvent(e, button, false, count);
    host_->SendMouseClickEvent(e, button, true, count);
  }
  void Key(int vk, char16_t ch, uint32_t modifiers = 0) {
    CefKeyEvent e;
    e.windows_key_code = vk;
    e.character = e.unmodified_character = ch;
    e.modifiers = modifiers;
    e.type = KEYEVENT_RAWKEYDOWN;
    host_->SendKeyEvent(e);
    // Backspace, Enter and the arrows are passed with `ch` 0 and get no char event, just the raw
    // key down and the key up. Space, 0x20, is the lowest character that types.
    if (ch >= 0x20) {
      e.type = KEYEVENT_CHAR;
      host_->SendKeyEvent(e);
    }
    e.type = KEYEVENT_KEYUP;
    host_->SendKeyEvent(e);
  }

  CefRefPtr<RecordingClient> client_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefBrowserHost> host_;
  size_t seen_ = 0;
};

TEST_F(PageInput, MouseButtonsMovesAndWheel) {
  Click(40, 50, MBT_LEFT);
  Expect({"down 0 40,50", "up 0 40,50", "click 1"});
  Click(60, 70, MBT_RIGHT, EVENTFLAG_SHIFT_DOWN);
  Expect({"down 2 60,70 shift", "up 2 60,70"});
  Click(61, 71, MBT_MIDDLE, EVENTFLAG_CONTROL_DOWN);
  Expect({"down 1 61,71 ctrl", "up 1 61,71"});

  CefMouseEvent move;
  move.x = 100;
  move.y = 20;
  host_->SendMouseMoveEvent(move, false);
  // The wheel events below reuse `move`, so they happen at 100,20 as well.
  Expect({"move 100,20"});
  // A host wheel notch towards the user scrolls the page down.
  host_->SendMouseWheelEvent(move, 0, -120);
  Expect({"wheel 1"});
  host_->SendMouseWheelEvent(move, 0, 120);
  Expect({"wheel -1"});
}

TEST_F(PageInput, DoubleClickAsTheHostSendsIt) {
  CefMouseEvent e;
  e.x = 30;
  e.y = 30;
  host_->SendMouseClickEvent(e, MBT_LEFT, false, 1);
  host_->SendMouseClickEvent(e, MBT_LEFT, true, 1);
  // The count of 2 is given by the host on the second press and release. The page's "dblclick"
  // depends on it, not on the time between the clicks.
  host_->SendMouseClickEvent(e, MBT_LEFT, false, 2);
  host_->SendMouseClickEvent(e, MBT_LEFT, true, 2);
  Expect({"click 1", "click 2", "dblclick"});
}

TEST_F(PageInput, KeysTypeIntoTheFocusedField) {
  host_->SendFocusEvent(true);
  Click(50, 165, MBT_LEFT);
  Expect({"focus"});
  Key('A', u'a');
  Expect({"keydown a", "value a", "keyup a"});
  Key('B', u'B', EVENTFLAG_SHIFT_DOWN);
  Expect({"keydown B shift", "value aB"});
  Key('3', u'3');
  Expect({"keydown 3", "value aB3"});
  Key(0x20, u' ');
  Expect({"value aB3 "});
  Key(0x25, 0);  // left arrow, then a character lands before the space
  Expect({"keydown ArrowLeft"});
  Key('C', u'c');
  Expect({"value aB3c "});
  // The caret stands behind the "c" just typed, so Backspace turns "aB3c " back into "aB3 " and
  // leaves the space alone.
  Key(0x08, 0);
  Expect({"keydown Backspace", "value aB3 "});
  Key(0x0D, 0);
  Expect({"keydown Enter", "keyup Enter"});
  // One character per key press: no doubled "a" from the char event.
  std::vector<std::string> all = client_->Logged("input");
  // This reads the whole log and not just the part after `seen_`, because a second "value a" could
  // have come in at any step.
  EXPECT_EQ(std::count(all.begin(), all.end(), "value a"), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
