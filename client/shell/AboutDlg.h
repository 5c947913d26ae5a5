// The About box of the tray window (dialog 100): the product build from the registry, the client's own version,
// the notice text and the support telephone and e-mail buttons; and the tray window's subscriber to the
// language manager's change of language.
#pragma once

#include <cstdint>
#include <string>

#include "language/IXKULanguage.h"
#include "platform/loop/window.h"
#include "platform/ui/message_window.h"

class CMyTrayApp;
class CMyTrayDlg;
namespace xku {
class ResourcePack;
}

class CAboutDlg : public platform::ui::MessageWindow {
 public:
  static constexpr uint32_t kTemplateId = 100;
  static constexpr uint32_t kNoticeText = 1057;
  static constexpr uint32_t kProductVersion = 1128;
  static constexpr uint32_t kPopupVersion = 1129;
  static constexpr uint32_t kProductLabel = 1171;
  static constexpr uint32_t kPopupLabel = 1172;
  static constexpr uint32_t kSupportTelephone = 1079;
  static constexpr uint32_t kSupportEmail = 1080;
  static constexpr char kBuildKey[] = "SOFTWARE\\Kestrin Systems\\Parleon Office";
  static constexpr char kTitle[] = "Parleon Desk Toolbar";

  CAboutDlg();
  ~CAboutDlg() override;

  // The window from dialog 100 of the module, without owner; false when it cannot be made.
  bool Create(xku::ResourcePack* module);
  void setDlg(CMyTrayDlg* tray) { m_pTrayDlg = tray; }
  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }
  void setMainApp(CMyTrayApp* app) { m_pApp = app; }

  void refresh();
  void Localize();
  virtual void OnOK();
  void close() { OnOK(); }
  void OnButtonSupportTel();
  void OnButtonSupportEmail();

  // The support number the first press read; later changes of the setting are not seen by this process.
  static const std::string& SupportNumber(CMyTrayDlg* tray);

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_aboutMap; }
  void OnShowWindow(bool show);

 private:
  std::u16string Text(uint32_t id, const char16_t* fallback) const;
  void SetText(uint32_t control, const std::u16string& text);

  platform::ui::MessageMap m_aboutMap;
  CMyTrayDlg* m_pTrayDlg = nullptr;
  IXKULanguage* m_pLanguage = nullptr;
  CMyTrayApp* m_pApp = nullptr;
};

// Posts WM_LANGUAGE_CHANGE to the tray window when the user's language changes anywhere in the suite. The manager
// calls it on a thread of its own, so it only posts, and only to a window that is still there.
class zvLanguageChangeHandler : public zvLanguageDelegate {
 public:
  zvLanguageChangeHandler(platform::WindowHandle trayWindow, IXKULanguage* language);
  ~zvLanguageChangeHandler();
  void OnLanguagePreferenceChanged(IXKULanguage* language, zvLanguageEventArg* arg) override;

 private:
  platform::WindowHandle m_trayWindow;
};
