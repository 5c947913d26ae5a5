// The add-in's About box (dialog 285): the product build, the legal notice, the version and date of each of the four
// sibling modules, the product logo and OK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addincommon/DialogTemplates.h"
#include "platform/ui/message_window.h"

class QWidget;

namespace mailaddin {

class CDialogBoxAbout : public platform::ui::MessageWindow {
 public:
  enum Control : uint32_t {
    kOk = about_box::kOk,
    kLegalNotice = about_box::kLegalNotice,
    kProductBuild = about_box::kProductBuild
  };
  using Text = about_box::Text;
  // What the box shows now: the product build, the notice and each module's "Version: " and date.
  static std::vector<Text> Texts();

  CDialogBoxAbout();
  ~CDialogBoxAbout() override;
  // Modal over owner (may be null), centred on it and wholly inside the screen's work area: 1 for OK, 2 when it was
  // closed, -1 when it could not be shown.
  intptr_t Run(QWidget* owner);

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_map; }

 private:
  bool Create();
  platform::ui::MessageMap m_map;
  std::unique_ptr<platform::ui::Image> m_logo;
};

}  // namespace mailaddin
