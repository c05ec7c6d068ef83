// The courseware library: a framed popup hosting the page in which the
// student picks courseware to insert into the lesson. Kind 0 keeps the
// layout's own caption above the page; any other kind lays a separate title
// bar window over the top edge. Made with new; it frees itself once both
// its window and its browser are gone.
#pragma once

#include <string>

#include "web/WebViewHostWnd.h"

class CoursewareBaseWnd : public WebViewHostWnd {
 public:
  class Delegate {
   public:
    // The JSON text the page chose.
    virtual void OnInsertCourseware(const std::string& json) = 0;
    virtual ~Delegate() = default;
  };

  CoursewareBaseWnd(std::string start_url, int kind);

  // Written by the classroom window after construction, on its thread.
  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }

 protected:
  ~CoursewareBaseWnd() override = default;
  void InitWindow() override;
  bool MakesTitleBar() const override { return kind() != 0; }
  void OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) override;

 private:
  Delegate* delegate_ = nullptr;
};
