// Where the mail host shows a control of the bars (or an entry of a menu of theirs that is open), and a click
// in its middle through xdotool.
#pragma once

#include <string>

#include "browsertoolbar/tests/host_helpers.h"
#include "testing/x/XFixture.h"

namespace addin_testing {

// "ok x,y,w,h[ shown text]" of the mail host's "where".
struct Where {
  browser_testing::Box box;
  std::string shown;
};
inline Where WhereOf(const std::string& answer) {
  Where where;
  if (answer.rfind("ok ", 0) != 0) return where;
  const size_t blank = answer.find(' ', 3);
  where.box = browser_testing::BoxOf(answer.substr(3, blank == std::string::npos ? std::string::npos : blank - 3));
  if (blank != std::string::npos) where.shown = answer.substr(blank + 1);
  return where;
}

inline bool ClickMiddle(const browser_testing::Box& box) {
  return box.w > 0 && x_testing::Xdotool({"mousemove", "--sync", std::to_string(box.x + box.w / 2),
                                          std::to_string(box.y + box.h / 2), "click", "1"});
}

}  // namespace addin_testing
