// The engine: listeners, notify-now, the fan-out, the connected count, the
// mode and the enabled gate, driven through the robot pen's virtual pen.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "pens/tstudy_com.h"
#include "stylor/StylorImpl.h"
#include "stylor/tests/pen_recorder.h"

namespace {

using stylor_test::Events;
using stylor_test::PenRecorder;

// Hands the engine back through the exported function that pairs with CreateDigitalPen, as a
// client of the library would.
struct PenDeleter {
  void operator()(Stylor::Stylor* pen) const { Stylor::DestroyDigitalStylor(pen); }
};
using PenPtr = std::unique_ptr<Stylor::Stylor, PenDeleter>;

// Counts the message-only windows COM keeps for single-threaded apartments. Each search goes on
// after the window found last, and the thread check leaves out apartments that belong to other
// threads.
size_t ApartmentWindowsOfThisThread() {
  size_t n = 0;
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, kComApartmentWindowClass, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, kComApartmentWindowClass, nullptr))
    if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) ++n;
  return n;
}

class StylorImplTest : public ::testing::Test {
 protected:
  void SetUp() override { stylor_test::ResetVirtualPens(); }
  void TearDown() override { stylor_test::ResetVirtualPens(); }

  static void Settle() { ASSERT_EQ(1, RobotVirtualPen_WaitIdle(stylor_test::kDeadlineMs)); }

  // A full stroke: raw 16000 x 11600 halves to board units.
  static void Stroke() {
    // On the board this is a down at 1000, 1000, then 1050 and 1100 across. The first move gives
    // no segment, the second gives one.
    RobotVirtualPen_Down(2000, 2000);
    RobotVirtualPen_Move(2100, 2000);
    RobotVirtualPen_Move(2200, 2000);
    RobotVirtualPen_Up(2200, 2000);  // the lift is a hover report where the pen left
    RobotVirtualPen_Hover(4000, 4000);
  }
};

TEST_F(StylorImplTest, NewEngineHasNoPenAndOpensNothing) {
  PenPtr pen(Stylor::CreateDigitalPen());
  ASSERT_TRUE(pen);
  EXPECT_EQ(0, pen->GetConnectedCount());
  EXPECT_FALSE(pen->IsRobotPenPresent());
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  EXPECT_EQ(0, RobotVirtualPen_ConfigLog(nullptr, 0)) << "no device may exist before SetMode";
  // -1 is the mode a new engine already has, so this call returns before opening anything.
  pen->SetMode(-1);
  EXPECT_EQ(0, RobotVirtualPen_ConfigLog(nullptr, 0));
  Stylor::DestroyDigitalStylor(nullptr);
}

TEST_F(StylorImplTest, NotifyNowTellsTheCurrentState) {
  PenPtr pen(Stylor::CreateDigitalPen());
  pen->SetMode(1);
  PenRecorder before;
  pen->AddDelegate(&before, true);
  // No pen has connected yet, so the name is empty and only the space after the word remains.
  EXPECT_EQ(Events({"disconnected "}), before.Take());

  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  Settle();
  EXPECT_EQ(Events({"connected RP-1"}), before.Take());
  PenRecorder after;
  // The answer comes from within AddDelegate on this thread, so there is nothing to wait for.
  pen->AddDelegate(&after, true);
  EXPECT_EQ(Events({"connected RP-1"}), after.Take());
  PenRecorder quiet;
  pen->AddDelegate(&quiet, false);
  EXPECT_TRUE(quiet.Take().empty());
  // The recorders are declared after the engine and so are destroyed before it; they must leave
  // the list while they still exist.
  pen->RemoveDelegate(&quiet);
  pen->RemoveDelegate(&after);
  pen->RemoveDelegate(&before);
}

TEST_F(StylorImplTest, ConnectionBeforeAnyListenerIsCounted) {
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  PenPtr pen(Stylor::CreateDigitalPen());
  // The attached pen is opened and reported inside this call, which is why the count can be
  // checked without waiting.
  pen->SetMode(1);
  EXPECT_EQ(1, pen->GetConnectedCount());
  EXPECT_TRUE(pen->IsRobotPenPresent()) << "the robot pen reports its own name, not robot_pen";
  PenRecorder listener;
  pen->AddDelegate(&listener, true);
  EXPECT_EQ(Events({"connected RP-1"}), listener.Take());
  pen->RemoveDelegate(&listener);
}

TEST_F(StylorImplTest, SameListenerTwiceHearsTwiceUntilOneRemoval) {
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  PenPtr pen(Stylor::CreateDigitalPen());
  pen->SetMode(1);
  PenRecorder listener;
  PenRecorder other;
  pen->AddDelegate(&listener, false);
  pen->AddDelegate(&other, false);
  // The list now holds listener, other, listener, and each entry gets its own call for one hover.
  pen->AddDelegate(&listener, false);
  RobotVirtualPen_Hover(1000, 1000);
  Settle();
  EXPECT_EQ(Events({"hover 500 500", "hover 500 500"}), listener.Take());
  EXPECT_EQ(Events({"hover 500 500"}), other.Take());

  // Each call takes out one entry, so two are needed before this listener falls silent.
  pen->RemoveDelegate(&listener);
  pen->RemoveDelegate(&listener);
  pen->RemoveDelegate(&listener);  // not in the list: nothing changes
  RobotVirtualPen_Hover(2000, 2000);
  Settle();
  EXPECT_TRUE(listener.Take().empty());
  EXPECT_EQ(Events({"hover 1000 1000"}), other.Take());
  pen->RemoveDelegate(&other);
}

TEST_F(StylorImplTest, SetEnabledGatesOnlyPenEvents) {
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  PenPtr pen(Stylor::CreateDigitalPen());
  pen->SetMode(1);
  PenRecorder listener;
  pen->AddDelegate(&listener, false);

  pen->SetEnabled(false);
  // None of the stroke may be heard, while the unplugging and the new pen after it still are.
  Stroke();
  RobotVirtualPen_Unplug();
  Settle();
  RobotVirtualPen_Plug("RP-2", 7, 16000, 11600);
  Settle();
  EXPECT_EQ(Events({"disconnected RP-1", "connected RP-2"}), listener.Take());

  // The gate is read when an event is delivered, not when the pen makes it, so the queue has to be
  // empty before it opens again.
  pen->SetEnabled(true);
  Stroke();
  Settle();
  EXPECT_EQ(Events({"down", "move 1050 1000 1", "move 1100 1000 1", "segment 1050 1000 1100 1000 1", "up",
                    "hover 1100 1000", "hover 2000 2000"}),
            listener.Take());
  pen->RemoveDelegate(&listener);
}

TEST_F(StylorImplTest, CountFollowsReportsAndRobotPresence) {
  PenPtr pen(Stylor::CreateDigitalPen());
  pen->SetMode(1);
  EXPECT_FALSE(pen->IsRobotPenPresent());
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  SignVirtualPen_Plug("SP", 0, 4096, 0, 3072);
  Settle();
  // The two vendor libraries deliver on separate threads, so each one needs its own wait.
  ASSERT_EQ(1, SignVirtualPen_WaitIdle(stylor_test::kDeadlineMs));
  EXPECT_EQ(2, pen->GetConnectedCount());
  EXPECT_TRUE(pen->IsRobotPenPresent());
  RobotVirtualPen_Unplug();
  Settle();
  // The count drops from 2 to 1 because the other pen stays connected.
  EXPECT_EQ(1, pen->GetConnectedCount());
  EXPECT_FALSE(pen->IsRobotPenPresent()) << "another kind of pen is not the robot pen";
}

TEST_F(StylorImplTest, NewModeReopensDevicesAndStartsTheCountOver) {
  RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  PenPtr pen(Stylor::CreateDigitalPen());
  pen->SetMode(1);
  EXPECT_EQ(1, pen->GetConnectedCount());
  char log[512];
  RobotVirtualPen_ConfigLog(log, sizeof(log));
  const std::string first_open = log;

  pen->SetMode(1);
  RobotVirtualPen_ConfigLog(log, sizeof(log));
  EXPECT_EQ(first_open, log) << "the same mode reopens nothing";

  PenRecorder listener;
  pen->AddDelegate(&listener, false);
  pen->SetMode(0);
  RobotVirtualPen_ConfigLog(log, sizeof(log));
  // The log goes on growing, so a second complete open shows as the same text twice.
  EXPECT_EQ(first_open + first_open, log);
  EXPECT_EQ(1, pen->GetConnectedCount()) << "closing must not leave the old connection counted";
  EXPECT_TRUE(pen->IsRobotPenPresent());
  // There is no disconnected report, because a device that is closed says nothing; the listener
  // hears only the reopened one.
  EXPECT_EQ(Events({"connected RP-1"}), listener.Take());
  pen->RemoveDelegate(&listener);
}

// Notes the thread each pen event ran on.
class ThreadNotingRecorder : public PenRecorder {
 public:
  void OnPenDown() override {
    // Noted before the base class records the event, so a test that has waited for the event finds
    // the thread already in the list.
    threads.push_back(GetCurrentThreadId());
    PenRecorder::OnPenDown();
  }
  std::vector<DWORD> threads;  // written on the UI thread, read after it has finished
};

// The vendor's events run on the UI thread that created the engine, from
// its plain message loop, and stop with the devices that advised them.
TEST_F(StylorImplTest, TstudyPenReportsInTheCreatingThreadsMessageLoop) {
  // Declared before the engine, so it outlives it.
  ThreadNotingRecorder listener;
  PenPtr pen;
  testing_support::UiThread ui;
  ui.Run([&] {
    pen.reset(Stylor::CreateDigitalPen());
    pen->SetMode(1);
    pen->AddDelegate(&listener, false);
  });
  // Fires the events from a thread of its own and joins it. On return they are posted to the UI
  // thread but not necessarily run, so the test has to wait for them separately.
  auto on_vendor_thread = [](void (*fire)()) {
    std::thread vendor(fire);
    vendor.join();
  };
  on_vendor_thread([] {
    TstudyVirtualPen_Connect(L"TS");
    TstudyVirtualPen_Down();
    TstudyVirtualPen_Point(0, 0, 9);
    TstudyVirtualPen_Up();
  });
  ASSERT_TRUE(listener.WaitUntilHeard(4, std::chrono::milliseconds(stylor_test::kDeadlineMs)));
  // In mode 1 the raw point 0, 0 becomes 3483, 0 before scaling, and 3483 * 8000 / 6900 is 4038
  // once cut to a whole number. A single point gives a move without a segment.
  EXPECT_EQ(Events({"connected TS", "down", "move 4038 0 9", "up"}), listener.Take());
  // Only the down notes its thread, hence a single entry.
  EXPECT_EQ(std::vector<DWORD>({ui.thread_id()}), listener.threads);
  ui.Run([&] {
    EXPECT_EQ(1, pen->GetConnectedCount());
    EXPECT_FALSE(pen->IsRobotPenPresent());
  });

  // Events still waiting for the loop when a new mode closes their device
  // are dropped; the reopened device reports in its own mode.
  ui.Run([&] {
    // The UI thread is busy inside this block and does not run its loop, so both events are still
    // queued when SetMode closes their device.
    on_vendor_thread([] {
      TstudyVirtualPen_Down();
      TstudyVirtualPen_Hover(0, 0);
    });
    pen->SetMode(0);
  });
  on_vendor_thread([] { TstudyVirtualPen_Hover(0, 0); });
  ASSERT_TRUE(listener.WaitUntilHeard(1, std::chrono::milliseconds(stylor_test::kDeadlineMs)));
  // Mode 0 has no shift, so 0, 0 stays there, where mode 1 would give 4038 0. The lone entry also
  // shows that the two queued events were dropped.
  EXPECT_EQ(Events({"hover 0 0"}), listener.Take());

  ui.Run([&] {
    // The matching check after the reset finds no window only if each entry into the apartment,
    // the one before the change of mode included, was paired with a leave.
    EXPECT_EQ(1u, ApartmentWindowsOfThisThread());
    pen->RemoveDelegate(&listener);
    // Destroyed on the UI thread because the device has to leave the apartment on the thread that
    // entered it.
    pen.reset();
    EXPECT_EQ(0u, ApartmentWindowsOfThisThread()) << "the closed device left its apartment";
  });
  EXPECT_EQ(0, TstudyVirtualPen_StartedServers());
  on_vendor_thread([] { TstudyVirtualPen_Down(); });
  // Runs whatever is still queued, so a late event would have reached the listener before the last
  // check.
  ui.Run([] { stylor_test::DrainMessages(); });
  EXPECT_TRUE(listener.Take().empty());
}

}  // namespace
