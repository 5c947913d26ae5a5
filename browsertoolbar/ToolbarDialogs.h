// The toolbar's dialogs: "Change Status, Location and Message" (dialog 317) with its localizable status
// message, and the About box (dialog 285).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "addincommon/DialogTemplates.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"

class IXKULanguage;

// A localizable object of the toolbar: it holds the language manager (may be null) and localizes itself.
class IzvLocalizable {
 public:
  explicit IzvLocalizable(IXKULanguage* language) : m_pLanguage(language) {}
  virtual ~IzvLocalizable() = default;
  virtual void Localize() = 0;
  IXKULanguage* get() const { return m_pLanguage; }

 protected:
  // The localized text of the id, or the default without a language manager.
  std::u16string Text(uint32_t id, const char16_t* fallback) const;

 private:
  IXKULanguage* m_pLanguage;
};

// The presence a change asks for: the dialog's input and output.
struct PresenceChangeInfo {
  std::string location, availability, message;
  int agentId = -1;
};

// A presence message, shown in its localized form when it is one of the known texts.
class StatusMessage : public IzvLocalizable {
 public:
  explicit StatusMessage(IXKULanguage* language) : IzvLocalizable(language) {}
  void Localize() override;
  std::string m_message;
  std::u16string m_localized;
};

class CDialogBoxStatusLocation : public platform::ui::MessageWindow, public IzvLocalizable {
 public:
  enum Control : uint32_t { kStatusLabel = 225, kLocationLabel = 226, kMessageLabel = 227, kStatusBox = 207,
                            kLocationBox = 211, kMessageEdit = 212 };
  CDialogBoxStatusLocation(PresenceChangeInfo* record, IXKULanguage* language);
  ~CDialogBoxStatusLocation() override;
  // Made hidden over parent (Create) or run modally (Run): 1 for Update, 2 for Cancel, -1 when it could not show.
  bool Create(HWND parent);
  intptr_t Run(HWND parent);
  void Localize() override;
  // The control's handle (the image combo boxes are driven by theirs).
  HWND Control(uint32_t id) const;

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_map; }

 private:
  void OnInitDialog();
  void OnOk();
  platform::ui::MessageMap m_map;
  PresenceChangeInfo* m_pRecord;
  std::unique_ptr<platform::ui::ImageList> m_images;
  std::map<int, int> m_imageIndex;  // bitmap id to image-list index
};

class CDialogBoxAbout : public platform::ui::MessageWindow {
 public:
  enum Control : uint32_t { kLegalNotice = about_box::kLegalNotice, kProductBuild = about_box::kProductBuild };
  CDialogBoxAbout();
  ~CDialogBoxAbout() override;
  bool Create(HWND parent);
  intptr_t Run(HWND parent);
  HWND Handle() const { return GetHandle(); }

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_map; }

 private:
  void OnInitDialog();
  platform::ui::MessageMap m_map;
  std::unique_ptr<platform::ui::Image> m_logo;
};
