// The connection's status lines and the availability tracker's notices, on a toolbar without a hub.
#include <gtest/gtest.h>

#include <QString>

#include "addincommon/CallMessages.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;

// Checks what the toolbar shows and remembers about its servers, without any connection. One test
// calls the update methods directly and reads the captions back from the About menu. The other
// posts parsed tracker notices to the band's window and reads the flags they leave on the toolbar.
class StatusLines : public SitedBand {
 protected:
  std::string Caption(uint32_t command) {
    platform::ui::MenuItem* item = toolbar().m_AboutMenu.FindCommand(command);
    return item ? QString::fromStdU16String(item->text).toStdString() : "<none>";
  }
  // Builds the notice as CRLF-ended header lines, hands its ownership over with the post, then
  // drains the queue so that the flags can be read on return.
  void Tracker(const std::string& name, const std::string& availability, const std::string& status) {
    auto notice = std::make_unique<TrackerNotificationMessage>();
    notice->Parse(("ViewClass=TrackerNotify\r\nTrackedName=" + name + "\r\nAvailability=" + availability +
                   "\r\nServerStatus=" + status + "\r\n").c_str());
    ASSERT_TRUE(PostPayload(band->Reflection().PostHandle(), WM_PAYLOAD_TRACKER_NOTIFICATION, std::move(notice)));
    Drain();
  }
};

TEST_F(StatusLines, TheStepLineClampsItsStepAndEndsInDotsWhileUnderWay) {
  struct Case {
    int step;
    std::u16string suffix;
    const char* line;
  };
  // The number shown is one less than the step: 2 gives "Step 1/5" and 6 gives "Step 5/5". Step 9
  // reads like 7, and the suffix stands before the dots.
  const Case cases[] = {
      {-1, u"", "Internet Explorer Toolbar: Disconnected"},
      {0, u"", "Internet Explorer Toolbar: Logged Off"},
      {2, u" (Network Error)", "Internet Explorer Toolbar: Step 1/5: Establishing connection (Network Error)..."},
      {6, u"", "Internet Explorer Toolbar: Step 5/5: Querying phone lines..."},
      {7, u"", "Internet Explorer Toolbar: Connected"},
      {9, u"", "Internet Explorer Toolbar: Connected"},
  };
  for (const Case& c : cases) {
    toolbar().UpdateConnectivityInfo(c.step, c.suffix);
    EXPECT_EQ(Caption(ID_STATUS_CONNECTION), c.line) << c.step;
  }
  toolbar().UpdateServerStatus(kServerDatabase, true);
  EXPECT_EQ(Caption(ID_STATUS_DATABASE_SERVER), "Database Server: Connected");
  EXPECT_NE(toolbar().m_AboutMenu.FindCommand(ID_STATUS_DATABASE_SERVER)->bitmap, nullptr);
  toolbar().UpdateServerStatus(kServerDatabase, false);
  EXPECT_EQ(Caption(ID_STATUS_DATABASE_SERVER), "Database Server: Disconnected");
  toolbar().UpdateServerStatus(kServerDesktopClient, true);  // no line of its own
  EXPECT_FALSE(toolbar().m_bPopupUp);
}

TEST_F(StatusLines, TrackerNoticesCountConnectedInAnyCaseAndReadyOnlyExactly) {
  struct Case {
    const char* name;
    const char* availability;
    const char* status;
    // Points into the toolbar itself, so each row reads the live flag after its notice.
    bool* flag;
    bool up;
  };
  CMFToolbar& t = toolbar();
  // The rows share one toolbar, so their order matters. Row four sets the automation flag, and row
  // five must clear it again, which also proves that the upper-case name was matched. "Ready" in
  // row three fails although "CONNECTED" in row one passes.
  const Case cases[] = {
      // Outside server mode the call controller needs only its connection.
      {"zvCallController", "CONNECTED", "", &t.m_bCallControllerUp, true},
      {"zvCallController", "disconnected", "ready", &t.m_bCallControllerUp, false},
      // The automation server needs both.
      {"zvAutomationServer", "connected", "Ready", &t.m_bAutomationServerUp, false},
      {"zvAutomationServer", "Connected", "ready", &t.m_bAutomationServerUp, true},
      {"ZVAUTOMATIONSERVER", "connected", "busy", &t.m_bAutomationServerUp, false},
  };
  for (const Case& c : cases) {
    Tracker(c.name, c.availability, c.status);
    EXPECT_EQ(*c.flag, c.up) << c.name << " " << c.availability << " " << c.status;
  }
  // Another party changes nothing.
  t.m_bDatabaseServerUp = t.m_bPresenceServerUp = t.m_bCallControllerUp = true;
  // With all three flags raised beforehand, a "disconnected" notice credited to the wrong server
  // would show as a cleared flag.
  Tracker("zvSomebodyElse", "disconnected", "");
  EXPECT_TRUE(t.m_bDatabaseServerUp && t.m_bPresenceServerUp && t.m_bCallControllerUp);
}

}  // namespace
