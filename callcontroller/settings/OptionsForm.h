// Inside the options dialog: its form and the controls its handlers work on, named as the form names them.
#pragma once

#include <QDialog>

#include "callcontroller/settings/OptionsDlg.h"
#include "platform/ui/window.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// The dialog's window: its close box stores like "&OK" (and stays open when storing fails), Esc closes
// nothing, and F1 anywhere in it asks for help.
class TOptionsForm : public QDialog {
 public:
  TOptionsForm(QWidget* owner, TOptionsDlg& dialog);
  ~TOptionsForm() override;
  // "&OK": closes once the controls are stored.
  void Accept();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TOptionsDlg& dialog_;
};

struct TOptionsDlg::TForm {
  TOptionsForm* form = nullptr;
  platform::ui::WindowHandle handle;
  QTabWidget* pages = nullptr;
  QPushButton *OKBtn = nullptr, *HelpBtn = nullptr;
  // General
  QListWidget* GeneralCLB = nullptr;
  QComboBox *PhoneNumFormatCB = nullptr, *RingOptionCB = nullptr;
  QLineEdit *SoundFileEdit = nullptr, *VMPhoneEdit = nullptr, *VMLoginEdit = nullptr;
  QPushButton *SoundBrowse = nullptr, *SoundPlay = nullptr;
  // Telephone
  QListWidget *LineDevCLB = nullptr, *PhoneDevLB = nullptr;
  QPushButton *LineSetup = nullptr, *LineTest = nullptr, *PhoneSetup = nullptr, *PhoneTest = nullptr;
  QLineEdit* EDPhoneNumber = nullptr;
  // Dialing Plan
  QLineEdit *AreaCodeEdit = nullptr, *OfficeCodeEdit = nullptr, *DialOutPrefixEdit = nullptr, *LDPrefixEdit = nullptr,
            *MinLDEdit = nullptr;
  QTreeWidget* DialPlanLV = nullptr;
  QLineEdit *DialPlanMatch = nullptr, *DialPlanDel = nullptr, *DialPlanPrefix = nullptr;
  QPushButton *DialPlanAdd = nullptr, *DialPlanRemove = nullptr;
  // Call Priority
  QTreeWidget* PriorityLV = nullptr;
  QComboBox* ActionCB = nullptr;
  QLineEdit* ActionEdit = nullptr;
  QPushButton *ActionPlay = nullptr, *ActionBrowse = nullptr;
  QCheckBox *PriorityHandleCKB = nullptr, *PriorityFwdCKB = nullptr;
  // Directory
  QLineEdit *DirCorporateLocationEdit = nullptr, *DirPersonalLocationEdit = nullptr;
  QPushButton *DirCorporateBrowse = nullptr, *DirPersonalBrowse = nullptr;
  // Call Log
  QLineEdit* LogLocationEdit = nullptr;
  QPushButton* LogBrowse = nullptr;
  QCheckBox *LogAllInCKB = nullptr, *LogAllOutCKB = nullptr;
  QPushButton *BackupBtn = nullptr, *RestoreBtn = nullptr, *RepairBtn = nullptr, *CompactBtn = nullptr,
              *EmptyLogBtn = nullptr;
  // Servers
  QLineEdit *HostEdit = nullptr, *PortEdit = nullptr, *TimeoutEdit = nullptr;
  QLineEdit *HostEdit2 = nullptr, *PortEdit2 = nullptr, *TimeoutEdit2 = nullptr;
  QCheckBox *SecureCKB = nullptr, *SecureCKB2 = nullptr;
};
