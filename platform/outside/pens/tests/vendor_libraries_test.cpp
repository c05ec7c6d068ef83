// The vendor libraries themselves: which thread their callbacks run on, and
// that nothing runs after a callback is unregistered or an instance freed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pens/RobotUsbWrapper.h"
#include "pens/RobotVirtualPen.h"
#include "pens/SignVirtualPen.h"
#include "pens/libSign.h"

namespace {

// Checks when the robot and sign libraries call back, and on which thread. Callbacks only count
// calls and note the thread, while the tests drive the virtual pens. Delivery happens on another
// thread, so a test waits for idle before it compares a count. Counts are running totals: an
// unchanged number shows that a closed device or an unregistered callback received nothing.
constexpr int kDeadlineMs = 5000;

class CountingCallback : public IRobotCallback {
 public:
  void OnStatusChange(int, int) override { Note(); }
  void OnRawReport(const uint8_t*) override { Note(); }
  void OnProcessedPoint(float, float, float, float, int) override {}
  std::atomic<int> calls{0};
  // Starts true and is only ever cleared, so a single call on the creating thread is enough to
  // fail the check.
  std::atomic<bool> off_caller_thread{true};
  std::thread::id caller = std::this_thread::get_id();

 private:
  void Note() {
    if (std::this_thread::get_id() == caller) off_caller_thread = false;
    ++calls;
  }
};

TEST(RobotUsbWrapperTest, CallbacksRunOnTheLibraryThreadUntilTheInstanceGoes) {
  RobotVirtualPen_Reset();
  IRobotInstance* instance = GetInstance();
  ASSERT_NE(nullptr, instance);
  // Asking again must give the same instance, not a second one.
  EXPECT_EQ(instance, GetInstance());
  CountingCallback callback;
  instance->RegisterCallback(0, &callback);
  RobotVirtualPen_Plug("RP", 7, 100, 100);
  ASSERT_EQ(0, instance->Open());
  RobotVirtualPen_Hover(1, 1);
  ASSERT_EQ(1, RobotVirtualPen_WaitIdle(kDeadlineMs));
  // One call for the plug's status and one for the hover report; processed points are not counted.
  EXPECT_EQ(2, callback.calls.load());
  EXPECT_TRUE(callback.off_caller_thread.load());
  instance->Close();
  RobotVirtualPen_Hover(2, 2);  // closed: raw reports stop
  ASSERT_EQ(1, RobotVirtualPen_WaitIdle(kDeadlineMs));
  EXPECT_EQ(2, callback.calls.load());
  DestroyInstance();
  RobotVirtualPen_Unplug();  // no instance: nothing to deliver to
  // No wait is needed, since DestroyInstance has already joined the delivery thread.
  EXPECT_EQ(2, callback.calls.load());
  RobotVirtualPen_SetInstanceAvailable(0);
  EXPECT_EQ(nullptr, GetInstance());
  // Also makes instances available again for tests that run later.
  RobotVirtualPen_Reset();
}

std::atomic<int> g_sign_calls{0};
std::atomic<bool> g_sign_off_thread{true};
// Set at the start of the test, because the plain callback functions have no object to keep it in.
std::thread::id g_test_thread;

int Notify(int, int, int) {
  if (std::this_thread::get_id() == g_test_thread) g_sign_off_thread = false;
  ++g_sign_calls;
  return 1;
}

int Data(int, int, int, int, int, uint32_t, uint32_t, int, int) {
  ++g_sign_calls;
  return 1;
}

TEST(LibSignTest, InfoNeedsAnOpenDeviceAndCallbacksStopWhenUnregistered) {
  g_test_thread = std::this_thread::get_id();
  SignVirtualPen_Reset();
  int32_t data = signRegisterDataCallBack(&Data);
  int32_t notify = signRegisterDevNotifyCallBack(&Notify);
  ASSERT_NE(0, data);
  ASSERT_NE(0, notify);
  // The two kinds of registration must get different handles, which the mix-up check further down
  // relies on.
  EXPECT_NE(data, notify);
  EXPECT_NE(0, signGetDeviceStatus());
  SignVirtualPen_Plug("SP", 0, 4096, 0, 3072);
  ASSERT_EQ(1, SignVirtualPen_WaitIdle(kDeadlineMs));
  // Plugging in causes exactly one notification. The counter is not reset, so the later totals
  // build on this one.
  EXPECT_EQ(1, g_sign_calls.load());
  EXPECT_TRUE(g_sign_off_thread.load());

  SignDeviceInfo info{};
  EXPECT_NE(0, signGetDeviceInfo(&info)) << "the range is unreadable until the device opens";
  SignVirtualPen_Hover(1, 1);  // not open: no data
  ASSERT_EQ(1, SignVirtualPen_WaitIdle(kDeadlineMs));
  EXPECT_EQ(1, g_sign_calls.load());
  ASSERT_EQ(0, signOpenDevice());
  ASSERT_EQ(0, signGetDeviceInfo(&info));
  EXPECT_EQ(4096, info.x_max);
  EXPECT_EQ(3072, info.y_max);
  EXPECT_STREQ("SP", info.name);
  SignVirtualPen_Hover(1, 1);
  ASSERT_EQ(1, SignVirtualPen_WaitIdle(kDeadlineMs));
  // The second call is the hover's data, which arrives now that the device is open.
  EXPECT_EQ(2, g_sign_calls.load());

  EXPECT_NE(0, signUnregisterDataCallBack(notify)) << "a handle of the other kind";
  // Succeeding here also proves that the refused call above left the data callback registered.
  EXPECT_EQ(0, signUnregisterDataCallBack(data));
  EXPECT_EQ(0, signUnregisterDevNotifyCallBack(notify));
  // Hover would reach the data callback and unplug the notification callback, so the unchanged
  // total covers both.
  SignVirtualPen_Hover(2, 2);
  SignVirtualPen_Unplug();
  ASSERT_EQ(1, SignVirtualPen_WaitIdle(kDeadlineMs));
  EXPECT_EQ(2, g_sign_calls.load());
  signCloseDevice();
  SignVirtualPen_Reset();
}

}  // namespace
