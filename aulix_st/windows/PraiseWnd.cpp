/*
 * Writes three counts into labels looked up by name in InitWindow. Counts are not stored, so one
 * set before the labels are found is lost and must be set again.
 */
#include "windows/PraiseWnd.h"

#include <string>

using namespace DuiLib;

namespace {

void SetNumber(CControlUI* label, int count) {
  if (label) label->SetText(std::to_wstring(count).c_str());
}

}  // namespace

void PraiseWnd::InitWindow() {
  praise_ = m_PaintManager.FindControl(L"LabelPraiseNum");
  trophy_ = m_PaintManager.FindControl(L"LabelTrophyNum");
  beans_ = m_PaintManager.FindControl(L"LabelBeansNum");
}

void PraiseWnd::SetPraiseNum(int count) { SetNumber(praise_, count); }
void PraiseWnd::SetTrophyNum(int count) { SetNumber(trophy_, count); }
void PraiseWnd::SetBeansNum(int count) { SetNumber(beans_, count); }

void PraiseWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The object must come from new, and no pointer to it may be used afterwards.
  delete this;
}
