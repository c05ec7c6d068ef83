/*
 * Abstract view of a DOM node, handed to the renderer's OnFocusedNodeChanged.
 */
#pragma once

#include "cef/cef_base.h"

class CefDOMNode : public CefBase {
 public:
  virtual bool IsEditable() = 0;
  virtual CefString GetElementTagName() = 0;
};
