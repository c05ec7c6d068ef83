/*
 * Pure interfaces: one continues or cancels something pending, the other signals completion.
 */
#pragma once

#include "cef/cef_base.h"

class CefCallback : public CefBase {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

class CefCompletionCallback : public CefBase {
 public:
  virtual void OnComplete() = 0;
};
