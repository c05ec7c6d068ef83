// The rich edit under the tag "RichEditPlus" (control class
// "RichEditPlusUI", interface "RichEditPlus"), which a window makes in its
// CreateControl: the kit's rich edit on the text services under the name of
// an earlier release of the kit.
#pragma once

#include <UIlib.h>
#include <textserv.h>

namespace DuiLib {

class CRichEditUIPlus : public CRichEditUI {
 public:
  CRichEditUIPlus() { m_uMaxChar = 32767; }

  LPCTSTR GetClass() const override { return _T("RichEditPlusUI"); }
  LPVOID GetInterface(LPCTSTR name) override;
};

}  // namespace DuiLib
