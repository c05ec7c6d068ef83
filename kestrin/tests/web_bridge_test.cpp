// The page bridge end to end: a page of the stand-in service in a real
// browser calls `jvs`, the host answers, the page's callback runs.
#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

#include "testing/web_browser_fixture.h"

namespace {

using web_test::Close;
using web_test::Open;
using web_test::RecordingClient;
using web_test::Runtime;
using web_test::Seen;

// One round trip: the page's call is recorded by the client, the test answers with a process
// message to the renderer, and the page's callback calls log with what it received.
TEST(PageBridge, CallReachesHostAndAnswerReachesPageCallback) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = Open(client, Runtime::server()->base_url() + "/bridge/call.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("newDialog"); }));

  // a, 3, true go through; 1.5 and {} are left out.
  Seen call = client->Get("newDialog");
  // A size of 3 means that the values left out add no slots here. In ValuesBothWays a later value
  // that does go through keeps such gaps in the list as nulls.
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
  // SetList hands inner over to a, after which the old reference is no longer valid for changes.
  // It therefore has to be filled before this call, and the same goes for dict below.
  a->SetList(1, inner);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetNull("k");
  a->SetDictionary(2, dict);
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, answer));
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("log"); }));
  Seen log = client->Get("log");
  ASSERT_EQ(log.args->GetSize(), 3u);
  // The callback's arguments are a fixed word, the name of the message and its argument list as
  // JSON text.
  EXPECT_EQ(log.args->GetString(0).ToString(), "answer");
  EXPECT_EQ(log.args->GetString(1).ToString(), "send_message");
  EXPECT_EQ(log.args->GetString(2).ToString(), "[1,[\"x\",2.5],{\"k\":null}]");

  // The page's own red background in a snapshot that is a real PNG.
  std::string png = std::string(getenv("KESTRIN_DATA_ROOT")) + "/bridge.png";
  bool saved = false, done = false;
  // The snapshot finishes later, through this callback. Both flags are set inside one Update, so
  // the wait below wakes on done and saved already holds the result.
  browser->GetHost()->SaveSnapshot(png, [&](bool ok) { client->signal.Update([&] { saved = ok, done = true; }); });
  ASSERT_TRUE(client->signal.WaitFor([&] { return done; }));
  ASSERT_TRUE(saved);
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  // cairo returns an error surface instead of null when the file is missing or is no PNG, so the
  // status has to be checked before the pixels are read.
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 320);
  EXPECT_EQ(cairo_image_surface_get_height(s), 240);
  const uint32_t* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
  // The stride is in bytes and may include padding; divided by 4 it counts pixels per row.
  int stride = cairo_image_surface_get_stride(s) / 4;
  // Row 120, column 160 is the middle of the 320 by 240 picture. The mask drops the top byte and
  // leaves red, green and blue.
  EXPECT_EQ(px[120 * stride + 160] & 0xFFFFFFu, 0xFF0000u);
  cairo_surface_destroy(s);
  Close(client);
}

TEST(PageBridge, CallsFromAnotherOriginAreDropped) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  // Same server, other origin: "localhost" is not the listed 127.0.0.1.
  std::string foreign = "http://localhost:" + std::to_string(Runtime::server()->port()) + "/bridge/foreign.html";
  CefRefPtr<CefBrowser> browser = Open(client, foreign);
  // Waiting for the load gives the foreign page its turn before the browser moves on.
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->loads == 1; }));
  // The same client then visits a listed origin. Its call proves that the bridge works, so an
  // absent foreign call was dropped and not merely late or broken.
  browser->GetMainFrame()->LoadURL(Runtime::server()->base_url() + "/bridge/call.html");
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("newDialog"); }));
  {
    // messages is read directly here and not through Get, so the test takes the lock itself; the
    // block gives it back before Close.
    std::lock_guard<std::mutex> g(client->signal.lock());
    ASSERT_EQ(client->messages.size(), 1u);
    EXPECT_EQ(client->messages[0].args->GetString(0).ToString(), "a");
  }
  Close(client);
}

TEST(PageBridge, ValuesBothWays) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefBrowser> browser = Open(client, Runtime::server()->base_url() + "/bridge/values.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client->signal.WaitFor([&] { return client->Has("notify") && !client->LoggedLocked("ready").empty(); }));

  // Booleans, 32-bit integers and strings go through; everything else
  // leaves its position empty, read as null.
  CefRefPtr<CefListValue> in = client->Get("notify").args;
  // text is the value written out, and it is empty for null. Both ends of the 32-bit range stay
  // integers, and an empty string stays a string instead of becoming null. The final false keeps
  // the nulls before it within the list.
  struct Slot {
    CefValueType type;
    const char* text;
  } want[] = {
      {VTYPE_INT, "-5"},  {VTYPE_INT, "2147483647"}, {VTYPE_NULL, ""},   {VTYPE_INT, "-2147483648"},
      {VTYPE_INT, "1000"}, {VTYPE_STRING, ""},       {VTYPE_STRING, "\xe6\x97\xa5\xe6\x9c\xac"},
      {VTYPE_NULL, ""},   {VTYPE_NULL, ""},          {VTYPE_NULL, ""},   {VTYPE_NULL, ""},
      {VTYPE_NULL, ""},   {VTYPE_NULL, ""},          {VTYPE_BOOL, "false"},
  };
  ASSERT_EQ(in->GetSize(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < in->GetSize(); ++i) {
    // The type is asserted first because it decides which getter is used for the text.
    ASSERT_EQ(in->GetType(i), want[i].type) << i;
    std::string text = want[i].type == VTYPE_INT      ? std::to_string(in->GetInt(i))
                       : want[i].type == VTYPE_STRING ? in->GetString(i).ToString()
                       : want[i].type == VTYPE_BOOL   ? (in->GetBool(i) ? "true" : "false")
                                                      : "";
    EXPECT_EQ(text, want[i].text) << i;
  }

  // fill builds the arguments of one message to the page, and json is the text the page has to log
  // for them. Setting only index 2 of an empty list fills 0 and 1 with nulls, hence [null,null,1].
  struct Case {
    const char* name;
    std::function<void(CefRefPtr<CefListValue>)> fill;
    const char* json;
  } cases[] = {
      {"empty", [](CefRefPtr<CefListValue>) {}, "[]"},
      {"scalars",
       [](CefRefPtr<CefListValue> l) {
         l->SetNull(0);
         l->SetBool(1, false);
         l->SetInt(2, -7);
         // 0.25 has an exact binary form, so its text has no rounding digits.
         l->SetDouble(3, 0.25);
         l->SetString(4, "\xe6\x97\xa5 \"q\"");
       },
       "[null,false,-7,0.25,\"\xe6\x97\xa5 \\\"q\\\"\"]"},
      {"gap", [](CefRefPtr<CefListValue> l) { l->SetInt(2, 1); }, "[null,null,1]"},
      {"binary is null",
       [](CefRefPtr<CefListValue> l) {
         // Binary data has no JSON form; it turns into null both in a list and under a dictionary
         // key, and the key itself is kept.
         l->SetBinary(0, CefBinaryValue::Create("ab", 2));
         CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
         d->SetBinary("b", CefBinaryValue::Create("c", 1));
         l->SetDictionary(1, d);
       },
       "[null,{\"b\":null}]"},
      {"nested, keys in order",
       [](CefRefPtr<CefListValue> l) {
         CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
         CefRefPtr<CefListValue> inner = CefListValue::Create();
         inner->SetInt(0, 1);
         CefRefPtr<CefDictionaryValue> deep = CefDictionaryValue::Create();
         deep->SetList("b", CefListValue::Create());
         inner->SetDictionary(1, deep);
         // "c" is set before "a" but comes out after it: the keys are written in sorted order, not
         // in the order of setting.
         d->SetDictionary("c", CefDictionaryValue::Create());
         d->SetList("a", inner);
         l->SetDictionary(0, d);
       },
       "[{\"a\":[1,{\"b\":[]}],\"c\":{}}]"},
  };
  size_t answers = 0;
  for (const auto& c : cases) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("echo");
    c.fill(m->GetArgumentList());
    ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, m)) << c.name;
    ++answers;
    // Waiting for exactly as many echoes as messages sent makes back() the answer to this case and
    // not to an earlier one.
    ASSERT_TRUE(client->signal.WaitFor([&] { return client->LoggedLocked("echo").size() == answers; })) << c.name;
    EXPECT_EQ(client->Logged("echo").back(), c.json) << c.name;
  }
  Close(client);
}

}  // namespace

// GoogleTest takes ownership of the Runtime, sets it up before the first test and tears it down
// after the last.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
