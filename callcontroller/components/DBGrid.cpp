/*
 * Shows a database table in a Qt table view and lets the grid itself draw each cell. The view asks
 * the model for counts and texts, and the model moves the table's cursor to the row it needs and
 * back again. To paint, the delegate stores the painter, option and index in the grid and calls
 * DrawCell, which hands them back for Qt's standard drawing. DrawCell, MouseDown and MouseUp use
 * grid coordinates, in which a visible title row and indicator column count as a row and a column.
 */
#include "callcontroller/components/DBGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <strings.h>

namespace db = platform::database;

// The rows of the grid's table by their place; the table's current record is restored after each read, as the
// grid's drawing expects it to stay where the program left it.
class TDBGridModel : public QAbstractTableModel {
 public:
  // The grid does not own the table, and null is allowed: Active then makes the model empty.
  void SetTable(db::Table* table) {
    beginResetModel();
    table_ = table;
    endResetModel();
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // A database error counts as no rows, so that no exception passes through the Qt code that calls
  // this.
  int rowCount(const QModelIndex& parent) const override {
    if (parent.isValid() || !Active()) return 0;
    try {
      return table_->RecordCount();
    } catch (const db::Error&) {
      return 0;
    }
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() || !Active() ? 0 : static_cast<int>(table_->ColumnNames().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !Active()) return {};
    const std::string& column = table_->ColumnNames().at(static_cast<size_t>(index.column()));
    bool memo = TDBGrid::IsMemoType(table_->DeclaredType(static_cast<size_t>(index.column())));
    std::string text;
    int kept = -1;
    try {
      kept = table_->RecNo();
      table_->MoveTo(index.row());
      text = table_->FieldText(column);
    } catch (const db::Error&) {
    }
    // A separate try block, so that the cursor is put back even when the read above failed; a
    // failed read shows as an empty value.
    try {
      table_->MoveTo(kept);
    } catch (const db::Error&) {
    }
    if (memo) return text.empty() ? TDBGrid::kEmptyMemoPlaceholder : TDBGrid::kMemoPlaceholder;
    return QString::fromStdString(text);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole || !Active()) return {};
    if (orientation == Qt::Vertical) return QString();
    return QString::fromStdString(table_->ColumnNames().at(static_cast<size_t>(section)));
  }

 private:
  bool Active() const { return table_ && table_->IsOpen(); }
  db::Table* table_ = nullptr;
};

// Hands each cell to the grid's DrawCell, in grid coordinates.
class TDBGridDelegate : public QStyledItemDelegate {
 public:
  explicit TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TGridDrawState state;
    state.Selected = option.state & QStyle::State_Selected;
    state.Focused = option.state & QStyle::State_HasFocus;
    // With indicator and titles shown, model cell (0, 0) becomes grid cell (1, 1).
    int col = index.column() + (grid_->ShowsIndicator() ? 1 : 0);
    int row = index.row() + (grid_->ShowsTitles() ? 1 : 0);
    painter->save();
    // These pointers are valid only during this call, so they are cleared right after DrawCell,
    // which draws nothing while they are null.
    grid_->canvas_ = painter;
    grid_->cellOption_ = &option;
    grid_->cellIndex_ = &index;
    grid_->DrawCell(col, row, option.rect, state);
    grid_->canvas_ = nullptr;
    grid_->cellOption_ = nullptr;
    grid_->cellIndex_ = nullptr;
    painter->restore();
  }
  // Calls the base class by name; going through the virtual paint would lead back to DrawCell
  // without end.
  void StandardPaint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
  }

 private:
  TDBGrid* grid_;
};

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(std::make_unique<TDBGridModel>()) {
  setModel(model_.get());
  delegate_ = new TDBGridDelegate(this);
  setItemDelegate(delegate_);
  // The title row is a row of the grid: it has the default row height.
  horizontalHeader()->setFixedHeight(verticalHeader()->defaultSectionSize());
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// Takes the model from the view first, as model_ is destroyed before the QTableView base.
TDBGrid::~TDBGrid() { setModel(nullptr); }

void TDBGrid::SetDataSource(db::Table* table) {
  table_ = table;
  model_->SetTable(table);
}

void TDBGrid::Refresh() { model_->Reset(); }

void TDBGrid::SetIndicator(bool shown) { verticalHeader()->setVisible(shown); }
// Asks isHidden because isVisible is also false while the grid's window is not yet shown.
bool TDBGrid::ShowsIndicator() const { return !verticalHeader()->isHidden(); }
void TDBGrid::SetTitles(bool shown) { horizontalHeader()->setVisible(shown); }
bool TDBGrid::ShowsTitles() const { return !horizontalHeader()->isHidden(); }
int TDBGrid::FieldCount() const { return DataLinkActive() ? static_cast<int>(table_->ColumnNames().size()) : 0; }
int TDBGrid::DefaultRowHeight() const { return verticalHeader()->defaultSectionSize(); }

bool TDBGrid::IsMemoType(const std::string& declaredType) { return strcasecmp(declaredType.c_str(), "MEMO") == 0; }

void TDBGrid::DrawCell(int, int, const QRect&, TGridDrawState) {
  if (canvas_ && cellOption_ && cellIndex_) delegate_->StandardPaint(canvas_, *cellOption_, *cellIndex_);
}

bool TDBGrid::HighlightCell(int, int, const std::string&, TGridDrawState State) { return State.Selected; }

// Mouse positions start at the viewport, which excludes the headers. With a 20 wide indicator and
// a 24 high title row, (5, 5) becomes (25, 29).
QPoint TDBGrid::GridPoint(QPoint point) const {
  return point + QPoint(ShowsIndicator() ? verticalHeader()->width() : 0,
                        ShowsTitles() ? horizontalHeader()->height() : 0);
}

void TDBGrid::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TDBGrid::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  QTableView::mousePressEvent(event);
  // Set before MouseDown, so a BeginDrag called from there measures its distance from this press.
  dragFrom_ = event->position().toPoint();
  QPoint at = GridPoint(event->position().toPoint());
  MouseDown(event->button(), event->modifiers(), at.x(), at.y());
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* event) {
  dragPending_ = false;
  QTableView::mouseReleaseEvent(event);
  QPoint at = GridPoint(event->position().toPoint());
  MouseUp(event->button(), event->modifiers(), at.x(), at.y());
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
  if (dragPending_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - dragFrom_).manhattanLength() >= QApplication::startDragDistance()) {
    // Cleared first, because exec in StartDrag runs an event loop and further moves must not start
    // a second drag.
    dragPending_ = false;
    StartDrag();
    return;
  }
  QTableView::mouseMoveEvent(event);
}

void TDBGrid::BeginDrag(bool immediate) {
  if (immediate) return StartDrag();
  dragPending_ = true;
}

void TDBGrid::StartDrag() {
  dragging_ = true;
  if (OnStartDrag) OnStartDrag(this);
  // Targets in the program know the grid as the drag's source; the data only names what is dragged.
  auto* data = new QMimeData;
  data->setData("application/x-zv-dbgrid-row", QByteArray::number(currentIndex().row()));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // Blocks until the drop or cancel, so dragging_ stays true for as long as a target may ask.
  drag->exec(Qt::CopyAction | Qt::MoveAction);
  dragging_ = false;
}
