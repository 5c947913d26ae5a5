// "Directory Attributes Setup": edits a field-to-attribute mapping ("Field=attribute" lines). A reader thread
// (`TGetContentEntryThread`) takes one sample entry from the directory; its attributes, values and descriptions
// fill the attribute grid, from which the user assigns attributes with the buttons, by drag and drop, or by
// "Default Mapping". Attributes the mapping uses are marked and drawn apart.
#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QPushButton;
class QTableWidget;
class TSrcBrwDlg;
class TGetContentEntryThread;

// The description of an attribute and the word list of its row of the description table ("" and "" for none).
struct TAttributeDescription {
  std::string description;
  std::string words;
};
TAttributeDescription DescribeAttribute(const std::string& attribute);
// The word list the default mapping gives a field name (exact match), or "".
std::string DefaultMappingWords(const std::string& field);
// Whether a word, lower-cased and wrapped in single spaces, occurs in the list; an empty word never does.
bool IsOneOfWords(const std::string& word, const std::string& words);

class TMappingForm : public QObject {
 public:
  enum TState { msIdle = 0, msWaitingForSamples = 1, msSamplesTaken = 2 };
  // Grid rows: row 0 is the title row, data rows follow.
  enum TMappingColumn { mcField = 0, mcAttribute = 1, mcSample = 2 };
  enum TAttributeColumn { acAttribute = 0, acValues = 1, acDescription = 2 };

  explicit TMappingForm(QObject* owner = nullptr);
  ~TMappingForm() override;

  // Fills the mapping grid and shows the dialog modally; true when it was closed with OK.
  bool Run(std::vector<std::string>* mapping, const std::vector<std::string>* samples);
  // Run without the modal part, for driving the dialog from outside; Finish ends it as the dialog's close does.
  void Begin(std::vector<std::string>* mapping, const std::vector<std::string>* samples);
  void Finish() { state_ = msIdle; }
  // On the dialog's thread; takes the lines only while the dialog waits for samples.
  void TakeSamples(const std::vector<std::string>& lines);
  TState State() const { return state_; }
  bool Marked(int row) const { return row >= 0 && row < static_cast<int>(marks_.size()) && marks_[row]; }
  bool HasMarks() const { return !marks_.empty(); }
  // The mapping test of an attribute: true when the mapping uses it; a given sample goes into that row.
  bool MappingTest(const std::string& attribute, const std::string& words, const std::string* sample);

  // ---- handlers ----
  void FormCreate();
  void SetBttnClick();
  void ClearBttnClick();
  void Button1Click();
  void ResetBttnClick();
  void SetDefBttnClick();
  // A press at a cell of the attribute grid (the row and column under the mouse, -1 for none); true when
  // dragging starts.
  bool AttribTableMouseDown(int row, int column);
  bool m_spreadDragOver(QObject* source, int row) const;
  void m_spreadDragDrop(QObject* source, int row);

  QDialog* Form = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QTableWidget* m_spread = nullptr;
  QTableWidget* AttribTable = nullptr;
  QPushButton* SetBttn = nullptr;
  QPushButton* ClearBttn = nullptr;
  QPushButton* SetDefBttn = nullptr;
  QPushButton* ResetBttn = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class MarkedRowPainter;
  std::string Cell(QTableWidget* grid, int row, int column) const;
  void SetCell(QTableWidget* grid, int row, int column, const std::string& text);
  void SetRows(QTableWidget* grid, int dataRows);
  void RefreshMarks();
  void Assign(int mappingRow, int attributeRow);
  int SelectedDataRow(QTableWidget* grid) const;
  void StartDrag();

  QObject* attributesViewport_ = nullptr;
  QObject* spreadViewport_ = nullptr;
  std::vector<bool> marks_;
  std::vector<std::string>* mapping_ = nullptr;
  TState state_ = msIdle;
  int dragRow_ = -1;
};

// "Attributes Setup" of the source browser: the mapping dialog over the browser's mapping list, fed by a reader
// of one sample entry below dn (scope base for an entry node, subtree for a container).
void RunAttributeMapping(TSrcBrwDlg& browser, const std::string& dn, int scope);
// The mapping dialog a form window belongs to (its QDialog carries it), or null.
TMappingForm* MappingFormOf(QObject* window);

