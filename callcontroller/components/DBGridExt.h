// The extended data grid: a left press below the title row starts a drag, and the data cells of memo fields
// show the memo's text, cut to the cell, where the standard grid shows a placeholder.
#pragma once

#include <QString>

#include "callcontroller/components/DBGrid.h"

class QFontMetrics;

class TDBGridExt : public TDBGrid {
 public:
  explicit TDBGridExt(QWidget* parent = nullptr);

  int TitleRowHeight() const { return titleRowHeight_; }

  // The characters of a memo that a cell of cellWidth pixels shows: as many as fit at the font's average
  // character width (the width of "tsie " over 5), a memo of 3 characters or fewer never cut. Null when the
  // average width is 0: then nothing is drawn.
  static int AverageCharWidth(const QFontMetrics& metrics);
  static QString CutMemoText(const QString& text, int averageWidth, int cellWidth);

 protected:
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void DrawCell(int ACol, int ARow, const QRect& Rect, TGridDrawState State) override;

 private:
  int titleRowHeight_ = 0;
};
