// A dialog holding the quick-search combo's control, as the quick-search dialog's template lays it out, that
// writes down every command and notification it hears; a combo that counts its entry processing; and a main
// window that routes the action menu's commands to the quick-search dialog.
#pragma once

#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

#include "client/popups/AutoCombo.h"
#include "client/popups/AutoComboDlg.h"
#include "config/IXKUUtils.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"

namespace quick_search_testing {

constexpr uint32_t kTemplateId = 148;
constexpr uint32_t kOtherButton = 2;  // Cancel

class ComboDialog : public platform::ui::MessageWindow {
 public:
  // Made before the combo: the program's application is there then, for the system colours the combo reads.
  ComboDialog() : map_(&m_baseMap) {
    platform::ui::testing::App();
    map_.On(platform::ui::kMsgCommand, [this](WPARAM wparam, LPARAM) {
      commands.emplace_back(platform::ui::LowWord(wparam), platform::ui::HighWord(wparam));
      return intptr_t{0};
    });
  }
  // The quick-search dialog's template from the program's own resources.
  bool Open() {
    auto pack = xku::ResourcePack::Open(platform::MainModulePath().string());
    auto dialog = pack ? pack->LoadDialog(kTemplateId) : nullptr;
    return dialog && CreateFromTemplate(*dialog, HWND{});
  }
  void Show() {
    ShowWindow(true);
    GetWidget()->activateWindow();
  }
  QWidget* Button() { return platform::ui::ControlOf(GetHandle(), kOtherButton); }

  std::vector<std::pair<uint32_t, uint32_t>> commands;  // control id, notification code

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return map_; }
  platform::ui::MessageMap map_;
};

class CountingCombo : public CAutoCombo {
 public:
  void ProcessComboBox() override { ++processed; }
  int processed = 0;
};

// The main window of the program while the tray window is not there: it owns the menus and hands their
// commands to the dialog.
class MainWindowStandIn : public platform::ui::MessageWindow {
 public:
  explicit MainWindowStandIn(CAutoComboDlg& dialog) : map_(&m_baseMap) {
    map_.OnCommandRange(3000, 3100, [&dialog](uint32_t id) { dialog.SendMessage(platform::ui::kMsgCommand, id, 0); });
    Attach(new QWidget);
    platform::ui::SetMainWindow(this);
  }
  ~MainWindowStandIn() override { platform::ui::SetMainWindow(nullptr); }

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return map_; }
  platform::ui::MessageMap map_;
};

// The options' quick-search prefix length in the configuration file of the test's machine root.
inline void SetAutoPrefixLength(int length) {
  IXKUUtils* config = CreateUtilsObject();
  if (!config) return;
  config->load(config->GetConfigFilePath());
  config->SetAutoPrefixLength(length);
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);
}

}  // namespace quick_search_testing
