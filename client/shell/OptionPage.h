// What the three pages of the options window share: their template from the client's resources, the tray window
// that hosts them, the language manager's texts with the built-in fallbacks, and their controls by id.
#pragma once

#include <cstdint>
#include <string>

#include "client/popups/TabCtrlSSL.h"

class CMyTrayDlg;
class IXKULanguage;
class QWidget;
namespace xku {
class ResourcePack;
}

// A control's text from the language manager by id, the built-in text its fallback.
struct PageText {
  uint32_t control;
  uint32_t text;
  const char16_t* fallback;
};

class COptionPage : public CTabPageSSL {
 public:
  // tabIndex: the page's place in the tray window's tab control, whose title the page localises.
  COptionPage(uint32_t templateId, int tabIndex);

  // The page's window from its template in module, hidden, as a child of parent.
  bool Create(xku::ResourcePack* module, HWND parent);
  void SetLanguageManager(IXKULanguage* language) { m_pLanguageManager = language; }

  // A control's text (UTF-8) and check state; empty and false for a control the page does not have.
  std::string FieldText(uint32_t id) const;
  std::u16string FieldTextW(uint32_t id) const;
  bool IsChecked(uint32_t id) const;
  bool IsControlEnabled(uint32_t id) const;
  bool IsControlShown(uint32_t id) const;
  // Enables or disables one control by id when it exists.
  void EnableControl(uint32_t id, bool enable);
  QWidget* Control(uint32_t id) const;

  // Set by the tray window once the page is on its tab control; null until then.
  CMyTrayDlg* m_pTrayDlg = nullptr;
  IXKULanguage* m_pLanguageManager = nullptr;

 protected:
  void SetFieldText(uint32_t id, const std::string& text);
  void SetFieldText(uint32_t id, const std::u16string& text);
  void SetCheck(uint32_t id, bool checked);
  void ShowControl(uint32_t id, bool show);
  // The language manager's text for textId, else the fallback.
  std::u16string Localized(uint32_t textId, const char16_t* fallback) const;
  void LocalizeControl(uint32_t controlId, uint32_t textId, const char16_t* fallback);
  template <size_t N>
  void LocalizeControls(const PageText (&texts)[N]) {
    for (const PageText& t : texts) LocalizeControl(t.control, t.text, t.fallback);
  }
  void LocalizeTab(uint32_t textId, const char16_t* fallback);
  // Deletes the first character of the field that allowed refuses and puts the caret where it was; setting the
  // shorter text notifies the change again, so every such character goes.
  void RemoveFirstRefused(uint32_t id, bool (*allowed)(char16_t));
  // The tray window is known and has its window: what the page posts reaches it.
  bool TrayHasWindow() const;
  bool PostToTray(uint32_t message) const;

  // A control's command by id and notification code; false for one the page does not take.
  virtual bool OnControlCommand(uint32_t id, uint32_t code) = 0;
  virtual void OnInitDialog() {}
  virtual void OnShowWindow(bool /*show*/) {}
  virtual void OnDestroy() {}

  xku::ResourcePack* m_module = nullptr;

 private:
  uint32_t m_templateId;
  int m_tabIndex;
};

// Case-blind comparison of ASCII texts, as the pages compare placeholder words and list entries.
bool SameTextNoCase(const std::string& a, const std::string& b);
