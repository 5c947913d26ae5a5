// What the toolbar's tests in the browser host share: the toolbar's log, the dump's line box and boxes on the
// screen, the scripted call controller's user with one line, and a drag from the page with xdotool.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "testing/browser/host_client.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/x/XFixture.h"

namespace browser_testing {

// The line box's entries as the dump shows them: the items of the second combo of the band (the rest of its
// line, blanks and all).
inline std::string LineBoxItems(const std::vector<std::string>& dump) {
  std::string items;
  for (const auto& line : dump) {
    const size_t at = line.find(" items=");
    if (line.rfind("combo ", 0) == 0 && at != std::string::npos) items = line.substr(at + 7);
  }
  return items;
}

// How often the toolbar's log holds the text.
inline size_t ToolbarLogCount(const std::string& text) {
  const std::string log = testing_support::ReadFile(Configure::GetIEToolbarLogFile());
  size_t count = 0;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++count;
  return count;
}

// The toolbar's settings file in the test's machine root with this text, and the module registered; zvregsvr's
// output when that failed, else empty.
inline std::string SetUpToolbarSettings(const std::string& settings) {
  std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
  std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
  testing_support::WriteFile(Configure::GetSettingsFilePath(), settings);
  std::string output;
  if (RunRegsvr({(testing_support::BinDir() / "zvXKUToolbarIE.so").string()}, &output) != 0) {
    return output.empty() ? "zvregsvr failed" : output;
  }
  return "";
}

// The same with this SIP account and every log line written.
inline std::string SetUpToolbarModule(const std::string& login, const std::string& password) {
  return SetUpToolbarSettings("<XKU><Servers><sipaccount><siploginname>" + login +
                              "</siploginname><sippassword isEncrypted=\"0\">" + password +
                              "</sippassword></sipaccount><config servermode=\"0\"/></Servers>"
                              "<Debug writelog=\"1\" level=\"5\"/></XKU>\n");
}

// The user's account, its phone SEP0001 and that phone's line 2001 (LineID 10), as the controller answers them.
inline void ScriptOneLine(callcontroller_testing::ScriptedController& cc, const std::string& login) {
  callcontroller_testing::ScriptOwensAccount(cc, login, "IETOOLBAR_USER_ACCOUNT_QUERY_ID",
                                             "IETOOLBAR_USER_PHONE_LIST_QUERY_ID");
  callcontroller_testing::ScriptOwensLine(cc);
}

using callcontroller_testing::OwensCallToBob;

// A dump's "x,y,w,h" text.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
inline Box BoxOf(const std::string& text) {
  Box box;
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &box.x, &box.y, &box.w, &box.h);
  return box;
}

// A widget of a band on the screen: the window, the band, then the first widget of each class name inside the
// one before it.
inline Box OnScreen(const std::vector<std::string>& dump, int band, const std::vector<std::string>& chain) {
  Box screen = BoxOf(DumpField(DumpLine(dump, "window 1"), "screen") + ",0,0");
  Box inWindow = BoxOf(DumpField(DumpLine(dump, "band " + std::to_string(band)), "inwindow"));
  Box at{screen.x + inWindow.x, screen.y + inWindow.y, 0, 0};
  for (const auto& name : chain) {
    for (const auto& line : dump) {
      if (line.rfind("hwnd " + std::to_string(band) + " ", 0) != 0 || DumpField(line, "class") != name) continue;
      Box part = BoxOf(DumpField(line, "geometry"));
      at.x += part.x;
      at.y += part.y;
      at.w = part.w;
      at.h = part.h;
      break;
    }
  }
  return at;
}

// The dial box's edit on the screen.
inline Box DialBoxOnScreen(const std::vector<std::string>& dump, int band) {
  return OnScreen(dump, band, {"ComboBoxEx32", "ComboBox", "Edit"});
}

// Selects the word at the page's top left with a double click and drags it onto the middle of the box.
// xdotool's own pauses pace the gesture as a hand does: the page starts a drag only after a held press.
inline bool DragWordOfThePage(const Box& page, const Box& to) {
  using x_testing::Xdotool;
  const std::string wordX = std::to_string(page.x + 40), wordY = std::to_string(page.y + 30);
  if (!Xdotool({"mousemove", "--sync", wordX, wordY, "click", "--repeat", "2", "--delay", "80", "1"})) return false;
  if (!Xdotool({"sleep", "0.7", "mousedown", "1"})) return false;
  if (!Xdotool({"mousemove", std::to_string(page.x + 60), wordY, "sleep", "0.2"})) return false;
  const int toX = to.x + to.w / 2, toY = to.y + to.h / 2;
  for (int step = 1; step <= 8; ++step) {
    int x = page.x + 60 + (toX - page.x - 60) * step / 8, y = page.y + 30 + (toY - page.y - 30) * step / 8;
    if (!Xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1"})) return false;
  }
  return Xdotool({"sleep", "0.3", "mouseup", "1"});
}

}  // namespace browser_testing
