/*
 * Lets the user assign directory attributes to the fields of a mapping list, with values from a
 * sample entry as a guide. RunAttributeMapping opens the dialog and starts a reader thread, which
 * fetches one entry and offers its attributes until the dialog takes them. Buttons and drag and
 * drop change cells of the left grid only; the caller's list is rewritten when OK is pressed. In
 * both grids row 0 holds the titles, so data starts at row 1. After each change the marks of
 * attributes in use are worked out again.
 */
#include "callcontroller/components/MappingForm.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <cctype>

#include "callcontroller/components/LdapCalls.h"
#include "callcontroller/components/LdapSourceBrowser.h"
#include "callcontroller/components/LdapTable.h"
#include "platform/loop/worker_thread.h"

namespace {

// The words are lower-case names for the same attribute with a blank on both sides of each, so a
// search for " o " cannot hit " ou ".
struct DescriptionRow {
  const char* words;
  const char* description;
};
constexpr DescriptionRow kDescriptions[] = {
    {" cn commonname ", "Common name"},
    {" l ", "Locality"},
    {" st ", "State or province"},
    {" o ", "Organization"},
    {" ou ", "Organization unit"},
    {" c ", "Country"},
    {" street ", "Street address"},
    {" givenname ", "First name"},
    {" sn surname ", "Last name"},
    {" userid uid ", "User ID"},
    {" roomnumber ", "Room number"},
    {" objectclass ", "Object class"},
    {" mail ", "Mail"},
    {" telephonenumber ", "Telephone number"},
    {" facsimiletelephonenumber ", "Fax number"},
};

// Field names are matched exactly, while the words follow the same blank-separated form as the
// descriptions.
struct DefaultRow {
  const char* field;
  const char* words;
};
constexpr DefaultRow kDefaults[] = {
    {"First Name", " givenname "},
    {"Last Name", " sn surname "},
    {"Middle Name", " initials "},
    {"Department", " ou "},
    {"Display Name", " cn commonname "},
    {"Default Phone", " telephonenumber "},
    {"Default Fax", " facsimiletelephonenumber "},
    {"Default Email", " mail "},
    {"Home Phone", " homephone "},
    {"Company State", " st "},
    {"Company City", " l "},
    {"Company", " o "},
    {"Company Country", " c "},
};

// Tells the dialog's own drags from others. The row number stored under it is not read back; the
// drop uses dragRow_.
constexpr const char* kDragFormat = "application/x-zv-attribute-row";
// The window carries a pointer to its TMappingForm under this property, which MappingFormOf reads.
constexpr const char* kFormProperty = "TMappingForm";
// Between two offers of the samples, so a dialog that cannot take them yet is not kept busy.
constexpr int kOfferPauseMs = 50;
constexpr int kRowHeight = 20;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// "SN" becomes " sn ", which is found in " sn surname ", so the result is "Last name" together
// with both words. An unknown or empty attribute gives an empty description and no words.
TAttributeDescription DescribeAttribute(const std::string& attribute) {
  std::string wrapped = " " + Lower(attribute) + " ";
  for (const DescriptionRow& row : kDescriptions) {
    if (std::string(row.words).find(wrapped) != std::string::npos) return {row.description, row.words};
  }
  return {};
}

std::string DefaultMappingWords(const std::string& field) {
  for (const DefaultRow& row : kDefaults) {
    if (field == row.field) return row.words;
  }
  return {};
}

bool IsOneOfWords(const std::string& word, const std::string& words) {
  return !word.empty() && words.find(" " + Lower(word) + " ") != std::string::npos;
}

// ---- the reader of the sample entry ---------------------------------------------------------------------------

class TGetContentEntryThread : public platform::WorkerThread {
 public:
  // Without a browser or a form there is nothing to deliver to, and done_ makes Execute return at
  // once.
  TGetContentEntryThread(TSrcBrwDlg* browser, TMappingForm* form, std::string host, int port, std::string dn,
                         int scope, int kind, std::string surname)
      : browser_(browser),
        form_(form),
        host_(std::move(host)),
        port_(port),
        dn_(std::move(dn)),
        scope_(scope),
        kind_(kind),
        surname_(std::move(surname)) {
    done_ = !browser_ || !form_;
  }
  // Stops the reader and waits for it, so no hand-over reaches the dialog after this.
  ~TGetContentEntryThread() override {
    // The order matters because this runs on the dialog's thread: the stop is set first, then the
    // pause is cut short, and detaching releases a reader that waits for a hand-over. Waiting
    // without detaching could block both threads on each other.
    Terminate();
    pause_.Set();
    DetachFromLoop();
    WaitFor();
  }

 protected:
  void Execute() override;

 private:
  std::vector<std::string> Filters() const;

  TSrcBrwDlg* const browser_;
  TMappingForm* const form_;
  const std::string host_;
  const int port_;
  const std::string dn_;
  const int scope_;
  const int kind_;
  const std::string surname_;
  LDAP* connection_ = nullptr;
  bool done_ = false;
  std::vector<std::string> samples_;
  platform::Event pause_{true, false};
};

// Base scope asks for the chosen entry itself, whatever its class. Kinds 1 and 2 look for the
// configured surname as the full cn, and kind 3 for a cn ending in it. An ordinary server gets
// three filters from strict to loose, tried in turn until one yields an entry.
std::vector<std::string> TGetContentEntryThread::Filters() const {
  if (scope_ == LDAP_SCOPE_BASE) return {"(objectclass=*)"};
  if (kind_ == 1 || kind_ == 2) return {"(cn=" + surname_ + ")"};
  if (kind_ == 3) return {"(cn=*" + surname_ + ")"};
  return {"(&(objectclass=organizationalPerson)(sn=*))", "(objectclass=organizationalPerson)",
          "(objectclass=person)"};
}

void TGetContentEntryThread::Execute() {
  if (done_ || Terminated()) return;
  connection_ = ldap_calls::OpenVersion3(host_, static_cast<unsigned>(port_));
  if (!connection_) return;
  // Null name and password make this an anonymous bind.
  if (ldap_simple_bind_s(connection_, nullptr, nullptr) != LDAP_SUCCESS) {
    ldap_unbind_s(connection_);
    connection_ = nullptr;
    return;
  }
  // One entry is enough as a sample. When more match, the server answers with
  // LDAP_SIZELIMIT_EXCEEDED and still sends that entry, so the code is accepted like success
  // below.
  int one = 1;
  ldap_set_option(connection_, LDAP_OPT_SIZELIMIT, &one);
  std::vector<std::string> filters = Filters();
  LDAPMessage* message = nullptr;
  LDAPMessage* entry = nullptr;
  for (size_t i = 0; i < filters.size() && !entry; ++i) {
    int code = ldap_search_s(connection_, dn_.c_str(), scope_, filters[i].c_str(), nullptr, 0, &message);
    if (code == LDAP_SUCCESS || code == LDAP_SIZELIMIT_EXCEEDED) entry = ldap_first_entry(connection_, message);
    // A message without an entry is freed before the next filter reuses the pointer. The one that
    // holds the entry is kept until the attributes have been read.
    if (!entry) {
      if (message) ldap_msgfree(message);
      message = nullptr;
      if (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED && i + 1 == filters.size()) {
        ldap_unbind_s(connection_);
        connection_ = nullptr;
      }
    }
  }
  if (entry) {
    BerElement* cursor = nullptr;
    for (char* name = ldap_first_attribute(connection_, entry, &cursor); name;
         name = ldap_next_attribute(connection_, entry, cursor)) {
      std::vector<std::string> values = ldap_calls::Values(connection_, entry, name);
      if (!values.empty()) {
        std::string line = std::string(name) + "=";
        // Several values are joined into one line: the mail values "a" and "b" give "mail=a | b".
        for (size_t v = 0; v < values.size(); ++v) line += (v ? " | " : "") + values[v];
        samples_.push_back(line);
      }
      ldap_memfree(name);
    }
    if (cursor) ber_free(cursor, 0);
    bool taken = false;
    // The dialog refuses samples before Begin has filled its rows, so they are offered again after
    // each pause until its state shows they were taken. A false from Synchronize means that the
    // hand-over did not run, and the offering ends.
    while (!taken && !Terminated()) {
      if (!Synchronize([this, &taken] {
            form_->TakeSamples(samples_);
            taken = form_->State() == TMappingForm::msSamplesTaken;
          })) {
        break;
      }
      if (!taken) pause_.Wait(kOfferPauseMs);
    }
  }
  if (message) ldap_msgfree(message);
  samples_.clear();
  if (connection_) {
    ldap_unbind_s(connection_);
    connection_ = nullptr;
  }
}

// ---- drawing the marked rows ------------------------------------------------------------------------------------

class TMappingForm::MarkedRowPainter : public QStyledItemDelegate {
 public:
  explicit MarkedRowPainter(TMappingForm* form) : QStyledItemDelegate(form->AttribTable), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (index.row() < 1 || !form_->Marked(index.row())) return;
    QString text = index.data().toString();
    QRect rect = option.rect;
    painter->save();
    if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
      painter->fillRect(rect, QColor(0xff, 0x00, 0x00));
      painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
    } else {
      QColor background = QApplication::palette().color(QPalette::ToolTipBase);
      painter->setBrush(background);
      painter->setPen(background);
      painter->drawRect(rect.adjusted(0, 0, -1, -1));
      painter->fillRect(rect, background);
      painter->setPen(QApplication::palette().color(QPalette::ToolTipText));
      painter->setClipRect(rect);
      painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter->restore();
  }

 private:
  TMappingForm* form_;
};

// ---- the dialog -------------------------------------------------------------------------------------------------

namespace {
// The built-in headers are hidden; the grid starts with one row, which FormCreate fills with the
// column titles.
QTableWidget* MakeGrid(QWidget* parent, const char* name, std::initializer_list<int> widths, QRect at) {
  auto* grid = new QTableWidget(1, 3, parent);
  grid->setObjectName(name);
  grid->setGeometry(at);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  int column = 0;
  for (int width : widths) grid->setColumnWidth(column++, width);
  QFont font("Arial");
  font.setPixelSize(11);
  grid->setFont(font);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return grid;
}
}  // namespace

TMappingForm::TMappingForm(QObject* owner) : QObject(owner) {
  Form = new QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  Form->setWindowTitle("Directory Attributes Setup");
  Form->setFixedSize(606, 314);
  Form->setFont(DirectoryDialogFont());
  Form->setProperty(kFormProperty, QVariant::fromValue(static_cast<void*>(this)));
  Label1 = new QLabel("Field-Attribute Mappings:", Form);
  Label1->move(8, 8);
  Label2 = new QLabel("Available Attributes:", Form);
  Label2->move(328, 8);
  m_spread = MakeGrid(Form, "m_spread", {77, 88, 170}, QRect(8, 28, 272, 240));
  AttribTable = MakeGrid(Form, "AttribTable", {82, 90, 170}, QRect(328, 28, 272, 240));
  // A table does not own its delegate; the painter is made a child of the table and is deleted
  // with it.
  AttribTable->setItemDelegate(new MarkedRowPainter(this));
  SetBttn = new QPushButton("<", Form);
  SetBttn->setGeometry(288, 76, 33, 25);
  ClearBttn = new QPushButton(">", Form);
  ClearBttn->setGeometry(288, 116, 33, 25);
  SetDefBttn = new QPushButton("Default Mapping", Form);
  SetDefBttn->setGeometry(36, 280, 100, 25);
  ResetBttn = new QPushButton("Clear Mapping", Form);
  ResetBttn->setGeometry(148, 280, 100, 25);
  Button1 = new QPushButton("OK", Form);
  Button1->setGeometry(372, 280, 80, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", Form);
  Button2->setGeometry(472, 280, 80, 25);
  QObject::connect(SetBttn, &QPushButton::clicked, this, [this] { SetBttnClick(); });
  QObject::connect(ClearBttn, &QPushButton::clicked, this, [this] { ClearBttnClick(); });
  QObject::connect(SetDefBttn, &QPushButton::clicked, this, [this] { SetDefBttnClick(); });
  QObject::connect(ResetBttn, &QPushButton::clicked, this, [this] { ResetBttnClick(); });
  QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  QObject::connect(Button2, &QPushButton::clicked, Form, &QDialog::reject);
  attributesViewport_ = AttribTable->viewport();
  // The filter is installed on the viewport because mouse and drag events arrive there, and it
  // sees them before the table does.
  attributesViewport_->installEventFilter(this);
  spreadViewport_ = m_spread->viewport();
  m_spread->viewport()->setAcceptDrops(true);
  spreadViewport_->installEventFilter(this);
  FormCreate();
}

// The filters go first, so events sent while the window is being deleted do not come back to this
// object. The window has no parent and has to be deleted here.
TMappingForm::~TMappingForm() {
  attributesViewport_->removeEventFilter(this);
  spreadViewport_->removeEventFilter(this);
  delete Form;
}

// A window without the property gives an invalid value, which converts to null.
TMappingForm* MappingFormOf(QObject* window) {
  return window ? static_cast<TMappingForm*>(window->property(kFormProperty).value<void*>()) : nullptr;
}

void TMappingForm::FormCreate() {
  SetCell(m_spread, 0, mcField, " Field");
  SetCell(m_spread, 0, mcAttribute, " Attribute");
  SetCell(m_spread, 0, mcSample, " Sample");
  SetCell(AttribTable, 0, acAttribute, " Attribute");
  SetCell(AttribTable, 0, acValues, " Sample");
  SetCell(AttribTable, 0, acDescription, " Description");
}

// A cell that has no item yet reads as empty.
std::string TMappingForm::Cell(QTableWidget* grid, int row, int column) const {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

void TMappingForm::SetCell(QTableWidget* grid, int row, int column, const std::string& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    if (row == 0) {
      // The title row: fixed, never selected.
      item->setFlags(Qt::ItemIsEnabled);
      item->setBackground(QApplication::palette().color(QPalette::Button));
    }
    grid->setItem(row, column, item);
  }
  item->setText(QString::fromStdString(text));
}

// Existing data cells are blanked as well, so nothing of an earlier filling remains; the title row
// stays.
void TMappingForm::SetRows(QTableWidget* grid, int dataRows) {
  grid->setRowCount(1 + dataRows);
  for (int row = 1; row <= dataRows; ++row) {
    for (int column = 0; column < 3; ++column) SetCell(grid, row, column, "");
  }
}

// Mapping line i is shown in row i + 1. If a field name occurs twice, both rows show the attribute
// of its first line. The state changes after the rows exist, because TakeSamples needs them to
// match against.
void TMappingForm::Begin(std::vector<std::string>* mapping, const std::vector<std::string>* samples) {
  mapping_ = mapping;
  int rows = mapping_ ? static_cast<int>(mapping_->size()) : 0;
  SetRows(m_spread, rows);
  for (int row = 1; row <= rows; ++row) {
    std::string field = MappingName((*mapping_)[row - 1]);
    SetCell(m_spread, row, mcField, field);
    SetCell(m_spread, row, mcAttribute, MappingValue(*mapping_, field));
  }
  state_ = msWaitingForSamples;
  if (samples && !samples->empty()) TakeSamples(*samples);
}

bool TMappingForm::Run(std::vector<std::string>* mapping, const std::vector<std::string>* samples) {
  Begin(mapping, samples);
  bool ok = Form->exec() == QDialog::Accepted;
  Finish();
  return ok;
}

// Takes one set of samples for each Begin. A wrong state, an empty list or a grid with only its
// title row leaves the state unchanged, which tells the reader to offer again.
void TMappingForm::TakeSamples(const std::vector<std::string>& lines) {
  if (state_ != msWaitingForSamples) return;
  if (lines.empty() || m_spread->rowCount() < 2) return;
  SetRows(AttribTable, static_cast<int>(lines.size()));
  // Marks are indexed by grid row, so three lines need four marks and index 0 is unused.
  marks_.assign(lines.size() + 1, false);
  for (size_t i = 0; i < lines.size(); ++i) {
    int row = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    std::string::size_type equals = line.find('=');
    // Only the first "=" separates: "mail=a | b" gives "mail" and "a | b". A line without "=" is
    // all name and has no values.
    std::string name = line.substr(0, equals);
    std::string values = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    TAttributeDescription description = DescribeAttribute(name);
    SetCell(AttribTable, row, acAttribute, name);
    SetCell(AttribTable, row, acDescription, description.description);
    SetCell(AttribTable, row, acValues, values);
    marks_[row] = MappingTest(name, description.words, &values);
  }
  AttribTable->viewport()->update();
  state_ = msSamplesTaken;
}

// Tells whether a mapping row uses the attribute, and writes the sample into that row when one is
// passed. An attribute without description words, such as homephone, gives false at once.
bool TMappingForm::MappingTest(const std::string& attribute, const std::string& words, const std::string* sample) {
  if (words.empty()) return false;
  int rows = m_spread->rowCount();
  // An exact name wins over another name for the same attribute, so this pass covers all rows
  // first.
  for (int row = 1; row < rows; ++row) {
    if (Cell(m_spread, row, mcAttribute) == attribute) {
      if (sample) SetCell(m_spread, row, mcSample, *sample);
      return true;
    }
  }
  // Here a row mapped to "surname" accepts the sample of "sn", as both are in " sn surname ". The
  // sample must still be empty, so that one already written is not replaced.
  for (int row = 1; row < rows; ++row) {
    if (IsOneOfWords(Cell(m_spread, row, mcAttribute), words) && Cell(m_spread, row, mcSample).empty()) {
      if (sample) SetCell(m_spread, row, mcSample, *sample);
      return true;
    }
  }
  return false;
}

// Passes no sample, so the grid's texts stay as they are. Before samples have been taken there are
// no marks and nothing to do.
void TMappingForm::RefreshMarks() {
  if (marks_.empty()) return;
  for (int row = 1; row < AttribTable->rowCount() && row < static_cast<int>(marks_.size()); ++row) {
    std::string attribute = Cell(AttribTable, row, acAttribute);
    marks_[row] = MappingTest(attribute, DescribeAttribute(attribute).words, nullptr);
  }
  AttribTable->viewport()->update();
}

// Uses the current row, of which there is one even when several rows are selected. The title row
// and no current row both give -1.
int TMappingForm::SelectedDataRow(QTableWidget* grid) const {
  int row = grid->currentRow();
  return row >= 1 ? row : -1;
}

// Leaves the marks alone; callers refresh them, which lets SetDefBttnClick do so once after all
// its rows.
void TMappingForm::Assign(int mappingRow, int attributeRow) {
  SetCell(m_spread, mappingRow, mcAttribute, Cell(AttribTable, attributeRow, acAttribute));
  SetCell(m_spread, mappingRow, mcSample, Cell(AttribTable, attributeRow, acValues));
}

void TMappingForm::SetBttnClick() {
  int attributeRow = SelectedDataRow(AttribTable);
  int mappingRow = SelectedDataRow(m_spread);
  if (attributeRow < 0 || mappingRow < 0) return;
  Assign(mappingRow, attributeRow);
  RefreshMarks();
}

void TMappingForm::ClearBttnClick() {
  int mappingRow = SelectedDataRow(m_spread);
  if (mappingRow < 0) return;
  SetCell(m_spread, mappingRow, mcAttribute, "");
  SetCell(m_spread, mappingRow, mcSample, "");
  RefreshMarks();
}

void TMappingForm::ResetBttnClick() {
  for (int row = 1; row < m_spread->rowCount(); ++row) {
    SetCell(m_spread, row, mcAttribute, "");
    SetCell(m_spread, row, mcSample, "");
  }
  RefreshMarks();
}

// Fills only rows without an attribute, so choices already made are kept. For "Last Name" the
// words are " sn surname ", and the first available attribute named either way is assigned. Until
// samples have arrived there is nothing to choose from and the rows stay empty.
void TMappingForm::SetDefBttnClick() {
  for (int row = 1; row < m_spread->rowCount(); ++row) {
    if (!Cell(m_spread, row, mcAttribute).empty()) continue;
    std::string words = DefaultMappingWords(Cell(m_spread, row, mcField));
    if (words.empty()) continue;
    for (int attributeRow = 1; attributeRow < AttribTable->rowCount(); ++attributeRow) {
      if (IsOneOfWords(Cell(AttribTable, attributeRow, acAttribute), words)) {
        Assign(row, attributeRow);
        break;
      }
    }
  }
  RefreshMarks();
}

// Rebuilds the list in row order before the dialog closes. A field without an attribute keeps its
// line as "Field=". Cancel goes straight to reject, so the list is then left unchanged.
void TMappingForm::Button1Click() {
  if (mapping_) {
    mapping_->clear();
    for (int row = 1; row < m_spread->rowCount(); ++row) {
      mapping_->push_back(Cell(m_spread, row, mcField) + "=" + Cell(m_spread, row, mcAttribute));
    }
  }
  Form->accept();
}

// The row is remembered even if no drag follows; m_spreadDragOver tests its range again. A press
// on the description column or the title row is left to the table.
bool TMappingForm::AttribTableMouseDown(int row, int column) {
  dragRow_ = row;
  return row >= 1 && row < AttribTable->rowCount() && (column == acAttribute || column == acValues);
}

// A drag from another program has no source object here and is refused, as is a point outside the
// data rows, where rowAt gives -1.
bool TMappingForm::m_spreadDragOver(QObject* source, int row) const {
  return source == AttribTable && row >= 1 && row < m_spread->rowCount() && dragRow_ >= 1 &&
         dragRow_ < AttribTable->rowCount();
}

void TMappingForm::m_spreadDragDrop(QObject* source, int row) {
  // Tested again, since the drop may come at a different row from the last move.
  if (!m_spreadDragOver(source, row)) return;
  Assign(row, dragRow_);
  RefreshMarks();
}

void TMappingForm::StartDrag() {
  auto* drag = new QDrag(AttribTable);
  auto* data = new QMimeData;
  data->setData(kDragFormat, QByteArray::number(dragRow_));
  drag->setMimeData(data);
  // Returns when the drag has ended. The drag owns its data and Qt deletes the drag object, so
  // neither is deleted here.
  drag->exec(Qt::CopyAction);
}

bool TMappingForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == attributesViewport_ && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    QPoint at = press->position().toPoint();
    int row = AttribTable->rowAt(at.y());
    if (AttribTableMouseDown(row, AttribTable->columnAt(at.x()))) {
      // The press is not passed on to the table, so the current cell is set here; SetBttnClick
      // depends on it.
      AttribTable->setCurrentCell(row, AttribTable->columnAt(at.x()));
      StartDrag();
      return true;
    }
  } else if (watched == spreadViewport_ &&
             (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    // An enter event is a kind of move event in Qt, so one cast serves both.
    auto* move = static_cast<QDragMoveEvent*>(event);
    QObject* source = move->source();
    if (move->mimeData()->hasFormat(kDragFormat) &&
        m_spreadDragOver(source, m_spread->rowAt(move->position().toPoint().y()))) {
      move->acceptProposedAction();
    } else {
      move->ignore();
    }
    return true;
  } else if (watched == spreadViewport_ && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    m_spreadDragDrop(drop->source(), m_spread->rowAt(drop->position().toPoint().y()));
    drop->acceptProposedAction();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// Blocks until the dialog is closed. The reader keeps a plain pointer to the form, so it is made
// after the form and must be stopped and gone before the form is deleted.
void RunAttributeMapping(TSrcBrwDlg& browser, const std::string& dn, int scope) {
  auto form = std::make_unique<TMappingForm>(&browser);
  auto reader = std::make_unique<TGetContentEntryThread>(&browser, form.get(), browser.Host(), browser.Port(), dn,
                                                         scope, browser.Kind(),
                                                         TPublicDirectories::Load().sampleSurname);
  reader->Start();
  form->Run(browser.Mapping(), nullptr);
  reader.reset();
  form.reset();
}
