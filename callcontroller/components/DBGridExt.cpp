/*
 * Starts drags from left presses below the title row and paints memo cells itself, leaving the
 * other cells to TDBGrid. For a memo cell the table's current record is moved to the cell's row,
 * the text is read, cut and drawn, and the record is then moved back.
 */
#include "callcontroller/components/DBGridExt.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

TDBGridExt::TDBGridExt(QWidget* parent) : TDBGrid(parent), titleRowHeight_(DefaultRowHeight()) {}

void TDBGridExt::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  TDBGrid::MouseDown(Button, Shift, X, Y);
  // The height was taken at construction. BeginDrag(false) only arms the drag, so a plain click
  // stays a click.
  if (Button == Qt::LeftButton && Y > titleRowHeight_) BeginDrag(false);
}

void TDBGridExt::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
  TDBGrid::MouseUp(Button, Shift, X, Y);
}

int TDBGridExt::AverageCharWidth(const QFontMetrics& metrics) { return metrics.horizontalAdvance("tsie ") / 5; }

// With an average of 6 and a cell of 60 pixels, 60 / 6 = 10, so a memo of 25 characters keeps its
// first 10.
QString TDBGridExt::CutMemoText(const QString& text, int averageWidth, int cellWidth) {
  if (averageWidth <= 0) return {};
  int most = cellWidth / averageWidth;
  if (text.size() > most && text.size() > 3) return text.left(most < 0 ? 0 : most);
  return text;
}

void TDBGridExt::DrawCell(int ACol, int ARow, const QRect& Rect, TGridDrawState State) {
  int dataCol = ShowsIndicator() ? ACol - 1 : ACol;
  int dataRow = ShowsTitles() ? ARow - 1 : ARow;
  platform::database::Table* table = DataSource();
  bool hasField = dataCol >= 0 && DataLinkActive() && dataCol < FieldCount();
  if (!hasField || State.Fixed || !IsMemoType(table->DeclaredType(static_cast<size_t>(dataCol))) ||
      (ShowsTitles() && ARow == 0) || (ShowsIndicator() && ACol == 0)) {
    return TDBGrid::DrawCell(ACol, ARow, Rect, State);
  }
  QPainter* canvas = Canvas();
  int kept = -1;
  try {
    // Reading a field needs the table on that row, so the current record is noted first and
    // restored after the drawing, even when reading throws.
    kept = table->RecNo();
    table->MoveTo(dataRow);
    QColor brush = palette().color(QPalette::Base), text = palette().color(QPalette::Text);
    if (HighlightCell(dataCol, dataRow, "", State)) {
      brush = palette().color(QPalette::Highlight);
      text = palette().color(QPalette::HighlightedText);
    }
    canvas->fillRect(Rect, brush);
    QString memo = QString::fromStdString(table->FieldText(table->ColumnNames().at(static_cast<size_t>(dataCol))));
    canvas->setFont(font());
    QFontMetrics metrics(canvas->font());
    int average = AverageCharWidth(metrics);
    if (average > 0) {
      QString shown = CutMemoText(memo, average, Rect.width());
      canvas->setPen(text);
      constexpr int kLineFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
      // The cut rests on an average width, so wide letters can still overrun the cell; eliding
      // measures the real pixels.
      canvas->drawText(Rect, kLineFlags, metrics.elidedText(shown, Qt::ElideRight, Rect.width(), Qt::TextSingleLine));
    }
    if (State.Focused) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = Rect;
      focus.backgroundColor = brush;
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, canvas, this);
    }
  } catch (const std::exception&) {
    // The cell keeps what was drawn; the record is given back below.
  }
  try {
    table->MoveTo(kept);
  } catch (const std::exception&) {
  }
}
