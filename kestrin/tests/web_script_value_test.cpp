// Text from a peer or the service put into a page script through the one
// encoder: it reaches the page's function as it was and runs nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_writer.h"
#include "testing/web_browser_fixture.h"

namespace {

using web_test::Close;
using web_test::Open;
using web_test::RecordingClient;
using web_test::Runtime;

TEST(ScriptValue, HardCharactersArriveAsTextAndRunNothing) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = Open(client, Runtime::server()->base_url() + "/bridge/script_value.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client->signal.WaitFor([&] { return !client->LoggedLocked("ready").empty(); }));

  const std::vector<std::string> values = {
      "plain 老师",
      "x\", window.injected = true, \"",
      "'); window.injected = true; ('",
      "\\\"); window.injected = true; //",
      "line\nbreak\r\ttab\x01\x1f\x7f",
      "\u2028window.injected = true;\u2029",
      "</script><script>window.injected = true;</script>",
      "${window.injected = true}`",
  };
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    browser->GetMainFrame()->ExecuteJavaScript("show(" + JsonStringLiteral(values[i]) + ");", "", 0);
    ASSERT_TRUE(client->signal.WaitFor([&] { return client->LoggedLocked("injected").size() == i + 1; }));
    EXPECT_EQ(client->Logged("value").at(i), values[i]);
    EXPECT_EQ(client->Logged("injected").at(i), "false");
  }
  // The page does see an injection: the same text pasted in unencoded.
  browser->GetMainFrame()->ExecuteJavaScript("show(\"" + values[1] + "\");", "", 0);
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->LoggedLocked("injected").size() == values.size() + 1; }));
  EXPECT_EQ(client->Logged("injected").back(), "true");
  Close(client);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
