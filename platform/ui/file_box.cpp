/*
 * Gets the name of a file to open or save, from a Qt dialog or from an installed answerer. The two
 * entry points overwrite save in their own copy of the call and hand it to Show, which turns to
 * the answerer first and otherwise fills a dialog, with QtFileFilter rewriting the filter for it.
 */
#include "platform/ui/file_box.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "platform/ui/message_window.h"

namespace platform::ui {
namespace {

FileBoxAnswerer& Answerer() {
  static FileBoxAnswerer answerer;
  return answerer;
}

std::optional<std::u16string> Show(HWND owner, FileBoxCall call) {
  // Comes before the application check, so an answerer works without a GUI.
  if (Answerer()) return Answerer()(call);
  if (!QApplication::instance() || ModalRunsEnded()) return std::nullopt;
  QFileDialog box(WidgetOf(owner), QString::fromStdU16String(call.title));
  box.setAcceptMode(call.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  box.setFileMode(call.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  box.setNameFilter(QString::fromStdU16String(QtFileFilter(call.filter)));
  if (!call.defaultExt.empty()) box.setDefaultSuffix(QString::fromStdU16String(call.defaultExt));
  if (!call.initialFile.empty()) box.selectFile(QString::fromStdU16String(call.initialFile));
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
  return box.selectedFiles().first().toStdU16String();
}

}  // namespace

void SetFileBoxAnswerer(FileBoxAnswerer answerer) { Answerer() = std::move(answerer); }

std::optional<std::u16string> GetOpenFileName(HWND owner, FileBoxCall call) {
  call.save = false;
  return Show(owner, std::move(call));
}

std::optional<std::u16string> GetSaveFileName(HWND owner, FileBoxCall call) {
  call.save = true;
  return Show(owner, std::move(call));
}

std::u16string QtFileFilter(const std::u16string& filter) {
  QStringList parts = QString::fromStdU16String(filter).split(u'|');
  QStringList entries;
  // Parts go in twos; a last description without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i], pattern = parts[i + 1];
    // Qt separates patterns by spaces: "Sounds (*.wav)|*.wav;*.mp3" becomes "Sounds (*.wav
    // *.mp3)".
    pattern.replace(u';', u' ');
    // A description that shows its patterns already is what Qt reads them from, but Qt takes the last
    // parentheses: the patterns of the pair are put there in every case.
    entries << (description.contains(u'(') ? description.left(description.indexOf(u'(')).trimmed() : description) +
                   " (" + pattern + ")";
  }
  return entries.join(";;").toStdU16String();
}

}  // namespace platform::ui
