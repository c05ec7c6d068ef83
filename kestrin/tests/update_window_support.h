// The update window under test: it records how it closed and whether it was
// freed, and its failure box takes a picture of itself and clicks a button
// from a list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "windows/ui_update.h"

namespace update_test {

struct Outcome {
  bool deleted = false;
  UINT closed_with = 0;
  // Clicked in the failure boxes, one per box; a box past the list gives up.
  std::vector<std::wstring> box_clicks;
  int boxes = 0;
  std::vector<std::string> paths_at_failure;
  std::string box_reference;  // the first box is compared with it
};

class ScriptedFailureBox : public ui_download_state {
 public:
  ScriptedFailureBox(std::wstring click, std::string reference)
      : click_(std::move(click)), reference_(std::move(reference)) {}

 protected:
  static constexpr UINT kAct = WM_APP + 7;
  void InitWindow() override {
    ui_download_state::InitWindow();
    PostMessage(kAct);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg != kAct) return ui_download_state::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    EXPECT_EQ(kit_test::WindowSize(m_hWnd).cx, 340);
    EXPECT_EQ(kit_test::WindowSize(m_hWnd).cy, 290);
    if (!reference_.empty()) {
      EXPECT_TRUE(kit_test::WaitPainted(m_hWnd));
      EXPECT_TRUE(testing_support::MatchesReferencePng(m_hWnd, kit_test::DataPath(reference_)));
    }
    EXPECT_TRUE(kit_test::PostClick(this, click_.c_str())) << "no visible button";
    return 0;
  }

 private:
  std::wstring click_;
  std::string reference_;
};

class TestUpdate : public ui_update {
 public:
  TestUpdate(Outcome* outcome, const std::string& version, const std::string& notes, const std::string& url,
             bool forced)
      : ui_update(version, notes, url, forced), outcome_(outcome) {}
  ~TestUpdate() override { outcome_->deleted = true; }

 protected:
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    outcome_->closed_with = static_cast<UINT>(wParam);
    return ui_update::OnClose(uMsg, wParam, lParam, bHandled);
  }
  ui_download_state* NewFailureBox() override {
    size_t index = static_cast<size_t>(outcome_->boxes++);
    outcome_->paths_at_failure.push_back(installer_path());
    std::wstring click = index < outcome_->box_clicks.size() ? outcome_->box_clicks[index] : L"btnCancle";
    return new ScriptedFailureBox(click, index == 0 ? outcome_->box_reference : std::string());
  }

 private:
  Outcome* outcome_;
};

// Made shown, on the calling thread; pump its messages to run it.
inline TestUpdate* Open(Outcome* outcome, const std::string& url, bool forced,
                        const std::string& notes = "1. 修复了白板卡顿\n2. 新增课堂回放") {
  auto* wnd = new TestUpdate(outcome, "3.2.1.0", notes, url, forced);
  EXPECT_NE(wnd->Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0), nullptr);
  wnd->CenterWindow();
  return wnd;
}

}  // namespace update_test
