// The dial box in a sited band: its key filter, its combo's notices, the height and drawing of its rows, text
// dropped on it, the availability codes; and the line box's choice.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "browsertoolbar/DialBox.h"
#include "browsertoolbar/ToolbarIds.h"
#include "addincommon/ToolbarResources.h"
#include "browsertoolbar/tests/dial_box_rows.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/colors.h"
#include "platform/ui/keys.h"
#include "platform/ui/subclass.h"

namespace {

namespace ui = platform::ui;
using namespace toolbar_testing;

// Gives the tests the dial box of a sited band and the two ways they watch it: the return value of
// its key filter, and the names of the toolbar's methods that ran.
class DialBox : public SitedBand {
 protected:
  CDirNum& box() { return toolbar().m_DialBox; }
  HWND handle() { return box().GetHandle(); }
  // The combo control wraps a Qt combo box. The tests need the inner one to emit its signals and
  // to reach its edit and list; the cast gives null if the widget is of another kind.
  QComboBox* combo() { return qobject_cast<QComboBox*>(ui::WidgetOf(box().ComboControl())); }
  int Count(const std::string& method) {
    auto methods = Methods();
    return static_cast<int>(std::count(methods.begin(), methods.end(), method));
  }
  // Hands a key straight to the filter, so neither the focus nor the keyboard plays a part in the
  // result.
  intptr_t Key(uint32_t message, uint32_t key) {
    ui::KeyMessage m{message, key, 0};
    return box().TranslateAccelerator(m);
  }
};

// Each case prepares the box, sends one key and checks the return value, the handler that ran and
// the list's state. Enter on a chosen entry runs OnDirBoxMenuDial, while Enter on typed text runs
// OnDialRequest. Enter is consumed even when it starts nothing.
TEST_F(DialBox, TheKeyFilter) {
  struct Case {
    const char* name;
    const char* item;  // an entry chosen first, or none
    const char16_t* text;
    bool intercept;
    bool dropped;
    uint32_t message, key;
    // 1 means the filter has consumed the key, 0 that it goes on to others.
    intptr_t result;
    const char* posted;  // the toolbar's handler that runs, or none
    const char* logged;
  };
  const uint32_t down = ui::kMsgKeyDown, up = ui::kMsgKeyUp;
  const Case cases[] = {
      {"Enter with a chosen entry", "5551234", nullptr, true, false, down, ui::kVkReturn, 1, "OnDirBoxMenuDial", nullptr},
      {"Enter with typed text", nullptr, u"5551234", true, false, down, ui::kVkReturn, 1, "OnDialRequest", nullptr},
      {"Enter with typed text, not intercepted", nullptr, u"5551234", false, false, down, ui::kVkReturn, 1, nullptr,
       "DirNum enter - isInterceptingEnterKey false - not process"},
      {"Enter on an empty box", nullptr, u"", true, false, down, ui::kVkReturn, 1, nullptr, nullptr},
      {"Enter's release", nullptr, u"5551234", true, false, up, ui::kVkReturn, 1, nullptr, nullptr},
      {"Escape with the list closed", nullptr, u"", true, false, down, ui::kVkEscape, 1, "CMFToolbar::hangup", nullptr},
      {"Escape with the list open", "5551234", nullptr, true, true, down, ui::kVkEscape, 1, nullptr, nullptr},
      {"another key", nullptr, u"55", true, false, down, 'A', 0, nullptr, nullptr},
      {"Tab's release", nullptr, u"", true, false, up, ui::kVkTab, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries, choice and text would otherwise carry over from the case before, and an entry left
    // chosen would send Enter to the wrong handler.
    ui::ComboExResetContent(handle());
    ui::ComboExSetCurSel(handle(), -1);
    if (c.item) {
      ui::ComboExItem item;
      item.text = QString(c.item).toStdU16String();
      // Position -1 appends. The list has just been emptied, so the entry lands at 0, which is the
      // one chosen next.
      ui::ComboExInsertItem(handle(), -1, item);
      ui::ComboExSetCurSel(handle(), 0);
    }
    // A null text leaves the box as the steps above made it, whereas an empty string is set as a
    // text of its own.
    if (c.text) ui::ComboExSetText(handle(), c.text);
    box().m_bInterceptEnterKey = c.intercept;
    if (c.dropped) ui::ComboExShowDropDown(handle(), true);
    // Choosing, typing and opening the list can post messages too. They have to run before the
    // record is cleared, or they would be counted as the key's work.
    Drain();
    ASSERT_EQ(ui::ComboExGetDroppedState(handle()), c.dropped);
    calls.clear();
    EXPECT_EQ(Key(c.message, c.key), c.result);
    // The filter posts its work to the toolbar and returns, so the handlers run only once the
    // queue is drained.
    Drain();
    for (const char* method : {"OnDirBoxMenuDial", "OnDialRequest", "CMFToolbar::hangup"}) {
      // All three handlers are counted in each case, so one that runs when it should not is
      // noticed as well as one that is missing.
      EXPECT_EQ(Count(method), c.posted && std::string(c.posted) == method ? 1 : 0) << method;
    }
    // This matters most for Escape with the list open: that press closes the list and does not
    // hang up.
    EXPECT_FALSE(ui::ComboExGetDroppedState(handle())) << "the list is closed";
    if (c.logged) {
      EXPECT_TRUE(LogHolds(c.logged));
    }
  }
}

// Tab gives the focus away by telling the site that the band no longer has it, which the fixture
// records as a single false. The key counts as consumed.
TEST_F(DialBox, TabHandsTheFocusBackToTheSite) {
  focusChanges.clear();
  EXPECT_EQ(Key(ui::kMsgKeyDown, ui::kVkTab), 1);
  EXPECT_EQ(focusChanges, std::vector<bool>{false});
}

// The band translates the filter's answer for the browser: 1 becomes S_OK, meaning the key is used
// up, and 0 becomes S_FALSE, so the browser handles it. It asks the filter only while the focus is
// in the dial box.
TEST_F(DialBox, TheBandPassesTheKeysOfTheEditToIt) {
  ui::SetFocus(box().EditControl());
  ui::ComboExSetText(handle(), u"5551234");
  ui::KeyMessage enter{ui::kMsgKeyDown, ui::kVkReturn, 0};
  ui::KeyMessage other{ui::kMsgKeyDown, '5', 0};
  EXPECT_EQ(band->TranslateAcceleratorIO(&enter), platform::com::S_OK);
  EXPECT_EQ(band->TranslateAcceleratorIO(&other), platform::com::S_FALSE);
  Drain();
  EXPECT_EQ(Count("OnDialRequest"), 1);
  // Elsewhere the keys are not the dial box's.
  ui::SetFocus(HWND{});
  QWidget* page = ui::WidgetOf(window);
  page->setFocus();
  // The very Enter that dialled above is now left to the browser, because the focus is on the
  // page.
  EXPECT_EQ(band->TranslateAcceleratorIO(&enter), platform::com::S_FALSE);
}

// Edits and choices in the combo reach the toolbar as notices, each kind behind its own switch in
// the box. With a switch off the handler does not run; for choices, a log line says so.
TEST_F(DialBox, TheNoticesOfItsComboGoToTheToolbar) {
  QLineEdit* edit = combo()->lineEdit();
  ASSERT_NE(edit, nullptr);
  ui::ComboExItem item;
  item.text = u"5551234";
  ui::ComboExInsertItem(handle(), -1, item);
  struct Case {
    const char* name;
    bool notifyEdit, interceptSelect;
    const char* edited;    // the handler an edit runs, or none
    const char* selected;  // the handlers a choice runs, or none
  };
  const Case cases[] = {
      {"both on", true, true, "OnDialBoxTextChange", "OnDialBoxSelectChange"},
      {"both off", false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box().m_bNotifyEditChange = c.notifyEdit;
    box().m_bInterceptSelectChange = c.interceptSelect;
    calls.clear();
    // Qt emits textEdited and activated for a user's action and not for changes made by the
    // program, so the test emits them itself.
    Q_EMIT edit->textEdited("55");
    Q_EMIT combo()->activated(0);
    Drain();
    EXPECT_EQ(Count("OnDialBoxTextChange"), c.edited ? 1 : 0);
    EXPECT_EQ(Count("OnDialBoxSelectChange"), c.selected ? 1 : 0);
    // One choice runs two handlers, the change and then the confirmation, and the same switch
    // governs both.
    EXPECT_EQ(Count("OnDialBoxSelectOk"), c.selected ? 1 : 0);
  }
  EXPECT_TRUE(LogHolds("OnDialBoxSelectChange - isInterceptingSelectChange false - not process"));
  EXPECT_TRUE(LogHolds("OnDialBoxSelectOk - isInterceptingSelectChange false - not process"));
  // A notice naming another control is not the dial box's.
  box().m_bNotifyEditChange = true;
  calls.clear();
  // Edit notices are switched on at this point and the code is the right one. Only the handle,
  // which names the edit and not the combo box control, keeps the handler from running.
  ui::SendMessageTo(toolbarWindow(), toolbar::WM_COMMAND, ui::MakeWParam(0, ui::kCbnComboExEditChange),
                    static_cast<LPARAM>(box().EditControl().id));
  Drain();
  EXPECT_EQ(Count("OnDialBoxTextChange"), 0);
  // The list about to open is sent on at once, with the focus in the box. (The edits above emptied the list:
  // an empty edit brings the history, which is empty here.)
  ui::ComboExInsertItem(handle(), -1, item);
  ui::ComboExShowDropDown(handle(), true);
  // There is no draining before this check: the notice of the opening list is handled inside the
  // call that opens it.
  EXPECT_TRUE(LogHolds("OnDirBoxDropDownShow"));
  EXPECT_EQ(ui::GetFocus(), box().ComboControl());
  ui::ComboExShowDropDown(handle(), false);
}

// The line box is a separate control with a combo of its own, and a choice in it runs a handler of
// its own.
TEST_F(DialBox, TheLineBoxReportsTheChosenLine) {
  CCallInfo& lines = toolbar().m_LineBox;
  ui::ComboExItem item;
  item.text = u"Line 1";
  ui::ComboExInsertItem(lines.GetHandle(), -1, item);
  auto* inner = qobject_cast<QComboBox*>(ui::WidgetOf(lines.ComboControl()));
  ASSERT_NE(inner, nullptr);
  calls.clear();
  Q_EMIT inner->activated(0);
  Drain();
  auto methods = Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "OnPhoneLineBoxSelect"), 1);
}

// The first measure request of a box is answered from the font, the later ones with a fixed 20.
// The test makes a new box, because the fixture's box may already have had its first request.
TEST_F(DialBox, TheFirstRowHeightComesFromTheFontAndLaterOnes20) {
  CDirNum fresh;
  ASSERT_TRUE(fresh.Create(window, {0, 0, 130, 22}, 0x50300052, 0));
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QFontMetrics metrics(font);
  // The height is the font's line height plus the part of it that exceeds the pixel size. A line
  // of 17 with a pixel size of 13 gives 17 + 4 = 21. A font whose pixel size is larger than its
  // line adds nothing.
  const int first = metrics.height() + std::max(0, metrics.height() - QFontInfo(font).pixelSize());
  for (int expected : {first, 20, 20}) {
    ui::MEASUREITEMSTRUCT measure;
    measure.CtlType = ui::ODT_COMBOBOX;
    // 99 is neither the font's height nor 20 in practice, so an answer the box failed to write
    // would be seen.
    measure.itemHeight = 99;
    intptr_t result = 0;
    ASSERT_TRUE(fresh.ProcessWindowMessage(ui::kMsgMeasureItem, 0, reinterpret_cast<LPARAM>(&measure), result));
    EXPECT_EQ(measure.itemHeight, expected);
  }
  // Another control's item is not the dial box's to measure.
  ui::MEASUREITEMSTRUCT menuItem;
  intptr_t result = 0;
  // The structure does not name a combo box as its control type, so the box reports the message as
  // not handled and leaves it to others.
  EXPECT_FALSE(fresh.ProcessWindowMessage(ui::kMsgMeasureItem, 0, reinterpret_cast<LPARAM>(&menuItem), result));
  fresh.Destroy();

  // The toolbar's dial box: its list's rows are 20 pixels high.
  ui::ComboExItem item;
  item.text = u"5551234";
  ui::ComboExInsertItem(handle(), -1, item);
  // The first request was used up when the control was created, so the rows of the visible list
  // get the fixed height.
  EXPECT_EQ(combo()->view()->sizeHintForRow(0), 20);
}


// In list mode 0 the rows come from the dialed numbers. The four entries differ only in the call
// type, and each still gets a row. Three rows show an icon and the last has none, which leaves its
// picture area in the background colour.
TEST_F(DialBox, HistoryRowsShowTheCallTypeAndTheirTexts) {
  auto entry = [](int code) {
    DialedNumber e;
    e.number = "5551234";
    e.name = "Ann Smith";
    e.company = "Acme";
    e.timeText = "2026-12-17 10:00";
    e.direction = code;
    return e;
  };
  box().m_nListMode = 0;
  for (int code : {0, 1, 2, 7}) box().m_dsDialedNumbers.SaveDialedNumber(entry(code));
  struct Case {
    uint32_t item;
    uint32_t image;  // 0: none
  };
  for (const Case& c : {Case{0, 253}, Case{1, 255}, Case{2, 256}, Case{3, 0}}) {
    SCOPED_TRACE(c.item);
    // A new picture for each row starts out black, so nothing drawn for an earlier row can pass
    // for this one's.
    Row row(box());
    row.Draw(c.item, 0);
    // The mask drops the alpha byte, which Row::At leaves out too; without it equal colours would
    // compare as different.
    QRgb background = ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOW)).rgb() & 0xFFFFFF;
    if (c.image) {
      EXPECT_TRUE(row.Shows(0, c.image));
    } else {
      EXPECT_EQ(row.At(4, 4), background);
    }
    // The columns begin at fixed places: number at 18, name at 118, company at 238 and date at
    // 343. Each is checked for a pixel that differs from its own bottom right corner.
    EXPECT_TRUE(row.Inked(18, 118)) << "the number";
    EXPECT_TRUE(row.Inked(118, 238)) << "the name";
    EXPECT_TRUE(row.Inked(238, 343)) << "the company";
    EXPECT_TRUE(row.Inked(343, 470)) << "the date";
  }
  // A row past the list: the background alone.
  Row past(box());
  past.Draw(9, ui::ODS_SELECTED);
  QRgb highlight = ui::ToQColor(ui::GetSysColor(ui::COLOR_HIGHLIGHT)).rgb() & 0xFFFFFF;
  // The row has no entry, but its state is still honoured: a selected row is filled with the
  // highlight colour.
  EXPECT_EQ(past.At(4, 4), highlight);
  EXPECT_FALSE(past.Inked(0, 470));
  EXPECT_TRUE(LogHolds("CDirNum::OnDrawItem show log - itemID:3 - count:4"));
  EXPECT_TRUE(LogHolds("CDirNum::InitializeImageList"));
}

// In list mode 1 a row goes through two steps: the row number picks an entry of m_vContactIndex,
// and that entry picks the contact. Presence is drawn at 0, the source picture at 16 and the texts
// from 34 on.
TEST_F(DialBox, ContactRowsShowPresenceSourceAndTexts) {
  auto contact = [](const char* availability, int source) {
    ContactInfo c;
    c.displayName = "Ann Smith";
    c.company = "Acme";
    c.availability = availability;
    c.dataSource = source;
    return c;
  };
  box().m_nListMode = 1;
  box().m_dsContacts = {contact("busy", kSourceCorporate), contact("", kSourceOutlook), contact("", kSourcePersonal),
                        contact("Away", kSourceOutlook), contact("AVAILABLE", 4)};
  // Rows 0 to 4 lead to the five contacts in order. Row 5 leads to contact 17, which does not
  // exist.
  box().m_vContactIndex = {0, 1, 2, 3, 4, 17};
  struct Case {
    const char* name;
    uint32_t item;
    uint32_t presence;  // 0: none
    uint32_t source;    // 0: none
  };
  // A missing availability is treated by source: an Outlook contact shows no presence at all, a
  // personal one shows the image for unknown. With a text the source makes no difference, so
  // "Away" from Outlook gets its image, and upper or lower case does not matter.
  const Case cases[] = {
      {"a busy contact: the busy image", 0, 261, 353},
      {"an Outlook contact without availability: no presence", 1, 0, 319},
      {"another contact without availability: unknown", 2, 333, 352},
      {"an Outlook contact with one: its image", 3, 262, 319},
      {"no data source: no source image", 4, 260, 0},
  };
  QRgb background = ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOW)).rgb() & 0xFFFFFF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row(box());
    row.Draw(c.item, 0);
    if (c.presence) {
      EXPECT_TRUE(row.Shows(0, c.presence));
    } else {
      EXPECT_EQ(row.At(4, 4), background);
    }
    if (c.source) {
      // The source picture is a bitmap and the presence an icon, so the comparison has to load the
      // expected one from the other kind of resource.
      EXPECT_TRUE(row.Shows(16, c.source, true));
    } else {
      // x 20 is 4 pixels into the second picture, the same spot that is checked in the first one.
      EXPECT_EQ(row.At(20, 4), background);
    }
    EXPECT_TRUE(row.Inked(34, 285)) << "the name";
    EXPECT_TRUE(row.Inked(285, 470)) << "the company";
  }
  // An index that points past the contacts draws the background alone.
  Row dangling(box());
  dangling.Draw(5, 0);
  EXPECT_FALSE(dangling.Inked(0, 470));
}

// Two refusals that differ in their answer. A wrong control type from the box's own combo is taken
// as handled, with a log line and no drawing. A message from another control is not handled at
// all.
TEST_F(DialBox, OnlyItsOwnDrawnComboIsDrawn) {
  ui::DRAWITEMSTRUCT draw;
  draw.CtlType = ui::ODT_MENU;
  draw.hwndItem = box().ComboControl();
  intptr_t result = 0;
  EXPECT_TRUE(box().ProcessWindowMessage(ui::kMsgDrawItem, 0, reinterpret_cast<LPARAM>(&draw), result));
  EXPECT_TRUE(LogHolds("CDirNum::OnDrawItem - not ownerdrawn combobox - quit"));
  draw.hwndItem = HWND{};
  EXPECT_FALSE(box().ProcessWindowMessage(ui::kMsgDrawItem, 0, reinterpret_cast<LPARAM>(&draw), result));
}

// A drop has to follow the order enter, move, drop. It replaces the whole text and sends one dial
// request; without a drag in progress it changes nothing and dials nothing.
TEST_F(DialBox, DroppedTextReplacesTheTextAndDialsOnce) {
  ui::ComboExSetText(handle(), u"old");
  calls.clear();
  // Through the edit's drag events, as a drop from a page arrives.
  QWidget* edit = ui::WidgetOf(box().EditControl());
  QMimeData data;
  // setText offers the data as plain text, the form the edit has to recognise for the drag to be
  // accepted.
  data.setText("555 1234");
  QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent over(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &over);
  EXPECT_EQ(over.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &drop);
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  Drain();
  // The old text is gone and the space in the number is kept as it was dropped.
  EXPECT_EQ(ui::ComboExGetText(handle()), u"555 1234");
  EXPECT_EQ(Count("OnDialRequest"), 1);

  // A drop without its drag, or after the drag left, is refused.
  calls.clear();
  // The drop before this one has ended its drag, so a further drop without a new DragEnter is
  // refused.
  EXPECT_EQ(box().Drop(true, "999", 0, 0), ui::kDropEffectNone);
  box().DragEnter(true, "999", 0, 0);
  // Leaving ends the drag, after which both moving and dropping answer with no effect.
  box().DragLeave();
  EXPECT_EQ(box().DragOver(0, 0), ui::kDropEffectNone);
  EXPECT_EQ(box().Drop(true, "999", 0, 0), ui::kDropEffectNone);
  Drain();
  EXPECT_EQ(Count("OnDialRequest"), 0);
  EXPECT_EQ(ui::ComboExGetText(handle()), u"555 1234");
}

// The cue depends on two conditions, an empty text and no focus. The test changes one at a time:
// focus in, focus out, then a text set while the focus is elsewhere.
TEST_F(DialBox, TheCueShowsWhileTheEditIsEmptyAndUnfocused) {
  const XkuDimEdit& cue = box().DimEdit();
  QWidget* edit = ui::WidgetOf(box().EditControl());
  ASSERT_NE(edit, nullptr);
  ui::ComboExSetText(handle(), u"");
  // Either handle counts, because the platform may name the combo as the focus when its edit has
  // it.
  auto inDialBox = [&] {
    HWND focus = ui::GetFocus();
    return focus == box().EditControl() || focus == box().ComboControl();
  };
  ui::SetFocus(rebar->Window());
  ASSERT_TRUE(ui::testing::PumpUntil([&] { return !inDialBox(); }));
  EXPECT_TRUE(cue.IsDim());
  // Painted: the cue's grey is in the picture.
  QImage picture = edit->grab().toImage();
  bool grey = false;
  for (int x = 0; x < picture.width() && !grey; ++x) {
    // One pixel of exactly this grey is enough, and both loops stop at the first. Blended pixels
    // at the edges of the letters do not count.
    for (int y = 0; y < picture.height() && !grey; ++y) grey = (picture.pixel(x, y) & 0xFFFFFF) == 0x808080;
  }
  EXPECT_TRUE(grey);

  ui::SetFocus(box().EditControl());
  ASSERT_TRUE(ui::testing::PumpUntil(inDialBox));
  EXPECT_FALSE(cue.IsDim());
  EXPECT_TRUE(LogHolds("XkuDimEdit::OnSetFocus"));
  ui::SetFocus(rebar->Window());
  ASSERT_TRUE(ui::testing::PumpUntil([&] { return !inDialBox(); }));
  EXPECT_TRUE(cue.IsDim());
  EXPECT_TRUE(LogHolds("XkuDimEdit::OnKillFocus"));
  // A text that arrives without the focus (a drop) is shown, not hidden under the cue.
  ui::ComboExSetText(handle(), u"5551234");
  // Setting the text has to end the dim state by itself, since no focus event comes to do it.
  EXPECT_FALSE(cue.IsDim());
}

// The whole text is compared, without regard to case and without trimming. "UNAVAILABLE" gives 64
// although it contains "AVAILABLE", and "AVAILABLE " with a space at the end gives 60, the code
// for an empty or unknown text.
TEST(AvailabilityCode, ByTextIgnoringCase) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"AVAILABLE", 61}, {"available", 61}, {"UNAVAILABLE", 64}, {"Unavailable", 64}, {"BUSY", 62}, {"busy", 62},
      {"AWAY", 63},      {"Away", 63},      {"", 60},            {"Connected", 60},   {"AVAILABLE ", 60},
  };
  for (const Case& c : cases) EXPECT_EQ(AvailabilityCode(c.text), c.code) << c.text;
}

}  // namespace
