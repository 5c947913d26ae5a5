// A small dialog that asks for one number, the group of a group pickup, and hands it to its parent window: OK
// stores the number in the target the caller gave and posts WM_GROUP_PICKUP_ID with the target's address.
#pragma once

#include <cstdint>

#include "platform/ui/message_window.h"

namespace xku {
class ResourcePack;
}

constexpr uint32_t WM_GROUP_PICKUP_ID = 0x2dac;

class CInputDialog : public platform::ui::MessageWindow {
 public:
  static constexpr uint32_t kTemplateId = 153;
  static constexpr uint32_t kGroupEdit = 1056;

  explicit CInputDialog(platform::ui::MessageWindow* parent);
  ~CInputDialog() override = default;

  // The window from template 153 of the resource module, or from the template given.
  bool Create(xku::ResourcePack* module);
  bool Create(const platform::ui::DialogTemplate& dialog);

  void SetIntParam(int* target) { m_target = target; }

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_inputMap; }
  virtual void OnOK();
  virtual void OnCancel();
  platform::ui::MessageMap m_inputMap;

 private:
  platform::ui::MessageWindow* m_parent;
  int* m_target = nullptr;
};
