/*
 * Drives the directory source browser and its field mapping dialog through their widgets and
 * handler methods, mostly against a directory server the fixture starts on this machine. A browser
 * test fills the tree with Prepare and waits with Loaded, which runs the event loop until the
 * loads are over, before it looks at the nodes. Modal dialogs block the call that opens them, so
 * the code that operates them is put on a timer beforehand. The last two tests need no server:
 * they check the word tables, the mapping form alone and the tree's images.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QAction>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callcontroller/components/LdapSourceBrowser.h"
#include "callcontroller/components/MappingForm.h"
#include "callcontroller/components/tests/ldap_fixture.h"
#include "platform/registry/registry.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using platform::ui::testing::PumpUntil;

std::string Text(QTreeWidgetItem* item) { return item ? item->text(0).toStdString() : "<none>"; }

std::vector<std::string> ChildTexts(QTreeWidgetItem* node) {
  std::vector<std::string> texts;
  for (int i = 0; i < node->childCount(); ++i) texts.push_back(Text(node->child(i)));
  return texts;
}

// A cell without an item reads as empty, so an expected "" covers both a blank cell and one that
// was never filled.
std::string CellText(QTableWidget* grid, int row, int column) {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text().toStdString() : "";
}

// The search starts at row 1 because row 0 holds the column titles; -1 means not found, which is
// why callers check for a row above 0.
int RowOf(QTableWidget* grid, const std::string& first) {
  for (int row = 1; row < grid->rowCount(); ++row) {
    if (CellText(grid, row, 0) == first) return row;
  }
  return -1;
}

// Gives each test a fresh dialog and a running server. The dialog gets the address of mapping_, so
// a test can assign the list after Prepare and the mapping dialog still works on the new contents.
class BrowserTest : public ldap_test::SlapdTest {
 protected:
  void SetUp() override {
    // The application object must exist before the dialog creates its widgets.
    platform::ui::testing::App();
    dialog_ = std::make_unique<TSrcBrwDlg>();
    StartSlapd();
  }
  void Prepare(const std::string& base, const std::string& host = "127.0.0.1") {
    dialog_->Prepare(host, slapd_->Port(), base, &mapping_, 60);
  }
  // False when loads are still running at the limit, so callers assert it before they read the
  // tree.
  bool Loaded() {
    return PumpUntil([&] { return !dialog_->AnyLoading(); }, 10000);
  }
  // The third level of the first chain, where a base of three RDNs ends; null when the tree is
  // shallower, as with an empty base.
  QTreeWidgetItem* Sales() {
    QTreeWidgetItem* top = dialog_->DirTree->topLevelItem(0);
    return top && top->child(0) ? top->child(0)->child(0) : nullptr;
  }
  // Writes one numbered host and the sample surname, which has no number and so is shared by the
  // slots. Empty strings take the entry back.
  void SetPublicDirectory(int slot, const std::string& host, const std::string& surname) {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kPublicDirectoriesKey, platform::KEY_ALL_ACCESS,
                                       key),
              0);
    key.WriteString("Public Host " + std::to_string(slot), host);
    key.WriteString("Sample Surname", surname);
  }
  // Runs act on the mapping dialog once it has taken its samples (or once it is shown, when it never can), then
  // closes it with the button act names.
  void WithMappingDialog(const std::function<QPushButton*(TMappingForm&)>& act, bool expectSamples = true) {
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Null while no mapping dialog is the active modal window; the timer then tries again 10 ms
      // later.
      TMappingForm* form = MappingFormOf(QApplication::activeModalWidget());
      if (!form || acted) return;
      if (expectSamples && form->State() != TMappingForm::msSamplesTaken) return;
      // Set before act runs, so a tick that arrives while act or the closing handles events cannot
      // run it a second time.
      acted = true;
      QPushButton* close = act(*form);
      if (close) close->click();
    });
    poll.start();
    // Ends a modal dialog that is still open after 15 seconds, so that a failure shows in the
    // check of acted below and does not hang the run.
    QTimer::singleShot(15000, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) static_cast<QDialog*>(modal)->reject();
    });
    // Returns when the dialog has closed; both timers had to be started before it.
    dialog_->MapBttnClick();
    EXPECT_TRUE(acted);
  }

  std::unique_ptr<TSrcBrwDlg> dialog_;
  std::vector<std::string> mapping_;
};

// A DN is written from the entry up to the root, so "ou=Sales,o=Example,c=US" becomes c=US at the
// top, o=Example below it and ou=Sales at the bottom. The bottom node is selected and loaded
// without further action.
TEST_F(BrowserTest, BaseOfThreeRdnsGivesTheChainAndLoadsItsBottomNode) {
  ASSERT_FALSE(HasFatalFailure());
  Prepare(ldap_testing::kSalesDn);
  ASSERT_EQ(dialog_->DirTree->topLevelItemCount(), 1);
  QTreeWidgetItem* sales = Sales();
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(Text(dialog_->DirTree->topLevelItem(0)), "c=US");
  EXPECT_EQ(Text(sales->parent()), "o=Example");
  EXPECT_EQ(Text(sales), "ou=Sales");
  EXPECT_EQ(dialog_->DirTree->currentItem(), sales);
  EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), ldap_testing::kSalesDn);
  EXPECT_TRUE(dialog_->MapBttn->isEnabled());
  ASSERT_TRUE(Loaded());
  // One level of containers; of the persons only the two of the sample search are remembered.
  EXPECT_EQ(ChildTexts(sales), (std::vector<std::string>{"ou=East", "ou=West"}));
  EXPECT_TRUE(dialog_->IsContainer(sales->child(0)));
  // Remembered entries are not tree nodes yet; they are kept by the node for the advanced tab.
  EXPECT_EQ(dialog_->RememberedLabels(sales), (std::vector<std::string>{"cn=Person 01", "cn=Person 02"}));
  EXPECT_EQ(dialog_->StateImage(sales), -1);
  EXPECT_EQ(dialog_->NodeDn(sales->child(1)), "ou=West,ou=Sales,o=Example,c=US");

  // Loaded again, nothing is added twice.
  dialog_->NodeRefreshClick();
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(ChildTexts(sales), (std::vector<std::string>{"ou=East", "ou=West"}));
  EXPECT_EQ(dialog_->RememberedLabels(sales).size(), 2u);

  // The advanced tab shows the remembered entries as leaves; back on the first tab they go.
  dialog_->TabControl1->setCurrentIndex(1);
  EXPECT_TRUE(dialog_->Advanced());
  EXPECT_EQ(ChildTexts(sales), (std::vector<std::string>{"ou=East", "ou=West", "cn=Person 01", "cn=Person 02"}));
  // Index 3 is the fourth child, after the two containers and Person 01, so this is Person 02.
  QTreeWidgetItem* leaf = sales->child(3);
  EXPECT_FALSE(dialog_->IsContainer(leaf));
  dialog_->DirTree->setCurrentItem(leaf);
  EXPECT_FALSE(dialog_->m_SetBaseBttn->isEnabled());
  EXPECT_FALSE(dialog_->AnyLoading());  // an entry loads nothing
  EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), ldap_testing::kSalesDn);
  // Unlike the entry, this container starts a load when selected, which has to be waited for
  // further down.
  dialog_->DirTree->setCurrentItem(sales->parent());
  EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), ldap_testing::kSalesDn);  // only Set Base changes it here
  dialog_->SetBaseBttnClick();
  EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), "o=Example,c=US");
  ASSERT_TRUE(Loaded());
  dialog_->TabControl1->setCurrentIndex(0);
  EXPECT_EQ(ChildTexts(sales), (std::vector<std::string>{"ou=East", "ou=West"}));
  EXPECT_FALSE(dialog_->m_SetBaseBttn->isVisible());
  // The base set on the advanced tab outlasts the return to the first tab.
  EXPECT_EQ(dialog_->ResultBase(), "o=Example,c=US");
}

// A right press has to move the selection without what a selection normally sets off, namely a
// load and, on the first tab, a new base. The popup's refresh then does both for the pressed node.
TEST_F(BrowserTest, RightPressSelectsAContainerWithoutLoadingItAndOpensThePopup) {
  ASSERT_FALSE(HasFatalFailure());
  Prepare(ldap_testing::kSalesDn);
  ASSERT_TRUE(Loaded());
  // Shown before the press, because the press point is taken from where the item lies in the tree.
  dialog_->Form->show();
  QTreeWidgetItem* example = Sales()->parent();
  dialog_->DirTreeMouseDown(Qt::RightButton, dialog_->DirTree->visualItemRect(example).center());
  EXPECT_EQ(dialog_->DirTree->currentItem(), example);
  EXPECT_FALSE(dialog_->AnyLoading());  // the selection handling did not run
  EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), ldap_testing::kSalesDn);
  EXPECT_TRUE(dialog_->NodePopup->isVisible());
  dialog_->NodePopup->hide();
  dialog_->NodeRefresh->trigger();
  EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), "o=Example,c=US");
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(ChildTexts(example), (std::vector<std::string>{"ou=Sales"}));  // found again, not added twice
}

// The host is not entered as a public directory here, so an empty base leaves nothing to build a
// tree from, and mapping is disabled.
TEST_F(BrowserTest, EmptyBaseGivesAnEmptyTree) {
  ASSERT_FALSE(HasFatalFailure());
  Prepare("");
  EXPECT_EQ(dialog_->DirTree->topLevelItemCount(), 0);
  EXPECT_FALSE(dialog_->MapBttn->isEnabled());
  EXPECT_EQ(dialog_->ResultBase(), "");
}

// A host entered in a public directory slot gets a tree even for an empty base, and the slot
// decides which. Both top nodes have an empty DN and both show two quote characters as the base,
// but the result differs: slot 1 returns an empty string, slot 5 the two quotes themselves.
TEST_F(BrowserTest, PublicDirectoryHostsGiveTheirKindOfTree) {
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    int slot;
    const char* top;
    const char* result;
    std::vector<std::string> remembered;
  };
  // The sample surname "01" ends the name of Person 01 only; the empty base of kind 1 finds nothing.
  const Case cases[] = {
      {1, "Root", "", {}},
      {5, "c=us", "\"\"", {"cn=Person 01,ou=Sales,o=Example,c=US"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // The same host that Prepare passes by default; this match is what makes the dialog treat it
    // as a public directory.
    SetPublicDirectory(c.slot, "127.0.0.1", "01");
    Prepare("");
    ASSERT_EQ(dialog_->DirTree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = dialog_->DirTree->topLevelItem(0);
    EXPECT_EQ(Text(top), c.top);
    EXPECT_EQ(dialog_->NodeDn(top), "");
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(dialog_->RememberedLabels(top), c.remembered);
    dialog_->SetBaseBttnClick();
    EXPECT_EQ(dialog_->BaseLabel->text().toStdString(), "\"\"");
    EXPECT_EQ(dialog_->ResultBase(), c.result);
    // Frees the slot, so the next case finds the host in its own slot alone.
    SetPublicDirectory(c.slot, "", "");
  }
}

// GetSource blocks until its dialog closes, so the click is queued first and runs inside the
// dialog's event loop. The preset "unchanged" shows that Cancel does not touch the result, while
// LdapBase and LdapPort hold the passed values either way.
TEST_F(BrowserTest, GetSourceReturnsTheBaseOnlyOnOk) {
  ASSERT_FALSE(HasFatalFailure());
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TLdapSourceBrowser browser;
    browser.TimeOutInSecond = 60;
    std::string result = "unchanged";
    QTimer::singleShot(0, [ok] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      auto buttons = modal->findChildren<QPushButton*>();
      for (QPushButton* button : buttons) {
        // Button texts carry the "&" that marks their shortcut key, so it is part of the
        // comparison.
        if (button->text() == (ok ? "&OK" : "&Cancel")) button->click();
      }
    });
    EXPECT_EQ(browser.GetSource("127.0.0.1", slapd_->Port(), ldap_testing::kSalesDn, &mapping_, &result), ok);
    EXPECT_EQ(result, ok ? ldap_testing::kSalesDn : "unchanged");
    EXPECT_EQ(browser.LdapBase, ldap_testing::kSalesDn);
    EXPECT_EQ(browser.LdapPort, static_cast<unsigned>(slapd_->Port()));
  }
  // The loading threads told to stop at the close end on their own.
  EXPECT_TRUE(testing_support::WaitUntil([] { return LiveQueryFoldThreads() == 0; }, 5000));
}

// The mapping dialog takes its sample from the node selected in the tree. One mapped field, the
// surname, is enough to tell which entry was read.
TEST_F(BrowserTest, SampleEntryComesFromTheSelectedNode) {
  ASSERT_FALSE(HasFatalFailure());
  Prepare(ldap_testing::kSalesDn);
  ASSERT_TRUE(Loaded());
  // The entries become nodes on the advanced tab, and child(3) below needs them.
  dialog_->TabControl1->setCurrentIndex(1);
  QTreeWidgetItem* sales = Sales();
  ASSERT_NE(sales, nullptr);
  struct Case {
    QTreeWidgetItem* node;
    const char* surname;
  };
  // A container: the first organizationalPerson with a surname below it; an entry: that entry itself.
  const Case cases[] = {{sales, "Moreau"}, {sales->child(3), "Adams"}, {sales->child(0), "Eastern"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.node));
    dialog_->DirTree->setCurrentItem(c.node);
    mapping_ = {"Last Name=sn"};
    std::string sample;
    WithMappingDialog([&](TMappingForm& form) {
      // Row 1 is the single mapping row, under the titles.
      sample = CellText(form.m_spread, 1, TMappingForm::mcSample);
      return form.Button2;
    });
    EXPECT_EQ(sample, c.surname);
    EXPECT_EQ(mapping_, (std::vector<std::string>{"Last Name=sn"}));  // Cancel leaves the list
    // Selecting a container started a load; it must be over before the next case selects another
    // node.
    ASSERT_TRUE(Loaded());
  }
}

// Follows one mapping from start to end: the first display, the defaults button, a drag, clearing
// a row, and OK writing the list back.
TEST_F(BrowserTest, MappingDialogMapsByDefaultsDragAndOk) {
  ASSERT_FALSE(HasFatalFailure());
  Prepare(ldap_testing::kSalesDn);
  ASSERT_TRUE(Loaded());
  // These become rows 1 to 5 under the title row: Last Name is 1, Middle Name 2, Default Phone 3,
  // Display Name 4 and Company 5. The text after "=" is the attribute; four rows start without
  // one.
  mapping_ = {"Last Name=", "Middle Name=", "Default Phone=", "Display Name=cn", "Company="};
  WithMappingDialog([&](TMappingForm& form) -> QPushButton* {
    QTableWidget* attributes = form.AttribTable;
    QTableWidget* spread = form.m_spread;
    EXPECT_EQ(CellText(spread, 0, 0), " Field");
    EXPECT_EQ(CellText(attributes, 0, 2), " Description");
    int sn = RowOf(attributes, "sn");
    int phone = RowOf(attributes, "telephoneNumber");
    int objectClass = RowOf(attributes, "objectClass");
    int cn = RowOf(attributes, "cn");
    EXPECT_GT(sn, 0);
    EXPECT_GT(phone, 0);
    EXPECT_GT(cn, 0);
    // An attribute with several values shows them in one cell, joined by " | ".
    EXPECT_EQ(CellText(attributes, phone, TMappingForm::acValues), "+1 555 0101 | +1 555 0999");
    EXPECT_EQ(CellText(attributes, phone, TMappingForm::acDescription), "Telephone number");
    EXPECT_EQ(CellText(attributes, sn, TMappingForm::acDescription), "Last name");
    // The mapped cn is marked and its sample shown; nothing else is used yet.
    EXPECT_TRUE(form.Marked(cn));
    EXPECT_EQ(CellText(spread, 4, TMappingForm::mcSample), "Person 01");
    EXPECT_FALSE(form.Marked(sn));

    // Fills rows that have no attribute when the sample entry offers a fitting one: rows 1 and 3
    // get theirs, row 2 finds no match and row 4 keeps cn.
    form.SetDefBttn->click();
    EXPECT_EQ(CellText(spread, 1, TMappingForm::mcAttribute), "sn");
    EXPECT_EQ(CellText(spread, 1, TMappingForm::mcSample), "Moreau");
    EXPECT_EQ(CellText(spread, 2, TMappingForm::mcAttribute), "");  // the entry has no initials
    EXPECT_EQ(CellText(spread, 3, TMappingForm::mcAttribute), "telephoneNumber");
    EXPECT_EQ(CellText(spread, 3, TMappingForm::mcSample), "+1 555 0101 | +1 555 0999");
    EXPECT_EQ(CellText(spread, 4, TMappingForm::mcAttribute), "cn");  // mapped rows stay
    EXPECT_TRUE(form.Marked(sn));
    EXPECT_TRUE(form.Marked(phone));
    EXPECT_FALSE(form.Marked(objectClass));

    // A marked row is drawn on the tooltip background, an unmarked one is not.
    attributes->setCurrentCell(-1, -1);
    attributes->clearSelection();
    QImage picture = attributes->viewport()->grab().toImage();
    QColor tooltip = QApplication::palette().color(QPalette::ToolTipBase);
    // Reads one pixel slightly inside the lower right corner of the values cell, clear of its
    // border.
    auto corner = [&](int row) {
      QRect cell = attributes->visualRect(attributes->model()->index(row, TMappingForm::acValues));
      return picture.pixelColor(cell.right() - 4, cell.bottom() - 3);
    };
    EXPECT_EQ(corner(sn), tooltip);
    EXPECT_NE(corner(objectClass), tooltip);

    // Dragging objectClass: a data row takes it, the title row does not.
    EXPECT_TRUE(form.AttribTableMouseDown(objectClass, TMappingForm::acAttribute));
    EXPECT_FALSE(form.AttribTableMouseDown(0, TMappingForm::acAttribute));
    // The title row was pressed in between, so objectClass is pressed again to be the dragged row.
    form.AttribTableMouseDown(objectClass, TMappingForm::acAttribute);
    // Two refusals: the title row as the target, and the mapping table itself as the source, even
    // over a data row.
    EXPECT_FALSE(form.m_spreadDragOver(attributes, 0));
    EXPECT_FALSE(form.m_spreadDragOver(spread, 5));
    // A drop on the title row is ignored as well, not just refused while dragging; the title text
    // stays.
    form.m_spreadDragDrop(attributes, 0);
    EXPECT_EQ(CellText(spread, 0, TMappingForm::mcAttribute), " Attribute");
    EXPECT_TRUE(form.m_spreadDragOver(attributes, 5));
    form.m_spreadDragDrop(attributes, 5);
    EXPECT_EQ(CellText(spread, 5, TMappingForm::mcAttribute), "objectClass");
    EXPECT_TRUE(form.Marked(objectClass));
    form.ClearBttn->click();  // no mapping row selected: nothing
    spread->setCurrentCell(5, 0);
    form.ClearBttn->click();
    EXPECT_EQ(CellText(spread, 5, TMappingForm::mcAttribute), "");
    // The mark follows use: once the one row naming objectClass is cleared, its attribute row is
    // unmarked again.
    EXPECT_FALSE(form.Marked(objectClass));
    return form.Button1;
  });
  // Company is empty again because its objectClass was cleared before OK; the rows keep their
  // order, including those without an attribute.
  EXPECT_EQ(mapping_, (std::vector<std::string>{"Last Name=sn", "Middle Name=", "Default Phone=telephoneNumber",
                                                "Display Name=cn", "Company="}));
}

// Attribute names are compared as whole words without regard to case: "SN" is in " sn surname ",
// while "urna", though a piece of "surname", is not. "n" fails for the same reason, and an empty
// name matches nothing.
TEST(MappingTables, DescriptionsAndDefaultsMatchWordsWithoutCase) {
  struct Case {
    const char* attribute;
    const char* description;
  };
  const Case cases[] = {{"telephoneNumber", "Telephone number"}, {"CN", "Common name"}, {"surname", "Last name"},
                        {"initials", ""},                        {"", ""},            {"n", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(DescribeAttribute(c.attribute).description, c.description);
  }
  EXPECT_EQ(DefaultMappingWords("Middle Name"), " initials ");
  EXPECT_EQ(DefaultMappingWords("middle name"), "");  // field names are compared exactly
  EXPECT_TRUE(IsOneOfWords("SN", " sn surname "));
  EXPECT_FALSE(IsOneOfWords("", " sn surname "));
  EXPECT_FALSE(IsOneOfWords("urna", " sn surname "));

  platform::ui::testing::App();
  TMappingForm form;
  std::vector<std::string> mapping = {"Middle Name=initials"};
  form.Begin(&mapping, nullptr);
  // An attribute without a description row is never marked, even when a row names it exactly.
  form.TakeSamples({"initials=Q", "sn=Moreau"});
  EXPECT_EQ(form.State(), TMappingForm::msSamplesTaken);
  EXPECT_FALSE(form.Marked(1));
  // This row is unmarked too: the mapping names initials and not sn, or the other way round if the
  // rows were sorted.
  EXPECT_FALSE(form.Marked(2));
  form.Finish();

  // Without mapping rows the samples are never taken.
  TMappingForm empty;
  std::vector<std::string> none;
  empty.Begin(&none, nullptr);
  empty.TakeSamples({"sn=Moreau"});
  EXPECT_EQ(empty.State(), TMappingForm::msWaitingForSamples);
  // The one row is the title row; the passed sample was not entered.
  EXPECT_EQ(empty.AttribTable->rowCount(), 1);
}

// The strip holds four images of 16 by 16 side by side, so image 2 covers x from 32 to 47. Each
// must have at least one pixel that is not transparent, or a node would show a blank.
TEST(TreeImages, FourImagesOnATransparentStrip) {
  platform::ui::testing::App();
  QImage strip = TreeImages().toImage();
  ASSERT_EQ(strip.size(), QSize(64, 16));
  // The lower left corner of the first image, a background pixel.
  EXPECT_EQ(strip.pixelColor(0, 15).alpha(), 0);  // olive is transparent
  for (int image = 0; image < 4; ++image) {
    bool drawn = false;
    for (int x = image * 16; x < image * 16 + 16 && !drawn; ++x) {
      for (int y = 0; y < 16 && !drawn; ++y) drawn = strip.pixelColor(x, y).alpha() != 0;
    }
    EXPECT_TRUE(drawn) << image;
  }
}

}  // namespace
