// A classroom web view that counts its instances, so a test can wait until
// every view it made has freed itself (once both its window and its
// browser are gone).
#pragma once

#include <atomic>
#include <string>

#include "web/WebView.h"

namespace web_test {

inline std::atomic<int> g_views_alive{0};

class CountedView : public WebView {
 public:
  CountedView(Delegate* delegate, std::string url) : WebView(delegate, std::move(url)) { ++g_views_alive; }

 protected:
  ~CountedView() override { --g_views_alive; }
};

}  // namespace web_test
