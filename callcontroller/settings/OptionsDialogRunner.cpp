/*
 * Shows the settings form modally for a caller that may have no GUI of its own: it makes a
 * QApplication on demand, builds the form over the caller's records and turns the form's three
 * flags into the outcome.
 */
#include <QApplication>

#include <cstdlib>

#include "callcontroller/app/Trace.h"
#include "callcontroller/settings/OptionsDialog.h"
#include "callcontroller/settings/OptionsDlg.h"

namespace {

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

class TOptionsDialogRunner : public IOptionsDialog {
 public:
  TOptionsDialogOutcome ShowModal(TOptionsDialogArgs& args) override {
    if (!QApplication::instance()) {
      if (!DisplayNamed()) {
        TraceOut("Options dialog: no display to show it on");
        return {};
      }
      // QApplication keeps references to argc and argv for its whole life, so they are static and
      // outlast this call.
      static int argc = 1;
      static char name[] = "QDZVTLR";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    TOptionsDlg dialog(nullptr, args.TapiSession, args.LineDevice, args.PhoneDevice, args.LineDeviceCount,
                       args.LineDeviceIds, args.Options, args.PrimaryServer, args.SecondaryServer, args.CallLogPath,
                       args.DirCorporatePath, args.DirPersonalPath, args.LogTable, args.DirCorporateTable,
                       args.DirPersonalTable);
    dialog.ShowModal();
    return {dialog.ReopenDirectories, dialog.ReopenCallLog, dialog.LinesChanged};
  }

 private:
  // Kept between calls, so a later ShowModal finds the instance and skips the display test.
  std::unique_ptr<QApplication> app_;
};

}  // namespace

std::unique_ptr<IOptionsDialog> MakeOptionsDialog() { return std::make_unique<TOptionsDialogRunner>(); }
