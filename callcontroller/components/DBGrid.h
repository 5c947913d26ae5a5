// The data grid that the extended grid builds on: a Qt table view over a database table, with an indicator
// column and a title row, cells drawn one by one through DrawCell in grid coordinates (the indicator column and
// the title row count as column 0 and row 0 while they are shown), and mouse presses through MouseDown/MouseUp.
#pragma once

#include <QPoint>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>

#include "platform/database/database.h"

class QPainter;
class TDBGridModel;
class TDBGridDelegate;

// The state of a cell being drawn.
struct TGridDrawState {
  bool Selected = false;
  bool Focused = false;
  bool Fixed = false;
};

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  // The table the grid shows (its data link); null for none. Refresh() rereads it after it changed.
  void SetDataSource(platform::database::Table* table);
  platform::database::Table* DataSource() const { return table_; }
  bool DataLinkActive() const { return table_ && table_->IsOpen(); }
  void Refresh();

  void SetIndicator(bool shown);
  bool ShowsIndicator() const;
  void SetTitles(bool shown);
  bool ShowsTitles() const;
  // The data columns and the grid's default row height (the height of the title row too).
  int FieldCount() const;
  int DefaultRowHeight() const;

  // The text a memo field shows in the standard drawing.
  static constexpr const char* kMemoPlaceholder = "(MEMO)";
  static constexpr const char* kEmptyMemoPlaceholder = "(memo)";
  static bool IsMemoType(const std::string& declaredType);

  // A drag from the last press that starts once the mouse has moved past the drag threshold (at once when
  // immediate).
  void BeginDrag(bool immediate);
  bool Dragging() const { return dragging_; }
  std::function<void(TDBGrid* Sender)> OnStartDrag;

 protected:
  virtual void DrawCell(int ACol, int ARow, const QRect& Rect, TGridDrawState State);
  virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // Whether a data cell is drawn highlighted.
  virtual bool HighlightCell(int DataCol, int DataRow, const std::string& Value, TGridDrawState State);
  // The painter of the cell being drawn (valid inside DrawCell only).
  QPainter* Canvas() const { return canvas_; }

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TDBGridDelegate;
  // Grid coordinates of a point of the viewport.
  QPoint GridPoint(QPoint viewportPoint) const;
  void StartDrag();

  platform::database::Table* table_ = nullptr;
  std::unique_ptr<TDBGridModel> model_;
  TDBGridDelegate* delegate_ = nullptr;
  // The cell the delegate draws right now, for the standard drawing.
  QPainter* canvas_ = nullptr;
  const QStyleOptionViewItem* cellOption_ = nullptr;
  const QModelIndex* cellIndex_ = nullptr;
  bool dragPending_ = false;
  bool dragging_ = false;
  QPoint dragFrom_;  // the last press, in the viewport
};
