// The extended data grid on the offscreen platform: memo cells drawn cut to the cell, every other cell as the
// standard grid draws it, and drags from data rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <fstream>
#include <memory>

#include "callcontroller/components/DBGridExt.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"

namespace {

namespace db = platform::database;

using platform::ui::testing::App;

TEST(MemoCut, KeepsTheCharactersThatFitAtTheAverageWidth) {
  struct Case {
    const char* text;
    int average, width;
    const char* shown;
  } cases[] = {
      {"abc", 10, 5, "abc"},          // three characters are never cut
      {"abcd", 10, 25, "ab"},         {"abcd", 10, 40, "abcd"},   {"abcdefgh", 10, 49, "abcd"},
      {"abcd", 10, 5, ""},            {"", 10, 5, ""},            {"abcd", 0, 100, ""},
      {"äöüß€x", 10, 30, "äöü"},  // characters, not bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDBGridExt::CutMemoText(QString::fromUtf8(c.text), c.average, c.width), QString::fromUtf8(c.shown))
        << c.text << " " << c.width;
  }
  EXPECT_TRUE(TDBGridExt::CutMemoText("abcd", 0, 100).isNull());
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    file_ = root_.path() / "notes.db";
    std::ofstream{file_};  // an empty file is an empty database
    testing_support::ExecSql(file_,
                             "CREATE TABLE Notes (Title TEXT, Body MEMO, Remark MEMO);"
                             "INSERT INTO Notes VALUES ('one', 'ab', 'iii');"
                             "INSERT INTO Notes VALUES ('two', 'iiiiiiiiiiiiiiii', 'iiii');"
                             "INSERT INTO Notes VALUES ('three', 'abcdefghijklmnop', '');");
    connection_.SetConnectionString(db::JetConnectionString(file_.string()));
    connection_.Open();
    table_ = std::make_unique<db::Table>(connection_);
    table_->Open("Notes", db::CursorKind::Static);
  }

  // A grid over the table, its memo columns 6 and 2 average characters wide.
  template <typename Grid>
  std::unique_ptr<Grid> MakeGrid() {
    auto grid = std::make_unique<Grid>();
    grid->setFocusPolicy(Qt::NoFocus);
    grid->SetDataSource(table_.get());
    grid->resize(500, 200);
    average_ = TDBGridExt::AverageCharWidth(QFontMetrics(grid->font()));
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->setColumnWidth(1, average_ * 6 + 1);
    grid->setColumnWidth(2, average_ * 2 + 1);
    grid->show();
    return grid;
  }

  static QImage Cell(QTableView& grid, int row, int column) {
    QRect rect = grid.visualRect(grid.model()->index(row, column));
    return grid.viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The cell as the memo drawing should leave it: the text on the grid's colour, one line, vertically centred,
  // an ellipsis where it does not fit.
  static QImage Expected(QTableView& grid, QSize size, const QString& text) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(grid.palette().color(QPalette::Base));
    QPainter painter(&image);
    painter.setFont(grid.font());
    painter.setPen(grid.palette().color(QPalette::Text));
    QFontMetrics metrics(grid.font());
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, size.width(), Qt::TextSingleLine));
    return image;
  }

  testing_support::TempRoot root_;
  std::filesystem::path file_;
  db::Connection connection_;
  std::unique_ptr<db::Table> table_;
  int average_ = 0;
};

TEST_F(GridTest, DrawsMemoCellsCutToTheCell) {
  auto grid = MakeGrid<TDBGridExt>();
  ASSERT_GT(average_, 0);
  ASSERT_EQ(grid->visualRect(grid->model()->index(0, 1)).width(), average_ * 6);
  ASSERT_EQ(grid->visualRect(grid->model()->index(0, 2)).width(), average_ * 2);
  table_->MoveTo(2);
  struct Case {
    int row, column;
    const char* shown;
  } cases[] = {
      {0, 1, "ab"},     {1, 1, "iiiiii"}, {2, 1, "abcdef"},  // a 6-character cell
      {0, 2, "iii"},    {1, 2, "ii"},     {2, 2, ""},        // a 2-character cell: "iii" stays whole
  };
  for (const Case& c : cases) {
    QImage drawn = Cell(*grid, c.row, c.column);
    EXPECT_EQ(drawn, Expected(*grid, drawn.size(), c.shown)) << c.row << "," << c.column << " " << c.shown;

  }
  // The cases above tell a wrong cut from a right one: narrow letters show whether they were cut.
  const QSize narrow = grid->visualRect(grid->model()->index(0, 2)).size();
  const QSize wide = grid->visualRect(grid->model()->index(0, 1)).size();
  EXPECT_NE(Expected(*grid, narrow, "iii"), Expected(*grid, narrow, "ii"));
  EXPECT_NE(Expected(*grid, narrow, "iiii"), Expected(*grid, narrow, "ii"));
  EXPECT_NE(Expected(*grid, wide, "iiiiiiiiiiiiiiii"), Expected(*grid, wide, "iiiiii"));
  // Drawing reads records by their place and gives the table its current record back.
  EXPECT_EQ(table_->RecNo(), 2);
}

TEST_F(GridTest, DrawsEveryOtherCellAsTheStandardGrid) {
  auto extended = MakeGrid<TDBGridExt>();
  auto standard = MakeGrid<TDBGrid>();
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(*extended, row, 0), Cell(*standard, row, 0)) << row;
  EXPECT_EQ(extended->horizontalHeader()->grab().toImage(), standard->horizontalHeader()->grab().toImage());
  EXPECT_EQ(extended->verticalHeader()->grab().toImage(), standard->verticalHeader()->grab().toImage());
  // The standard grid shows memo fields by a placeholder.
  EXPECT_EQ(standard->model()->index(1, 1).data().toString(), "(MEMO)");
  EXPECT_EQ(standard->model()->index(2, 2).data().toString(), "(memo)");
  EXPECT_NE(Cell(*extended, 1, 1), Cell(*standard, 1, 1));

  // A closed table: nothing to draw from.
  table_->Close();
  extended->Refresh();
  EXPECT_EQ(extended->model()->rowCount(), 0);
  EXPECT_EQ(extended->model()->columnCount(), 0);
}

TEST_F(GridTest, StartsADragFromADataRowPastTheThreshold) {
  auto grid = MakeGrid<TDBGridExt>();
  EXPECT_EQ(grid->TitleRowHeight(), grid->DefaultRowHeight());
  const int threshold = QApplication::startDragDistance();
  const QPoint dataRow = grid->visualRect(grid->model()->index(1, 0)).center();
  struct Case {
    QWidget* target;
    Qt::MouseButton button;
    QPoint at;
    int moved;
    bool drags;
  } cases[] = {
      {grid->viewport(), Qt::LeftButton, dataRow, threshold + 1, true},
      {grid->viewport(), Qt::LeftButton, dataRow, threshold - 1, false},
      {grid->viewport(), Qt::RightButton, dataRow, threshold + 5, false},
      {grid->horizontalHeader()->viewport(), Qt::LeftButton, QPoint(10, 5), threshold + 5, false},  // title row
  };
  for (const Case& c : cases) {
    int started = 0;
    grid->OnStartDrag = [&](TDBGrid*) { ++started; };
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
      QMouseEvent event(type, at, c.target->mapToGlobal(at), c.button, held, Qt::NoModifier);
      QApplication::sendEvent(c.target, &event);
    };
    send(QEvent::MouseButtonPress, c.at, c.button);
    // A started drag runs until the button is let go.
    QPoint to = c.at + QPoint(c.moved, 0);
    QTimer::singleShot(0, [&] { send(QEvent::MouseButtonRelease, to, Qt::NoButton); });
    send(QEvent::MouseMove, to, c.button);
    QApplication::processEvents();
    EXPECT_EQ(started, c.drags ? 1 : 0) << c.moved;
    EXPECT_FALSE(grid->Dragging());
  }
}

}  // namespace
