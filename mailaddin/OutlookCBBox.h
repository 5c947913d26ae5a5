// The dial box's edit: the mail client makes the edit window of a combo box control itself, so the add-in
// listens to the creation of windows on its thread, takes the rich edit that sits where its dial box is and
// subclasses it: Enter dials, Escape hangs up, and only digits, Backspace and Tab are typed. One manager per
// process holds the boxes and a hidden window that gets each new edit window; it is made with the first box
// attached and goes with the last one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/office/office.h"
#include "platform/ui/edit_window.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"

namespace mailaddin {

class CAddin;

// The manager's own message: wparam the handle of a new edit window, lparam 0.
constexpr uint32_t WM_NEWEDITWINDOW = 1944;

class COutlookCBBox {
 public:
  COutlookCBBox() = default;
  virtual ~COutlookCBBox();
  COutlookCBBox(const COutlookCBBox&) = delete;
  COutlookCBBox& operator=(const COutlookCBBox&) = delete;

  // Registers the box (making the manager and its hook for the first box) and keeps the control; the edit is
  // looked for anew.
  void Attach(const platform::com::Ptr<platform::office::ICommandBarControl>& comboBox);
  void SetAddin(CAddin* addin) { m_pAddin = addin; }
  // Whether the candidate is this box's edit: the control's centre lies inside it, or its parent lies within
  // the control.
  bool VerifyWindow(HWND candidate);
  // Takes the edit: its messages go through TextboxWndProc first.
  void Subclass(HWND edit);

  HWND EditWindow() const { return m_hEdit; }
  CAddin* Addin() const { return m_pAddin; }
  const platform::com::Ptr<platform::office::ICommandBarControl>& ComboBox() const { return m_spComboBox; }

 private:
  void Unsubclass();

  platform::com::Ptr<platform::office::ICommandBarControl> m_spComboBox;
  uint32_t m_prevWndProc = 0;  // our place in the edit's chain, in front of its previous procedure
  HWND m_hEdit{};
  CAddin* m_pAddin = nullptr;
};

class COutlookCBBoxMgr : public platform::ui::MessageWindow {
 public:
  // The process's manager; null while no box is registered.
  static COutlookCBBoxMgr* Instance();

  // A box joins once; the first one makes the manager (on the calling thread, the mail client's). Leaving, the
  // last one takes the manager, its window and its hook down.
  static void Register(COutlookCBBox* box);
  static void Unregister(COutlookCBBox* box);
  // The registered box whose edit is the window; null when none.
  COutlookCBBox* FindBox(HWND edit) const;
  // Offers a new edit window to the boxes in registration order; the first that accepts it subclasses it.
  void OnNewXKUOlHelper(HWND window);
  const std::vector<COutlookCBBox*>& Boxes() const { return m_boxes; }
  bool Hooked() const { return m_hook != 0; }

  COutlookCBBoxMgr();
  ~COutlookCBBoxMgr() override;

 private:
  // Installs the creation hook of the calling thread, once.
  void SetHook();
  static intptr_t CBTProc(int code, WPARAM wparam, LPARAM lparam, const platform::ui::CreationHookNext& next);

  std::vector<COutlookCBBox*> m_boxes;
  uint32_t m_hook = 0;
};

// The subclassed edit's procedure; previous is the procedure the subclass stands in front of.
intptr_t TextboxWndProc(HWND edit, uint32_t message, WPARAM wparam, LPARAM lparam,
                        const platform::ui::WindowProcedure& previous);

}  // namespace mailaddin
