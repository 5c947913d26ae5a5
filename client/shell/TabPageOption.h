// The options window's "Options" page: the display options for call information, the look-up options, the
// presence options and the start with the session. The page writes only the idle availability itself; the
// display options and the start are committed by the tray window's settings commit.
#pragma once

#include <string>

#include "client/shell/OptionPage.h"

class CTabPageOption : public COptionPage {
 public:
  static constexpr uint32_t kTemplateId = 140;
  static constexpr uint32_t IDC_DISPLAY_GROUP = 1204, IDC_CHECK_INCOMING = 1062, IDC_CHECK_OUTGOING = 1066,
                            IDC_CHECK_MINIMIZE = 1065, IDC_DATABASE_GROUP = 1205, IDC_CHECK_DIRECTORY = 1063,
                            IDC_CHECK_OUTLOOK = 1064, IDC_LOOKUP_GROUP = 1206, IDC_PREFIX_LABEL = 1207,
                            IDC_EDIT_PREFIX = 1059, IDC_PREFIX_HINT = 1208, IDC_PRESENCE_GROUP = 1141,
                            IDC_CHECK_UPDATE_STATUS = 1067, IDC_CHECK_CALENDAR = 1068, IDC_IDLE_LABEL = 1209,
                            IDC_EDIT_IDLE_TIME = 1056, IDC_IDLE_UNIT = 1210, IDC_IDLE_HINT = 1211,
                            IDC_IDLE_STATUS_LABEL = 1212, IDC_COMBO_IDLE_STATUS = 1139, IDC_CHECK_AUTOSTART = 1083;

  CTabPageOption();
  ~CTabPageOption() override;

  // This edition's option set: the database, look-up and presence groups with everything in them disabled.
  void DisableOptionsForQVD();
  void EnablePresenceFeatures(bool enable);
  void Localize();

  bool m_bDisplayIncoming = false, m_bDisplayOutgoing = false, m_bMinimizeOnDisconnect = false,
       m_bDirectoryLookup = false, m_bOutlookLookup = false, m_bAutostart = false;
  std::string m_strAutoPrefixLength;

 protected:
  bool OnControlCommand(uint32_t id, uint32_t code) override;
  void OnInitDialog() override;
  void OnShowWindow(bool show) override;
  void OnSelchangeOptionPresenceIdlestatusCombo();
};
