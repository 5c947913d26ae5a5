// The small window that shows the progress of a call-log maintenance step: a status text, a bar from 0 to 100
// and an animation of the step's kind, which runs while the window exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;
class QDialog;

enum class TAnimation { CopyFiles, DeleteFile };

class TProgressForm {
 public:
  TProgressForm(QWidget* owner, TAnimation animation);
  ~TProgressForm();
  TProgressForm(const TProgressForm&) = delete;
  TProgressForm& operator=(const TProgressForm&) = delete;

  void SetCaption(const std::string& caption);
  void SetStatus(const std::string& text);
  void SetPosition(int position);
  int Position() const;
  // Every position the bar was set to, in order.
  const std::vector<int>& Positions() const { return positions_; }
  void Show();
  void Close();
  QDialog* Form() const;

 private:
  struct TWidgets;
  std::unique_ptr<TWidgets> widgets_;
  std::vector<int> positions_;
};
