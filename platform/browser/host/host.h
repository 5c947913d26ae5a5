// zvbrowserhost: browser windows (address line, rebar row, page view of local files, View menu) that load the
// registered toolbar bands as a browser would, and the script that drives them for users and tests.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"

class QAction;
class QLineEdit;
class QTextBrowser;

namespace browser_host {

using platform::browser::DeskBandInfo;
using platform::com::Guid;
using platform::com::Ptr;

// The host's log: "<machine root>/log/zvbrowserhost.log", one line per entry, also on standard error.
void Log(const std::string& line);

class Host;

// A band loaded into a window.
struct LoadedBand {
  Guid clsid;
  std::string clsidText;
  std::string menuText;
  Ptr<platform::browser::IDeskBand> band;
  Ptr<platform::browser::BandSite> site;
  HWND window{};
  uint32_t bandId = 0;
  DeskBandInfo info;
  bool shown = true;
  QAction* menuItem = nullptr;
};

struct Anchor {
  std::string href, target, text;
};

class BrowserWindow {
 public:
  BrowserWindow(Host& host, int number);
  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  int Number() const { return number_; }
  QMainWindow* Main() const { return main_; }
  // Loads the bands the registry lists, shows the window.
  void Open();
  // Takes the bands down as a browser does and destroys the window.
  void Close();

  // A navigation with its events; false when it was cancelled or the page cannot be shown.
  bool Navigate(const std::string& url);
  // Follows the page's link with that text (or address); the window it ends up in (this or a new one).
  std::string FollowLink(const std::string& textOrHref);
  bool ShowBar(const std::string& clsidText, bool show);
  void SetWidth(int width);

  std::vector<std::unique_ptr<LoadedBand>>& Bands() { return bands_; }
  platform::browser::Rebar& Rebar() { return *rebar_; }
  const std::string& Url() const { return url_; }
  // A marked element of the page, with a behaviour of that class made by its module's factory and told that the
  // document is ready; "ok element N events=..." (the event interfaces it connected) or "error ...".
  std::string AttachBehavior(const std::string& clsidText, const std::string& tag, const std::string& colour);
  // Fires "click" or "contextmenu" on the element; "ok" or "error ...".
  std::string FireElement(int number, const std::string& event);
  // The page has gone: each behaviour is detached.
  void DetachBehaviors();
  // The band whose window holds the focus; null when none.
  LoadedBand* FocusedBand();
  void Dump(std::vector<std::string>& out);

 private:
  void LoadBands();
  void LoadBand(const std::string& clsidText);
  void TakeDown(LoadedBand& band);
  intptr_t RowProcedure(uint32_t message, WPARAM wparam, LPARAM lparam);
  void Fire(int32_t id, const std::vector<platform::com::Argument>& arguments);
  std::string ChevronScreen(int index);

  Host& host_;
  int number_;
  QPointer<QMainWindow> main_;
  QLineEdit* address_ = nullptr;
  QWidget* row_ = nullptr;
  HWND rowHandle_{};
  QTextBrowser* page_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  std::unique_ptr<platform::browser::Rebar> rebar_;
  Ptr<platform::browser::WebBrowser> browser_;
  std::vector<std::unique_ptr<LoadedBand>> bands_;
  std::vector<Anchor> anchors_;
  struct MarkedElement {
    Ptr<platform::browser::HtmlElement> element;
    Ptr<platform::browser::BehaviorSite> site;
    Ptr<platform::browser::IElementBehavior> behavior;
  };
  std::vector<MarkedElement> elements_;
  std::string url_;
  uint32_t nextBandId_ = 0;
  bool closed_ = false;
};

class Host {
 public:
  // answerPopups: the script answers the bands' pop-up menus and message boxes (menu-answer, box-answer) in
  // place of the user; without it they are shown and the user answers them.
  explicit Host(bool answerPopups = false);
  ~Host();
  BrowserWindow* NewWindow();
  BrowserWindow* Window(int number);
  // The window a command without a window number means: the newest one still open.
  BrowserWindow* Current();
  bool CloseWindow(int number);
  void CloseAll();
  size_t WindowCount() const { return windows_.size(); }

  // One script line; the answer's lines (the last starts with "ok" or "error", or is "end" after a dump).
  std::vector<std::string> Run(const std::string& line);
  bool QuitAsked() const { return quit_; }

  // The last menu answered by script.
  std::string lastMenu;

 private:
  void AnswerPopups();
  std::vector<std::unique_ptr<BrowserWindow>> windows_;
  int lastNumber_ = 0;
  bool quit_ = false;
  uint32_t menuAnswer_ = 0;
  int boxAnswer_ = 1;
  QPointer<QWidget> other_;  // the window of another program, once asked for
  HWND otherHandle_{};
};

}  // namespace browser_host
