/*
 * Keeps a window's own procedure and its subclasses under the window's id and runs messages
 * through them from newest to oldest. SendMessageTo enters Run with the highest bound; each step
 * calls the newest subclass whose id is below the bound and hands it a next that enters Run again
 * with that id. PostMessageTo queues the same walk, and DestroyProcedures sends two last messages
 * before it drops the entry. No lock guards the shared table.
 */
#include "platform/ui/subclass.h"

#include <QCoreApplication>

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/message_window.h"

namespace platform::ui {
namespace {

struct Chain {
  WindowProcedure own;
  std::vector<std::pair<uint32_t, std::shared_ptr<SubclassProcedure>>> subclasses;  // oldest first
};

// Shared by every module that compiles this layer in: a plug-in subclasses its host's windows.
struct ProcedureTable {
  uint32_t lastSubclass = 0;
  std::map<uint32_t, Chain> windows;
};

}  // namespace
}  // namespace platform::ui

extern "C" __attribute__((visibility("default"))) void* zv_platform_ui_procedure_table() {
  // Never deleted, so the table outlives static destruction.
  static auto* table = new platform::ui::ProcedureTable;
  return table;
}

namespace platform::ui {
namespace {

ProcedureTable& Table() { return *static_cast<ProcedureTable*>(zv_platform_ui_procedure_table()); }

// Runs subclass `below` and under (index into the chain as it is at each step, so a subclass that removes itself
// mid-call still hands on to the ones below it).
intptr_t Run(uint32_t window, uint32_t above, uint32_t message, WPARAM wparam, LPARAM lparam) {
  ProcedureTable& table = Table();
  // Looked up afresh at each step: if an earlier step dropped the window's entry, next returns 0.
  auto found = table.windows.find(window);
  if (found == table.windows.end()) return 0;
  // The newest subclass older than `above`.
  std::shared_ptr<SubclassProcedure> procedure;
  uint32_t id = 0;
  for (auto it = found->second.subclasses.rbegin(); it != found->second.subclasses.rend(); ++it) {
    if (it->first < above) {
      // Sharing ownership keeps the procedure alive while it runs, even when it removes its own
      // entry.
      procedure = it->second;
      id = it->first;
      break;
    }
  }
  if (!procedure) {
    // A copy, so the procedure may replace itself during the call.
    WindowProcedure own = found->second.own;
    return own ? own(message, wparam, lparam) : 0;
  }
  WindowProcedure next = [window, id](uint32_t m, WPARAM w, LPARAM l) { return Run(window, id, m, w, l); };
  return (*procedure)(message, wparam, lparam, next);
}

}  // namespace

bool SetWindowProcedure(HWND window, WindowProcedure procedure) {
  if (!IsWindow(window)) return false;
  Table().windows[window.id].own = std::move(procedure);
  return true;
}

uint32_t SubclassWindow(HWND window, SubclassProcedure procedure) {
  if (!IsWindow(window) || !procedure) return 0;
  ProcedureTable& table = Table();
  // Ids rise across all windows, so a larger id is a newer subclass; the first is 1, which leaves
  // 0 for failure.
  uint32_t id = ++table.lastSubclass;
  table.windows[window.id].subclasses.emplace_back(id, std::make_shared<SubclassProcedure>(std::move(procedure)));
  return id;
}

bool RemoveSubclass(HWND window, uint32_t subclass) {
  ProcedureTable& table = Table();
  auto found = table.windows.find(window.id);
  if (found == table.windows.end()) return false;
  auto& list = found->second.subclasses;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == subclass) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

intptr_t SendMessageTo(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  return Run(window.id, UINT32_MAX, message, wparam, lparam);
}

bool PostMessageTo(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(window) || !QCoreApplication::instance()) return false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [window, message, wparam, lparam] {
        // The window may have gone while the message waited in the queue.
        if (IsWindow(window)) SendMessageTo(window, message, wparam, lparam);
      },
      Qt::QueuedConnection);
  return true;
}

void DestroyProcedures(HWND window) {
  if (Table().windows.count(window.id) == 0) return;
  SendMessageTo(window, kMsgDestroy);
  SendMessageTo(window, kMsgNcDestroy);
  // Erased by key, after both messages, because a procedure may have changed the table meanwhile.
  Table().windows.erase(window.id);
}

}  // namespace platform::ui
