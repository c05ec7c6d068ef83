// The player bridge: message names, and what a real player page of the
// stand-in receives for each code through a web view in a kit window.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "canvas_master.h"
#include "common/JsonRead.h"
#include "replay/PlayerBridge.h"
#include "testing/ui_loop.h"
#include "web_browser/WebView.h"
#include "testing/web_browser_fixture.h"

using namespace DuiLib;
using web_test::Runtime;

namespace {

TEST(PlayerBridgeNames, TableAndTheUploaderUsesIt) {
  // The rows also probe the gaps. Code 300 is a second number for HANDLE_NEW_SLIDE while its
  // neighbour 299 has no name, and 12 has none although SendMessage does send something for it, as
  // the page test shows.
  struct Case {
    int code;
    const char* name;
  } cases[] = {{1, "HANDLE_POINT"},
               {2, "HANDLE_NEW_SLIDE"},
               {3, "HANDLE_COPY_SLIDE"},
               {4, "HANDLE_CHANGE_PAGE"},
               {5, "HANDLE_GET_CANVAS"},
               {6, "HANDLE_PLAYER_EVENT"},
               {7, "HANDLE_CHANGE_TIMER"},
               {8, "HANDLE_SLIDELIST_UUID"},
               {9, "HANDLE_GET_REPLAY_ACTION"},
               {10, "HANDLE_ALL_ACTION"},
               {11, "HANDLE_POINT_ARRAY"},
               {12, ""},
               {13, "HANDLE_NEW_WIDGET"},
               {300, "HANDLE_NEW_SLIDE"},
               {0, ""},
               {14, ""},
               {-1, ""},
               {299, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(PlayerBridge::MessageName(c.code), c.name) << c.code;
    // Both functions are held to one table, so a name changed in one of them alone fails here.
    EXPECT_EQ(CanvasMaster::ActionName(c.code), c.name) << c.code;
  }
  // The text is compared exactly: trace_id first, no blanks, and an empty id written out instead
  // of left away. The page test relies on the same form inside its expected messages.
  EXPECT_EQ(PlayerBridge::TraceRecord(5, ""), "{\"trace_id\":\"\",\"trace_index\":5}");
  EXPECT_EQ(PlayerBridge::TraceRecord(0, "t-1"), "{\"trace_id\":\"t-1\",\"trace_index\":0}");
  // Without a view nothing is sent, and nothing breaks.
  PlayerBridge(nullptr).SendMessage(4, 0, "'goto',2,0", "");
}

class Owner : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"player_bridge_test_owner"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"<Window size=\"320,240\"><VerticalLayout /></Window>"; }
};

// The view keeps reporting to this object until its browser has closed, so it must outlive the
// view. The signal's lock guards both logged and closed.
class Recorder : public WebView::Delegate {
 public:
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name != "log" || args->GetSize() < 2) return;
    signal.Update([&] { logged.push_back({args->GetString(0).ToString(), args->GetString(1).ToString()}); });
  }
  void OnBrowserClosed() override { signal.Update([&] { closed = true; }); }
  // Call it with the signal's lock held: either inside a WaitFor predicate, or under a lock_guard
  // as the checks do.
  std::vector<std::string> LoggedLocked(const std::string& tag) {
    std::vector<std::string> out;
    for (auto& l : logged)
      if (l.first == tag) out.push_back(l.second);
    return out;
  }
  cef_testing::Signal signal;
  std::vector<std::pair<std::string, std::string>> logged;
  bool closed = false;
};

TEST(PlayerBridge, ThePageReceivesEachCodesArguments) {
  // Declared before ui, so it is destroyed after it: the UI thread that runs the view has ended by
  // the time the recorder goes.
  Recorder recorder;
  testing_support::UiThread ui;
  Owner* owner = nullptr;
  WebView* view = nullptr;
  ui.Run([&] {
    owner = new Owner();
    owner->Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 320, 240);
    view = new WebView(&recorder, Runtime::server()->base_url() + "/bridge/player_bridge.html");
    view->Create(owner->GetHWND(), L"", WebView::kChildStyle, 0);
    MoveWindow(view->GetHWND(), 0, 0, 320, 240, TRUE);
  });
  // The page logs "ready" from its own script, so from here on it can report what it receives. A
  // message sent earlier could be lost, and every count below would be off by one.
  ASSERT_TRUE(recorder.signal.WaitFor([&] { return !recorder.LoggedLocked("ready").empty(); },
                                      std::chrono::seconds(60)));
  PlayerBridge bridge(view);

  // Each part would break a carelessly built script: both kinds of quote, a backslash, a line
  // feed, U+2028, which older JavaScript treats as a line end inside a string, and a closing
  // script tag.
  const std::string hard_id = "a'b\"c\\d\ne\u2028</script>";
  // Codes 5 and 8 ignore the argument and send an empty text. Codes 11 and 12 share one name, pass
  // the argument as a single text, and differ in the last value, 0 or 1. Codes 2, 3, 4 and 10 put
  // the trace record first. For the others the argument is script source, so "3,4" reaches the
  // page as two values.
  struct Case {
    int code, index;
    std::string argument, trace_id;
    std::string received;  // JSON of the page's arguments; empty: nothing arrives
  } cases[] = {
      {4, 0, "'goto',2,0", "", R"(["HANDLE_CHANGE_PAGE","{\"trace_id\":\"\",\"trace_index\":0}","goto",2,0])"},
      {7, 0, "'1500,0'", "", R"(["HANDLE_CHANGE_TIMER","1500,0"])"},
      {5, 3, "'not used'", "x", R"(["HANDLE_GET_CANVAS",""])"},
      {8, 0, "1", "", R"(["HANDLE_SLIDELIST_UUID",""])"},
      {12, 0, "[[1,2],[3,4]]", "", R"(["HANDLE_POINT_ARRAY","[[1,2],[3,4]]",1])"},
      {11, 0, "[[5,6]]", "", R"(["HANDLE_POINT_ARRAY","[[5,6]]",0])"},
      {300, 0, "'x'", "", ""},
      {14, 0, "'x'", "", ""},
      {0, 0, "'x'", "", ""},
      {2, 5, "{\"page\":1}", "", R"(["HANDLE_NEW_SLIDE","{\"trace_id\":\"\",\"trace_index\":5}",{"page":1}])"},
      {3, 1, "2", "t-9", R"(["HANDLE_COPY_SLIDE","{\"trace_id\":\"t-9\",\"trace_index\":1}",2])"},
      {10, 0, "[]", "", R"(["HANDLE_ALL_ACTION","{\"trace_id\":\"\",\"trace_index\":0}",[]])"},
      {1, 0, "3,4", "", R"(["HANDLE_POINT",3,4])"},
      {6, 0, "'play'", "", R"(["HANDLE_PLAYER_EVENT","play"])"},
      {9, 0, "100", "", R"(["HANDLE_GET_REPLAY_ACTION",100])"},
      {13, 0, "{}", "", R"(["HANDLE_NEW_WIDGET",{}])"},
      {11, 0, "it's \"quoted\"');window.x=1;('", "", R"(["HANDLE_POINT_ARRAY","it's \"quoted\"');window.x=1;('",0])"},
  };
  // Total of messages the page should have received so far. A row that should send nothing leaves
  // it unchanged, so a stray message shows up at the next row that does send.
  size_t expected_count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ui.Run([&] { bridge.SendMessage(c.code, c.index, c.argument, c.trace_id); });
    if (c.received.empty()) continue;
    ++expected_count;
    ASSERT_TRUE(recorder.signal.WaitFor([&] { return recorder.LoggedLocked("message").size() >= expected_count; }));
    std::lock_guard<std::mutex> g(recorder.signal.lock());
    // Codes that send nothing left nothing in between.
    EXPECT_EQ(recorder.LoggedLocked("message").size(), expected_count);
    EXPECT_EQ(recorder.LoggedLocked("message").back(), c.received);
  }

  // A trace id with quotes, a backslash and line ends arrives as it was.
  ui.Run([&] { bridge.SendMessage(4, 7, "'next'", hard_id); });
  // The count still stands at the table's total, so one message beyond it must be the one just
  // sent.
  ASSERT_TRUE(recorder.signal.WaitFor([&] { return recorder.LoggedLocked("message").size() > expected_count; }));
  std::string received;
  {
    std::lock_guard<std::mutex> g(recorder.signal.lock());
    received = recorder.LoggedLocked("message").back();
  }
  Json::Value args, trace;
  ASSERT_TRUE(json_read::Parse(received, &args)) << received;
  ASSERT_EQ(args.size(), 3u) << received;
  EXPECT_EQ(args[0].asString(), "HANDLE_CHANGE_PAGE");
  // The record travels as JSON text inside the JSON array, so it takes a second parse to reach the
  // id and compare it with the original.
  ASSERT_TRUE(json_read::Parse(args[1].asString(), &trace)) << received;
  EXPECT_EQ(trace["trace_id"].asString(), hard_id);
  EXPECT_EQ(trace["trace_index"].asInt(), 7);
  EXPECT_EQ(args[2].asString(), "next");

  // The browser is closed and its report awaited before the owner goes, because destroying the
  // owner also destroys the view, which is its child window.
  ui.Run([&] { view->CloseBrowser(); });
  EXPECT_TRUE(recorder.signal.WaitFor([&] { return recorder.closed; }));
  ui.Run([&] { DestroyWindow(owner->GetHWND()); });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
