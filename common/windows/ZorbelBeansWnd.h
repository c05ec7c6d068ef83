// The beans reward window: one beans animation over a transparent 800 x 600
// window, reused for every reward and hidden when the animation ends. One
// source, compiled into each deliverable against that deliverable's own
// kit, skin and CBeansAnimUI (controls/BeansAnimUI.h), whose header names
// the delegate's end slot as BEANS_ANIM_END_SLOT. The object deletes itself
// when its native window is destroyed.
#pragma once

#include "UIlib.h"
#include "controls/BeansAnimUI.h"

class ZorbelBeansWnd : public DuiLib::WindowImplBase, public DuiLib::CBeansAnimUI::Delegate {
 public:
  ZorbelBeansWnd() = default;

  // One reward: the count, and the animation (and sound) it calls for.
  void ShowBeans(int count);
  void SetGif(LPCTSTR name);
  DuiLib::CBeansAnimUI* GetGif() const { return gif_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"zorbel_beans"; }
  DuiLib::CDuiString GetSkinFile() override { return L"zorbel_beans.xml"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override { (void)msg; }
  void OnFinalMessage(HWND hWnd) override;
  void BEANS_ANIM_END_SLOT() override;

 private:
  DuiLib::CBeansAnimUI* gif_ = nullptr;
};
