// The risk warning of the device windows, as far as its listeners know it:
// a level changed (0 and 1 mean a risk, 6 none).
#pragma once

class RiskManagementWnd {
 public:
  class Delegate {
   public:
    virtual void OnRiskChanged(int level) = 0;
    virtual ~Delegate() = default;
  };
};
