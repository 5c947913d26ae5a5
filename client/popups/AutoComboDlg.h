// The quick-search dialog: the small window around the quick-search combo in which the user types a number (for
// a group pickup, the group) and confirms it. The tray window holds one, made hidden at its start and shown for
// each quick search or pending call action; the dialog hands the tray window's calls and the action menu's
// commands on to the combo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/popups/AutoCombo.h"
#include "platform/ui/message_window.h"

class Ephone;
class IXKULanguage;
namespace platform::ui {
class Image;
}
namespace xku {
class ResourcePack;
}

class CAutoComboDlg : public platform::ui::MessageWindow {
 public:
  static constexpr uint32_t kTemplateId = 148;
  static constexpr uint32_t kIconId = 238;
  static constexpr uint32_t kFirstMenuCommand = 3000, kLastMenuCommand = 3100;

  explicit CAutoComboDlg(HWND parent = HWND{});
  ~CAutoComboDlg() override;

  // The hidden window from template 148 of the resource module (which also gives the icons), or from the
  // template given.
  bool Create(xku::ResourcePack* module);
  bool Create(const platform::ui::DialogTemplate& dialog);

  void SetLanguageManager(IXKULanguage* language);
  void Localize();
  void setEphone(Ephone* phone) { m_combo.setEphone(phone); }
  void SetCurrentMode(int mode) { m_combo.SetServerMode(mode); }
  void SetAction(CallActionType action) { m_combo.SetAction(action); }
  void SetLine(int lineId, const std::string& phoneId);
  void ResetContent();
  CAutoCombo& getAutoComboBox() { return m_combo; }
  void OnMenu(unsigned id) { m_combo.OnMenu(id); }

  // Never let an exception out.
  void SIPoraConnect(const char* host, int port, const char* user, const char* password);
  void SIPoraDisconnect();
  void SIPoraInit();
  void SIPoraClear();
  void DestroyMapi() { m_combo.DestroyMapi(); }

  // Written by the tray window before ResetContent and SetLine.
  int m_prefixLength = 2;
  int m_addressID = 0;

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_dialogMap; }
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  platform::ui::MessageMap m_dialogMap;

 private:
  void BringToFront();

  IXKULanguage* m_pLanguage = nullptr;
  CAutoCombo m_combo;
  std::unique_ptr<platform::ui::Image> m_icon;
  xku::ResourcePack* m_module = nullptr;
  HWND m_parentWindow;
};
