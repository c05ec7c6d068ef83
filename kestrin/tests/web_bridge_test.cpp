// The page bridge end to end: a page of the stand-in service in a real
// browser calls `jvs`, the host answers, the page's callback runs.
#include <cairo.h>
#include <gtest/gtest.h>

#include "web_browser_fixture.h"

namespace {

using web_test::Close;
using web_test::Open;
using web_test::RecordingClient;
using web_test::Runtime;
using web_test::Seen;

TEST(PageBridge, CallReachesHostAndAnswerReachesPageCallback) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = Open(client, Runtime::server()->base_url() + "/bridge/call.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("newDialog"); }));

  // a, 3, true go through; 1.5 and {} are left out.
  Seen call = client->Get("newDialog");
  ASSERT_EQ(call.args->GetSize(), 3u);
  EXPECT_EQ(call.args->GetType(0), VTYPE_STRING);
  EXPECT_EQ(call.args->GetString(0).ToString(), "a");
  EXPECT_EQ(call.args->GetType(1), VTYPE_INT);
  EXPECT_EQ(call.args->GetInt(1), 3);
  EXPECT_EQ(call.args->GetType(2), VTYPE_BOOL);
  EXPECT_TRUE(call.args->GetBool(2));

  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create("send_message");
  CefRefPtr<CefListValue> a = answer->GetArgumentList();
  a->SetInt(0, 1);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetString(0, "x");
  inner->SetDouble(1, 2.5);
  a->SetList(1, inner);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetNull("k");
  a->SetDictionary(2, dict);
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, answer));
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("log"); }));
  Seen log = client->Get("log");
  ASSERT_EQ(log.args->GetSize(), 3u);
  EXPECT_EQ(log.args->GetString(0).ToString(), "answer");
  EXPECT_EQ(log.args->GetString(1).ToString(), "send_message");
  EXPECT_EQ(log.args->GetString(2).ToString(), "[1,[\"x\",2.5],{\"k\":null}]");

  // The page's own red background in a snapshot that is a real PNG.
  std::string png = std::string(getenv("KESTRIN_DATA_ROOT")) + "/bridge.png";
  bool saved = false, done = false;
  browser->GetHost()->SaveSnapshot(png, [&](bool ok) { client->signal.Update([&] { saved = ok, done = true; }); });
  ASSERT_TRUE(client->signal.WaitFor([&] { return done; }));
  ASSERT_TRUE(saved);
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 320);
  EXPECT_EQ(cairo_image_surface_get_height(s), 240);
  const uint32_t* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  int stride = cairo_image_surface_get_stride(s) / 4;
  EXPECT_EQ(px[120 * stride + 160] & 0xFFFFFFu, 0xFF0000u);
  cairo_surface_destroy(s);
  Close(client);
}

TEST(PageBridge, CallsFromAnotherOriginAreDropped) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  // Same server, other origin: "localhost" is not the listed 127.0.0.1.
  std::string foreign = "http://localhost:" + std::to_string(Runtime::server()->port()) + "/bridge/foreign.html";
  CefRefPtr<CefBrowser> browser = Open(client, foreign);
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->loads == 1; }));
  browser->GetMainFrame()->LoadURL(Runtime::server()->base_url() + "/bridge/call.html");
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("newDialog"); }));
  {
    std::lock_guard<std::mutex> g(client->signal.lock());
    ASSERT_EQ(client->messages.size(), 1u);
    EXPECT_EQ(client->messages[0].args->GetString(0).ToString(), "a");
  }
  Close(client);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
