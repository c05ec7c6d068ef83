/*
 * Writes the reward counts into their labels and shows or hides a badge through its label's
 * parent, so that the number goes with it. Until InitWindow has found the labels, the setters do
 * nothing and the queries return false.
 */
#include "windows/PraiseWnd.h"

#include <string>

using namespace DuiLib;

namespace {
void ShowCount(CControlUI* label, int count) {
  if (label) label->SetText(std::to_wstring(count).c_str());
}
}  // namespace

void PraiseWnd::InitWindow() {
  praise_ = m_PaintManager.FindControl(L"LabelPraiseNum");
  trophy_ = m_PaintManager.FindControl(L"LabelTrophyNum");
  beans_ = m_PaintManager.FindControl(L"LabelBeansNum");
}

void PraiseWnd::SetPraiseNum(int count) { ShowCount(praise_, count); }
void PraiseWnd::SetTrophyNum(int count) { ShowCount(trophy_, count); }
void PraiseWnd::SetBeansNum(int count) { ShowCount(beans_, count); }

void PraiseWnd::ShowPraiseAndTrophy(bool show) {
  for (CControlUI* label : {praise_, trophy_})
    if (label && label->GetParent()) label->GetParent()->SetVisible(show);
}

void PraiseWnd::ShowBeans(bool show) {
  if (beans_ && beans_->GetParent()) beans_->GetParent()->SetVisible(show);
}

// Asks the praise badge alone, which also answers for the trophy because ShowPraiseAndTrophy
// switches both.
bool PraiseWnd::PraiseShown() const { return praise_ && praise_->GetParent() && praise_->GetParent()->IsVisible(); }
bool PraiseWnd::BeansShown() const { return beans_ && beans_->GetParent() && beans_->GetParent()->IsVisible(); }

void PraiseWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
