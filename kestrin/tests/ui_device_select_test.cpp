/*
 * Drives the device dialog through its real window and checks what ends up in the stored camera,
 * microphone and speaker names. Tests seed those names with Store, build the dialog with Open,
 * then post a button click and let ShowModal process it. ReadBack afterwards shows which names
 * changed. The fixture holds a temporary data root and one dialog per test, so the names must be
 * stored before Open for the preselection to see them.
 */
#include "controls/ui_device_select.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/path_util.h"
#include "controls/DeviceHelper.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "utils/config_ini.h"

namespace {

using DuiLib::CComboUI;

constexpr DWORD kStyle = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

struct Stored {
  std::wstring camera, microphone, speaker;
};

void Store(const Stored& s) {
  WriteStoredDevice(L"camera", s.camera);
  WriteStoredDevice(L"audio_in", s.microphone);
  WriteStoredDevice(L"audio_out", s.speaker);
}

// The braces fill Stored by position, so the order here must follow its member order.
Stored ReadBack() { return {ReadStoredDevice(L"camera"), ReadStoredDevice(L"audio_in"), ReadStoredDevice(L"audio_out")}; }

bool operator==(const Stored& a, const Stored& b) {
  return a.camera == b.camera && a.microphone == b.microphone && a.speaker == b.speaker;
}

class DeviceSelectTest : public ::testing::Test {
 protected:
  // Opens the dialog as the wizard does; it is laid out (and has read the
  // stored names) when this returns.
  void Open(int kind, const std::vector<std::wstring>& names) {
    // Names and kind go in before Create, so the window has both when it is laid out.
    dialog_.SetDeviceNames(names);
    dialog_.SetKind(kind);
    ASSERT_NE(dialog_.Create(nullptr, L"device", kStyle, 0, 0, 0, 0, 0), nullptr);
    dialog_.SetTitle(L"检测出多个扬声器");
    dialog_.CenterWindow();
    dialog_.m_PaintManager.UpdateLayout();
  }
  // The click is posted, not sent: it waits in the queue until ShowModal's loop dispatches it, and
  // the dialog's result comes back from there.
  UINT Run(const wchar_t* button) {
    EXPECT_TRUE(kit_test::PostClick(&dialog_, button)) << button;
    return dialog_.ShowModal();
  }
  CComboUI* Combo() { return static_cast<CComboUI*>(dialog_.m_PaintManager.FindControl(L"devices_combo")); }

  // Declared before dialog_, so the data root is set up first and outlives the dialog.
  testing_support::TempDataRoot root_;
  ui_device_select dialog_;
};

const Stored kStored = {L"前置摄像头", L"麦克风 (USB 音频)", L"扬声器 (Realtek)"};

TEST_F(DeviceSelectTest, StoredSecondEntryIsPreselectedAndConfirmWritesThePick) {
  Store(kStored);
  Open(ui_device_select::kSpeaker, {L"Windows默认设备", L"扬声器 (Realtek)", L"耳机"});
  EXPECT_EQ(dialog_.selected_index(), 1);
  EXPECT_EQ(Combo()->GetCurSel(), 1);
  EXPECT_EQ(Combo()->GetCount(), 3);
  EXPECT_EQ(kit_test::Text(&dialog_, L"lbTitle"), L"检测出多个扬声器");
  Combo()->SelectItem(2);  // the student picks the headphones
  EXPECT_EQ(Run(L"btnOK"), ui_device_select::kConfirmed);
  // Only the name for the dialog's kind may change; camera and microphone must come back as
  // seeded.
  Stored expected = kStored;
  expected.speaker = L"耳机";
  EXPECT_EQ(ReadBack(), expected);
}

TEST_F(DeviceSelectTest, StaleNamePreselectsTheFirstEntry) {
  Store(kStored);
  Open(ui_device_select::kMicrophone, {L"Windows默认设备", L"内置麦克风"});
  EXPECT_EQ(dialog_.selected_index(), 0);
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  // Confirming without a pick writes entry 0 over the stored name that matched nothing in the
  // list.
  EXPECT_EQ(Run(L"btnOK"), ui_device_select::kConfirmed);
  EXPECT_EQ(ReadBack().microphone, L"Windows默认设备");
  EXPECT_EQ(ReadBack().camera, kStored.camera);
}

TEST_F(DeviceSelectTest, EmptyListConfirmsWithTheStoredNamesUnchanged) {
  // Long names too: the wide reads take 1024 characters, not 127.
  std::wstring long_camera(300, L'摄');
  Stored stored = {long_camera, L"麦克风", L""};
  Store(stored);
  // The narrow read returns under 128 bytes, far short of the 300-character name, so ReadBack has
  // to go through the wide one.
  EXPECT_LT(ReadConfigIniString(GetConfigIniPath(), "MultMedia", "camera").size(), 128u);
  report_test::LogLines log("ui_device_select.cpp");
  Open(ui_device_select::kCamera, {});
  EXPECT_EQ(dialog_.selected_index(), -1);
  EXPECT_EQ(Combo()->GetCurSel(), -1);
  EXPECT_EQ(Run(L"btnOK"), ui_device_select::kConfirmed);
  EXPECT_EQ(log.Starting("device out of range , index : -1").size(), 1u) << log.All();
  EXPECT_EQ(ReadBack(), stored);
}

TEST_F(DeviceSelectTest, SkipAndCloseWriteNothing) {
  for (auto [button, result] : {std::pair{L"btnIgnor", ui_device_select::kSkipped},
                                std::pair{L"btnClose", ui_device_select::kClosed}}) {
    // With the file removed in each round, its presence after ShowModal can only mean that this
    // round wrote it.
    std::remove(GetConfigIniPath().c_str());
    ui_device_select dialog;
    dialog.SetDeviceNames({L"A", L"B"});
    dialog.SetKind(ui_device_select::kCamera);
    ASSERT_NE(dialog.Create(nullptr, L"device", kStyle, 0, 0, 0, 0, 0), nullptr);
    dialog.m_PaintManager.UpdateLayout();
    // Entry 1 is picked so that there is a choice which skip and close have to drop.
    static_cast<CComboUI*>(dialog.m_PaintManager.FindControl(L"devices_combo"))->SelectItem(1);
    EXPECT_TRUE(kit_test::PostClick(&dialog, button));
    EXPECT_EQ(dialog.ShowModal(), result);
    FILE* f = std::fopen(GetConfigIniPath().c_str(), "r");
    EXPECT_EQ(f, nullptr) << "config.ini written";
    if (f) std::fclose(f);
  }
}

TEST_F(DeviceSelectTest, Screenshot) {
  Store(kStored);
  Open(ui_device_select::kSpeaker, {L"Windows默认设备", L"扬声器 (Realtek)"});
  SIZE size = kit_test::WindowSize(dialog_.GetHWND());
  EXPECT_EQ(size.cx, 272);
  EXPECT_EQ(size.cy, 194);
  ASSERT_TRUE(kit_test::WaitPainted(dialog_.GetHWND()));
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(testing_support::SaveWindowPng(dialog_.GetHWND(), folder + "/ui_device_select.png"));
  // Closing through ShowModal ends the window before the fixture is torn down.
  EXPECT_TRUE(kit_test::PostClick(&dialog_, L"btnClose"));
  dialog_.ShowModal();
}

}  // namespace
