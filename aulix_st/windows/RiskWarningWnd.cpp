/*
 * Shows one of seven fixed warnings in a banner window. ShowWarning picks a table row by type and
 * applies its height, background and text to the two controls InitWindow looked up, while
 * SetWarningText replaces the words alone and keeps the current height and picture.
 */
#include "windows/RiskWarningWnd.h"

using namespace DuiLib;

namespace {

// The height is the client height in pixels, used with the fixed kWidth; the background is a
// DuiLib image string, not a bare path.
struct Warning {
  int height;
  const wchar_t* background;
  const wchar_t* text;
};

// The order is part of the interface: type 1 reads row 0 and type 7 reads row 6, so a new row also
// needs the range test in ShowWarning widened.
const Warning kWarnings[] = {
    {108, L"file='images/risk/warn_bk_image3.png' corner='20,20,20,20' ",
     L"尊敬的老师，您当前的言论、行为涉嫌违反国家相关法律、法规要求，请您立即停止，否则我们或将切断您当前课堂!"},
    {90, L"file='images/risk/warn_bk_image3.png' corner='20,20,20,20' ",
     L"尊敬的老师，您当前的言论、行为涉嫌非法内容，请您立即停止，否则我们或将切断您当前课堂!"},
    {110, L"file='images/risk/warn_bk_image3.png' corner='20,20,20,20' ",
     L"尊敬的老师，为保持您良好的教师形象，请注意沟通态度，避免辱骂学生或诋毁公司形象，否则我们或将切断您当前课堂!"},
    {90, L"file='images/risk/warn_bk_image3.png' corner='20,20,20,20' ",
     L"尊敬的老师，为保持您良好的教师形象，请勿在教室内抽烟喝酒！否则，我们或将依律对您进行处罚!"},
    {110, L"file='images/risk/warn_bk_image2.png' corner='20,20,20,20' ",
     L"尊敬的老师，为保持您良好的教师形象，请注意您言论的真实性，不要谈论与本次教学无关的内容，否则我们或将切断您当前课堂!"},
    {90, L"file='images/risk/warn_bk_image1.png' corner='20,20,20,20' ",
     L"尊敬的老师，为保持您良好的教师形象，请注意衣着整洁、坐姿端正、举止文雅!"},
    {93, L"file='images/risk/warn_bk_image1.png' corner='20,20,20,20' ",
     L"尊敬的老师，请保持胸部以上区域在视频正中央，请保持您的坐姿端正，房间背景明亮，摄像头清晰!"},
};

}  // namespace

void RiskWarningWnd::InitWindow() {
  main_layout_ = m_PaintManager.FindControl(L"main_layout");
  risk_content_ = m_PaintManager.FindControl(L"risk_content");
}

void RiskWarningWnd::ShowWarning(int type) {
  if (!IsWindow(m_hWnd)) return;
  if (type >= 1 && type <= 7) {
    const Warning& w = kWarnings[type - 1];
    // Emptied before the resize, so that a repaint during it cannot show the previous words at the
    // new height.
    if (risk_content_) risk_content_->SetText(L"");
    ResizeClient(kWidth, w.height);
    if (main_layout_) main_layout_->SetBkImage(w.background);
    if (risk_content_) risk_content_->SetText(w.text);
  }
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

void RiskWarningWnd::SetWarningText(const std::wstring& text) {
  if (risk_content_) risk_content_->SetText(text.c_str());
}

void RiskWarningWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
