/*
 * Checks who frees a UIMessage and when its receiver is called. Dispatching hands the record to a
 * receiver that is still registered as live, which then owns it; with a dead or null receiver, or
 * after a failed post, the record is freed without a call.
 */
#include "UIMessage.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Receiver : UIMessageReciver {
  void OnUIMessage(UIMessage* message) override {
    // The name is copied first, since the receiver owns the record and deletes it here.
    last = message->name;
    delete message;
  }
  std::string last;
};

UIMessage* Message(UIMessageReciver* receiver, const char* name) {
  auto* message = new UIMessage;
  message->name = name;
  message->receiver = receiver;
  return message;
}

TEST(UIMessageTest, OnlyLiveReceiversAreCalled) {
  Receiver live;
  auto gone = std::make_unique<Receiver>();
  UIMessageReciver* gone_address = gone.get();
  EXPECT_TRUE(IsLiveUIMessageReciver(&live));
  EXPECT_TRUE(IsLiveUIMessageReciver(gone_address));
  gone.reset();
  // The old address is only looked up, never dereferenced.
  EXPECT_FALSE(IsLiveUIMessageReciver(gone_address));

  DispatchUIMessage(Message(&live, "GetBeans"));
  EXPECT_EQ(live.last, "GetBeans");
  // Freed, not handed to freed memory (the sanitizer would see either).
  DispatchUIMessage(Message(gone_address, "RecoveryTablist"));
  DispatchUIMessage(Message(nullptr, "none"));
  DispatchUIMessage(nullptr);
}

TEST(UIMessageTest, CopiesRegisterThemselves) {
  auto original = std::make_unique<Receiver>();
  Receiver copy(*original);
  // With the original gone, only the copy's own registration can make it live.
  original.reset();
  EXPECT_TRUE(IsLiveUIMessageReciver(&copy));
}

TEST(UIMessageTest, FailedPostFreesTheRecord) {
  Receiver live;
  EXPECT_FALSE(PostUIMessage(nullptr, Message(&live, "x")));  // the leak check sees a lost record
  EXPECT_FALSE(PostUIMessage(reinterpret_cast<HWND>(0x7fff0001), Message(&live, "x")));
  EXPECT_TRUE(live.last.empty());
}

}  // namespace
