// The device list popup: the stored name selects the last equal entry when
// it shows, a pick posts to the target and writes the three keys as read at
// the showing, a sender that is no entry is ignored, losing activation
// hides it and tells the delegate once.
#include "controls/ui_popup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/path_util.h"
#include "controls/DeviceHelper.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

namespace {

using DuiLib::COptionUI;

constexpr DWORD kStyle = WS_POPUPWINDOW;

class CountingDelegate : public ui_popup::Delegate {
 public:
  void OnPopupHidden() override { ++hidden; }
  int hidden = 0;
};

// Dispatches what is queued for that window only.
void PumpWindow(HWND hwnd) {
  // The window filter leaves a WM_DEVICE_PICKED posted to the target in the queue, so Picks can
  // still find it after the popup's own messages have run.
  MSG msg;
  while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(target_.Create(nullptr, L"target", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  }
  void TearDown() override {
    // The window goes before the object, because the messages of its destruction are still handled
    // by that object. popup_ is null when a test stopped before Make.
    if (popup_ && IsWindow(popup_->GetHWND())) DestroyWindow(popup_->GetHWND());
    popup_.reset();
    DestroyWindow(target_.GetHWND());
  }
  // Fills the fields before Create, so they are in place when the window is built. A second call
  // in one test, as in a loop over kinds, first destroys the window of the earlier popup.
  void Make(int kind, std::vector<std::wstring> names) {
    if (popup_ && IsWindow(popup_->GetHWND())) DestroyWindow(popup_->GetHWND());
    popup_ = std::make_unique<ui_popup>();
    popup_->device_names_ = std::move(names);
    popup_->kind_ = kind;
    popup_->target_ = target_.GetHWND();
    popup_->delegate_ = &delegate_;
    ASSERT_NE(popup_->Create(target_.GetHWND(), kind == ui_popup::kCamera ? L"pPopup1" : L"pPopup", kStyle, 0, 0, 0, 0,
                            0),
              nullptr);
  }
  // Hides first, so that a repeated call is a new showing and the stored name is read again. The
  // forced layout gives the entries their places before a click or a size is checked.
  void Show() {
    popup_->ShowWindow(false, false);
    popup_->ShowWindow(true, true);
    popup_->m_PaintManager.UpdateLayout();
  }
  // Entry i as the list holds it now (names of rebuilt entries are looked
  // up by the tree: the kit's name table keeps the first build's).
  COptionUI* Option(int i) {
    popup_->m_PaintManager.UpdateLayout();
    auto* list = static_cast<DuiLib::CContainerUI*>(popup_->m_PaintManager.FindControl(L"lay_dev"));
    // The list holds two items for each entry and the row is the first of them, so entry 2 is item
    // 4. The option is the row's second child.
    auto* row = list ? static_cast<DuiLib::CContainerUI*>(list->GetItemAt(2 * i)) : nullptr;
    return row ? static_cast<COptionUI*>(row->GetItemAt(1)) : nullptr;
  }
  bool Selected(int i) {
    COptionUI* option = Option(i);
    return option && option->IsSelected();
  }
  int Entries() {
    auto* list = static_cast<DuiLib::CContainerUI*>(popup_->m_PaintManager.FindControl(L"lay_dev"));
    // Three names make six items, hence the halving. -1 tells a missing list from an empty one,
    // which gives 0.
    return list ? list->GetCount() / 2 : -1;
  }
  // The picks posted to the target so far: (kind, index).
  std::vector<std::pair<WPARAM, LPARAM>> Picks() {
    std::vector<std::pair<WPARAM, LPARAM>> picks;
    MSG msg;
    // Takes the messages out of the queue, so a second call returns only picks posted since the
    // first.
    while (PeekMessageW(&msg, target_.GetHWND(), WM_DEVICE_PICKED, WM_DEVICE_PICKED, PM_REMOVE)) {
      picks.push_back({msg.wParam, msg.lParam});
    }
    return picks;
  }
  void Click(int i) {
    COptionUI* option = Option(i);
    ASSERT_NE(option, nullptr);
    // Checks that the name carries the same index as the place in the list, since the click goes
    // by place and the expected pick by index.
    ASSERT_EQ(option->GetName(), (L"device_" + std::to_wstring(i)).c_str());
    HWND hwnd = popup_->GetHWND();
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, kit_test::CentreOf(option));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, kit_test::CentreOf(option));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, kit_test::CentreOf(option));
    PumpWindow(hwnd);
  }

  testing_support::TempDataRoot root_;
  ui_popup target_;  // any window of the kit does as the target
  std::unique_ptr<ui_popup> popup_;
  // Declared after popup_, so it would be destroyed first. TearDown resets popup_ before that,
  // which keeps the raw pointer set in Make valid for as long as the popup lives.
  CountingDelegate delegate_;
};

TEST_F(PopupTest, ShowingSelectsTheLastEqualStoredNameAndSizesToTheList) {
  WriteStoredDevice(L"audio_in", L"USB 麦克风");
  // Entries 0 and 2 both equal the stored name. A search that stopped at the first match would
  // give 0, so the expected 2 shows that the last one wins.
  Make(ui_popup::kMicrophone, {L"USB 麦克风", L"内置麦克风", L"USB 麦克风"});
  Show();
  EXPECT_EQ(popup_->selected_index(), 2);
  EXPECT_EQ(Entries(), 3);
  EXPECT_FALSE(Selected(0));
  EXPECT_TRUE(Selected(2));
  SIZE size = kit_test::WindowSize(popup_->GetHWND());
  EXPECT_EQ(size.cx, 140);
  EXPECT_EQ(size.cy, 90);

  // A stored name no entry has keeps the previous selection.
  WriteStoredDevice(L"audio_in", L"蓝牙耳机");
  Show();
  EXPECT_EQ(popup_->selected_index(), 2);
  EXPECT_TRUE(Selected(2));
}

TEST_F(PopupTest, NothingStoredSelectsNothingAndAnEmptyListIsEmpty) {
  Make(ui_popup::kCamera, {});
  Show();
  EXPECT_EQ(popup_->selected_index(), -1);
  EXPECT_EQ(kit_test::WindowSize(popup_->GetHWND()).cy, 24);
  // 0 and not -1: the list control is there and has no items.
  EXPECT_EQ(Entries(), 0);
}

TEST_F(PopupTest, PickPostsKindAndIndexAndWritesTheKeysAsReadAtTheShowing) {
  struct Case {
    int kind;
    const wchar_t* key;
  } cases[] = {{ui_popup::kMicrophone, L"audio_in"}, {ui_popup::kCamera, L"camera"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // All three keys are stored anew for each kind, because the pick of the pass before has
    // changed one: the microphone pass leaves "乙" in audio_in, where the camera pass expects
    // "麦克风". None of these names is an entry, so no showing selects anything and the index 1 can
    // only come from the click.
    WriteStoredDevice(L"camera", L"前置摄像头");
    WriteStoredDevice(L"audio_in", L"麦克风");
    WriteStoredDevice(L"audio_out", L"扬声器");
    Make(c.kind, {L"甲", L"乙", L"丙"});
    Show();
    // Written by another window after the showing: the pick overwrites it.
    WriteStoredDevice(L"audio_out", L"耳机");
    Click(1);
    EXPECT_EQ(Picks(), (std::vector<std::pair<WPARAM, LPARAM>>{{c.kind, 1}}));
    EXPECT_EQ(popup_->selected_index(), 1);
    EXPECT_TRUE(IsWindowVisible(popup_->GetHWND())) << "a pick does not hide it";
    EXPECT_EQ(ReadStoredDevice(c.key), L"乙");
    // The showing read "扬声器", then "耳机" was stored, and the pick put "扬声器" back.
    EXPECT_EQ(ReadStoredDevice(L"audio_out"), L"扬声器");
    EXPECT_EQ(ReadStoredDevice(c.kind == ui_popup::kCamera ? L"audio_in" : L"camera"),
              c.kind == ui_popup::kCamera ? L"麦克风" : L"前置摄像头");
  }
}

TEST_F(PopupTest, ClicksFromOtherControlsAreNoPicks) {
  Make(ui_popup::kMicrophone, {L"甲", L"乙"});
  Show();
  report_test::LogLines log("ui_popup.cpp");
  DuiLib::CControlUI* list = popup_->m_PaintManager.FindControl(L"lay_dev");
  ASSERT_NE(list, nullptr);
  // With entries 0 and 1, device_2 is just past the end. The others have a tail after the digit, a
  // negative number, a wrong separator and no digits at all. Each must be refused with a log line
  // of its own, which makes the five counted below.
  for (const wchar_t* name : {L"device_2", L"device_1x", L"device_-1", L"devicex1", L"device_"}) {
    auto* stray = new DuiLib::CButtonUI;
    stray->SetName(name);
    // The list takes the button over and deletes it with its other items, so the test does not.
    static_cast<DuiLib::CContainerUI*>(list)->Add(stray);
    popup_->m_PaintManager.SendNotify(stray, DUI_MSGTYPE_CLICK);
  }
  EXPECT_TRUE(Picks().empty());
  EXPECT_EQ(popup_->selected_index(), -1);
  EXPECT_EQ(log.Starting("device popup: click from").size(), 5u) << log.All();
  EXPECT_EQ(ReadStoredDevice(L"audio_in"), L"");
}

TEST_F(PopupTest, LosingActivationHidesItAndTellsTheDelegateOnce) {
  Make(ui_popup::kMicrophone, {L"甲", L"乙"});
  Show();
  // The popup must be active to begin with, or activating the other window would take nothing from
  // it.
  ASSERT_EQ(GetActiveWindow(), popup_->GetHWND());
  ui_popup other;
  ASSERT_NE(other.Create(nullptr, L"other", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  SetActiveWindow(other.GetHWND());
  PumpWindow(popup_->GetHWND());
  EXPECT_FALSE(IsWindowVisible(popup_->GetHWND()));
  EXPECT_EQ(delegate_.hidden, 1);
  // Destroying the other window can move the activation again, and the already hidden popup must
  // not report a second time.
  DestroyWindow(other.GetHWND());
  EXPECT_EQ(delegate_.hidden, 1);
}

TEST_F(PopupTest, Screenshot) {
  WriteStoredDevice(L"camera", L"USB 摄像头");
  // The stored name is entry 1, so the picture shows a selected row between two others, and the
  // last name is long on purpose. The picture is only saved, not compared.
  Make(ui_popup::kCamera, {L"Integrated Camera", L"USB 摄像头", L"一个名字很长很长很长的虚拟摄像头"});
  Show();
  ASSERT_TRUE(kit_test::WaitPainted(popup_->GetHWND()));
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(testing_support::SaveWindowPng(popup_->GetHWND(), folder + "/ui_popup.png"));
}

}  // namespace
