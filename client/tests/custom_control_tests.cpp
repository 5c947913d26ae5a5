// The popups' custom controls on the offscreen platform: link buttons with a recording opener, and the text of
// accelerators.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/popups/BCGKeyHelper.h"
#include "client/popups/ButtonSSL.h"
#include "client/popups/MenuXP.h"
#include "client/popups/URLLinkButton.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/loop/registered_message.h"
#include "platform/ui/colors.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace platform::ui;

// The id given to the link buttons at creation. It comes back to the parent as the message's
// WPARAM, which tells the parent which button was clicked.
constexpr uint32_t kAnswerButton = 54334;

// A window that writes down the link clicks it is sent.
class LinkParent : public MessageWindow {
 public:
  // The own map is chained to the base class's map, so messages without a handler here still reach
  // the handlers there.
  LinkParent() : map_(&m_baseMap) {
    // The message number is registered by name at run time, so it has to be asked for and cannot
    // be a constant in the map.
    map_.On(CURLLinkButton::LinkClickedMessage(), [this](WPARAM id, LPARAM) {
      clicks.push_back(static_cast<uint32_t>(id));
      return intptr_t{0};
    });
    // Qt needs its application object before the first widget is made.
    platform::ui::testing::App();
    auto* window = new QWidget;
    window->resize(300, 120);
    Attach(window);
  }
  std::vector<uint32_t> clicks;

 protected:
  const MessageMap& GetMessageMap() const override { return map_; }
  MessageMap map_;
};

// One link button on a recording parent with a recording opener. The flag chooses between the two
// button classes, which are then tested through the common base pointer.
struct LinkFixture {
  explicit LinkFixture(bool wide) {
    // Set before the button is made, so no click can reach a real opener.
    SetUrlOpener(&opener);
    button = wide ? std::make_unique<CURLLinkButtonW>() : std::make_unique<CURLLinkButton>();
    EXPECT_TRUE(button->Create(u"          ", QRect(10, 10, 120, 20), &parent, kAnswerButton));
  }
  ~LinkFixture() {
    // The button goes first, while its parent window and the opener are still there.
    button.reset();
    SetUrlOpener(nullptr);
  }
  // The event is delivered straight to the button and handled before sendEvent returns, so neither
  // focus nor a visible window is needed.
  void Key(QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(button.get(), &event);
  }
  RecordingUrlOpener opener;
  LinkParent parent;
  std::unique_ptr<CURLLinkButton> button;
};

// A click either opens the link or is passed to the parent. The plain button tells the parent when
// it has no link, when the link is of a kind it does not open, or when the opener refuses. The
// wide twin tells the parent even when it has a web link, and disabled buttons do neither.
TEST(LinkButtons, AClickOpensAWebLinkOrTellsTheParent) {
  struct Case {
    const char* name;
    bool wide;
    const char* url;  // null: the caption of blanks is the target
    bool enabled;
    bool openerAnswer;
    std::vector<std::string> opened;  // the link the opener got, if any
    bool told;
  };
  const std::vector<Case> cases = {
      {"a caption of blanks", false, nullptr, true, true, {}, true},
      {"a web link with a blank", false, "https://example.com/a b", true, true, {"https://example.com/a%20b"}, false},
      {"a file link is never opened", false, "file:///etc/passwd", true, true, {}, true},
      {"a refused open", false, "mailto:anna@example.com", true, false, {"mailto:anna@example.com"}, true},
      {"disabled", false, nullptr, false, true, {}, false},
      {"the wide twin with a web link", true, "https://example.com", true, true, {}, true},
      {"the wide twin disabled", true, nullptr, false, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkFixture f(c.wide);
    // The answer has to be set before the clicks, since a refusal is what makes the button turn to
    // its parent.
    f.opener.answer = c.openerAnswer;
    if (c.url) f.button->SetURL(c.url);
    f.button->setEnabled(c.enabled);
    f.button->click();   // as the mouse does (a disabled button takes none)
    f.button->OnClicked();  // and as code does
    std::vector<std::string> opened;
    for (const auto& call : f.opener.calls) opened.push_back(call.at(1));
    // Each case is clicked twice, once through Qt and once by calling the handler, so one expected
    // link becomes two equal entries and an empty list stays empty. The parent's ids are doubled
    // in the same way below.
    std::vector<std::string> twice = c.opened;
    if (!twice.empty()) twice.push_back(twice[0]);
    EXPECT_EQ(opened, twice);
    const std::vector<uint32_t> told = c.told ? std::vector<uint32_t>{kAnswerButton, kAnswerButton} : std::vector<uint32_t>{};
    EXPECT_EQ(f.parent.clicks, told);
  }
  // Registering the same name again returns the same number, which is how a receiver outside the
  // button's class can find it.
  EXPECT_EQ(CURLLinkButton::LinkClickedMessage(), platform::RegisterWindowMessage("wm_link_clicked"));
}

// The press only arms the button and the release fires it, using up the press. The second release
// in a row therefore adds nothing, and neither does a release whose press went elsewhere.
TEST(LinkButtons, EnterPressedAndReleasedClicksOnceAndSpaceDoesNothing) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    LinkFixture f(wide);
    f.Key(QEvent::KeyRelease, Qt::Key_Return);  // a release without its press
    EXPECT_TRUE(f.parent.clicks.empty());
    f.Key(QEvent::KeyPress, Qt::Key_Space);
    f.Key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_TRUE(f.parent.clicks.empty());
    f.Key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_TRUE(f.parent.clicks.empty());
    f.Key(QEvent::KeyRelease, Qt::Key_Return);
    f.Key(QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(f.parent.clicks, std::vector<uint32_t>{kAnswerButton});
    f.Key(QEvent::KeyPress, Qt::Key_Return);
    f.Key(QEvent::KeyPress, Qt::Key_A);  // another key in between forgets the press
    f.Key(QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_EQ(f.parent.clicks.size(), 1u);
  }
}

// The colours of the grabbed button's pixels.
std::vector<uint32_t> Colours(QWidget* widget) {
  // grab() draws the widget into a picture even if it was never shown. The pixels are collected
  // row by row, so the first one is the top left corner.
  QImage image = widget->grab().toImage();
  std::vector<uint32_t> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.push_back(FromQColor(image.pixelColor(x, y)));
  }
  return colours;
}

// Whether a pixel comes near the colour: text is drawn smoothed, so its pixels lie between the text's colour and
// the background's.
bool Has(const std::vector<uint32_t>& colours, uint32_t colour, int tolerance = 48) {
  // Cuts one byte out of the colour, so red, green and blue are compared apart. With the default
  // of 48, a red of 160 still counts as near 200, but 150 does not. A tolerance of 0 asks for the
  // exact colour.
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  return std::any_of(colours.begin(), colours.end(), [&](uint32_t c) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(channel(c, shift) - channel(colour, shift)) > tolerance) return false;
    }
    return true;
  });
}

TEST(LinkButtons, PicturesShowTheHoverColourOnTheBackgroundOrTheGrayText) {
  LinkFixture f(false);
  f.button->setText("Answer");
  // The three link colours lie far apart, so smoothed text in one of them cannot pass for another
  // within the tolerance.
  f.button->SetLinkColor(RGB(0, 0, 200), RGB(200, 0, 0), RGB(128, 0, 128));
  f.button->m_background = RGB(255, 255, 225);
  f.button->m_disabled = RGB(128, 128, 128);
  std::vector<uint32_t> up = Colours(f.button.get());
  EXPECT_EQ(up.front(), RGB(255, 255, 225));  // the background at the corner
  EXPECT_TRUE(Has(up, RGB(200, 0, 0)));        // the hover colour always shows
  EXPECT_FALSE(Has(up, RGB(0, 0, 200)));
  // Once disabled, the gray must replace the hover colour, not merely join it, so both are
  // checked.
  f.button->setEnabled(false);
  std::vector<uint32_t> disabled = Colours(f.button.get());
  EXPECT_TRUE(Has(disabled, RGB(128, 128, 128)));
  EXPECT_FALSE(Has(disabled, RGB(200, 0, 0)));
}

TEST(LinkButtons, TheToolTipShowsInItsColours) {
  LinkFixture f(false);
  f.button->setText("Answer");
  f.button->SetToolTipText(u"Answer the call");
  f.button->SetToolTipColor(RGB(0, 0, 128), RGB(255, 255, 200));
  // Set after the pair above, this replaces its background and leaves its text colour. The first
  // background must therefore not appear in the tip at all.
  f.button->SetToolTipBkColor(RGB(200, 255, 255));
  f.parent.GetWidget()->show();
  // The help event is made by hand, so the test does not depend on a resting mouse pointer.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), f.button->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(f.button.get(), &help);
  QWidget* tip = nullptr;
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // Qt's tooltip window is a private class, so it can only be recognised by its class name
      // among the top-level widgets.
      if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    }
    return tip != nullptr;
  }));
  std::vector<uint32_t> colours = Colours(tip);
  // The background is a flat fill and must match exactly. The text is smoothed, so it gets the
  // default tolerance.
  EXPECT_TRUE(Has(colours, RGB(200, 255, 255), 0));
  EXPECT_TRUE(Has(colours, RGB(0, 0, 128)));
  EXPECT_FALSE(Has(colours, RGB(255, 255, 200), 0));
  // The tip belongs to the application and not to this fixture, so it would otherwise stay open
  // into the next test.
  QToolTip::hideText();
}

TEST(LinkButtons, TheFirstDrawingFixesTheUnderline) {
  // Two buttons with the same text and size, so that the underline is the only thing that can make
  // their pictures differ.
  LinkFixture plain(false), underlined(false);
  underlined.button->SetUnderline(true);
  for (auto* f : {&plain, &underlined}) f->button->setText("Transfer");
  // This grab is the plain button's first drawing and creates its font. The other button had its
  // underline set before its own first drawing, so there it takes effect.
  QImage before = plain.button->grab().toImage();
  plain.button->SetUnderline(true);  // too late: the font is made
  EXPECT_EQ(plain.button->grab().toImage(), before);
  EXPECT_NE(underlined.button->grab().toImage(), before);
}

// A dialog-like parent that answers the dialog manager's questions and records what it is told.
class ButtonParent : public LinkParent {
 public:
  ButtonParent() {
    // The low word carries the default button's id and the high word the flag that there is one.
    // The id is read when the question comes, so a test can change defId at any time.
    map_.On(DM_GETDEFID, [this](WPARAM, LPARAM) { return static_cast<intptr_t>(MakeWParam(defId, DC_HASDEFID)); });
    map_.On(DM_SETDEFID, [this](WPARAM id, LPARAM) {
      setDefIds.push_back(static_cast<uint32_t>(id));
      return intptr_t{1};
    });
    map_.On(kMsgCommand, [this](WPARAM id, LPARAM) {
      // A command's WPARAM holds the control's id in its low word; the high word is the
      // notification code and is cut off.
      commands.push_back(LowWord(id));
      return intptr_t{0};
    });
  }
  uint32_t defId = 1;
  std::vector<uint32_t> setDefIds, commands;
};

// The default state is kept apart from the window style. The style's type bits must say
// owner-drawn throughout, or the button would lose its own drawing, so the default has to be asked
// of IsDefault or the dialog code.
TEST(OddButton, TheDefaultStyleMakesTheDefaultAndTheButtonStaysOwnerDrawn) {
  ButtonParent parent;
  COddButton ok, other;
  ASSERT_TRUE(ok.Create(u"OK", BS_DEFPUSHBUTTON | 0x10000, QRect(10, 10, 60, 20), &parent, 1));
  ASSERT_TRUE(other.Create(u"Call", BS_PUSHBUTTON, QRect(80, 10, 60, 20), &parent, 54338));
  EXPECT_TRUE(ok.IsDefault());
  EXPECT_TRUE(ok.isDefault());  // the dialog's default look
  EXPECT_EQ(ok.GetControlType(), BS_PUSHBUTTON);
  // Only the type bits are exchanged: 0x10000 from the creation style is still there.
  EXPECT_EQ(ok.GetButtonStyle(), BS_OWNERDRAW | 0x10000u);
  EXPECT_EQ(ok.OnGetDlgCode(), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  EXPECT_EQ(other.OnGetDlgCode(), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);

  // The dialog manager moves the default away and back.
  ok.OnSetStyle(BS_PUSHBUTTON, true);
  // The dialog manager asks for a new style type here. The button takes it as a change of its
  // default state and keeps the owner-drawn type, as the masked comparisons below show.
  other.OnSetStyle(BS_DEFPUSHBUTTON, true);
  EXPECT_FALSE(ok.IsDefault());
  EXPECT_TRUE(other.IsDefault());
  EXPECT_EQ(ok.GetButtonStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  EXPECT_EQ(other.GetButtonStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  other.OnSetStyle(BS_PUSHBUTTON, true);
  ok.OnSetStyle(BS_DEFPUSHBUTTON, true);
  EXPECT_TRUE(ok.IsDefault());
  EXPECT_TRUE(ok.isDefault());

  // A button that may no longer be the default gives the look back through the dialog manager.
  parent.defId = 2;
  // While ok still is the default, giving it up makes it ask the parent for the default id, here
  // 2, and send that id back with DM_SETDEFID. Hence the single entry in setDefIds.
  ok.EnableDefault(false);
  EXPECT_FALSE(ok.IsDefault());
  EXPECT_EQ(parent.setDefIds, std::vector<uint32_t>{2});
  other.EnableDefault(false);  // not the default: the dialog manager is not asked
  EXPECT_EQ(parent.setDefIds.size(), 1u);
  ok.click();
  EXPECT_EQ(parent.commands, std::vector<uint32_t>{1});
}

struct SslFixture {
  SslFixture() { platform::ui::testing::App(); }
  // The caller owns the button, but its parent is the fixture's window. Declare buttons after the
  // fixture so that they are destroyed before it.
  std::unique_ptr<CButtonSSL> Make(uint32_t style, uint32_t id, const QRect& rect = QRect(10, 10, 80, 20)) {
    auto button = std::make_unique<CButtonSSL>();
    EXPECT_TRUE(button->Create(u"Menu", style, rect, &parent, id));
    return button;
  }
  ButtonParent parent;
};

TEST(ButtonSSL, ChecksToggleRadiosWalkTheirGroupAndColoursHaveSixPlaces) {
  SslFixture f;
  auto check = f.Make(BS_AUTOCHECKBOX, 1200);
  // The bit 0x20000 starts a group: 1201, 1202 and 1203 belong together, and 1204 begins the next
  // group. The third is a plain radio button, not an automatic one, and is still expected to check
  // itself on a click.
  auto first = f.Make(BS_AUTORADIOBUTTON | 0x20000, 1201), second = f.Make(BS_AUTORADIOBUTTON, 1202),
       third = f.Make(BS_RADIOBUTTON, 1203), otherGroup = f.Make(BS_AUTORADIOBUTTON | 0x20000, 1204);
  auto push = f.Make(BS_PUSHBUTTON, 1205);
  check->click();
  EXPECT_EQ(check->GetCheck(), 1);
  EXPECT_EQ(check->DrawingState(), CButtonSSL::down);
  check->click();
  EXPECT_EQ(check->GetCheck(), 0);

  // Checked before the clicks, so that a walk running past the end of the first group would be
  // noticed.
  otherGroup->SetCheck(1);
  first->SetCheck(1);
  third->click();
  EXPECT_EQ(third->GetCheck(), 1);
  EXPECT_EQ(first->GetCheck(), 0);
  EXPECT_EQ(second->GetCheck(), 0);
  EXPECT_EQ(otherGroup->GetCheck(), 1);  // another group is left alone
  // The middle button of the group: the walk has to clear buttons on both sides of the clicked
  // one.
  second->click();
  EXPECT_EQ(third->GetCheck(), 0);
  EXPECT_EQ(second->GetCheck(), 1);
  second->SetCheck(5);  // values other than 0 and 1 are ignored
  EXPECT_EQ(second->GetCheck(), 1);

  // A push button has no check state, so the request is ignored instead of being stored.
  push->SetSSLCheck(1);
  EXPECT_EQ(push->GetCheck(), 0);
  EXPECT_EQ(push->GetSSLCheck(), 0);

  uint32_t colour = 0;
  // The places come in pairs of background and text: even ones start with the tooltip background,
  // odd ones with the button text colour. Each is then overwritten with its own index as red, so a
  // mix-up of places would show.
  for (uint8_t index = 0; index < 6; ++index) {
    EXPECT_TRUE(push->GetSSLColor(index, &colour));
    EXPECT_EQ(colour, GetSysColor(index % 2 ? COLOR_BTNTEXT : COLOR_INFOBK));
    EXPECT_TRUE(push->SetSSLColor(index, RGB(index, 0, 0)));
  }
  EXPECT_FALSE(push->SetSSLColor(6, RGB(9, 9, 9)));
  EXPECT_FALSE(push->GetSSLColor(6, &colour));
  // Reads the last valid place again to show that the refused write to place 6 did not land there.
  EXPECT_TRUE(push->GetSSLColor(5, &colour));
  EXPECT_EQ(colour, RGB(5, 0, 0));
}

TEST(ButtonSSL, AutoSizeTakesTheLargerOfImageAndTextAndTheArrowsRoom) {
  SslFixture f;
  auto button = f.Make(BS_PUSHBUTTON, 54338);
  button->setText("Options");
  // Measured with the button's own font, so the expected sizes do not depend on the fonts
  // installed.
  QSize text = QFontMetrics(button->font()).size(Qt::TextSingleLine, "Options");
  auto picture = Image::FromEncoded(platform::ui::testing::SolidPng(8, 8, Qt::red));
  button->SetSSLButtonStyle(CButtonSSL::SSL_BS_FLAT | CButtonSSL::SSL_BS_AUTOSIZE);
  // Six pixels are added in each direction. Text of 50 by 14 gives 56 by 20. The 8 pixel picture
  // leaves the width at 56, since the larger width counts, and the menu's arrow adds 19 more for
  // 75.
  EXPECT_EQ(button->size(), QSize(text.width() + 6, text.height() + 6));
  ASSERT_TRUE(button->SetSSLButtonBitmap(picture.get(), RGB(255, 0, 255)));
  EXPECT_EQ(button->width(), text.width() + 6);  // the wider text wins, the widths are not added
  Menu menu;
  menu.items().push_back(MenuItem{u"Menu", 0, kMenuPopup, std::make_unique<Menu>()});
  EXPECT_TRUE(button->SetSSLButtonMenu(&menu));
  EXPECT_EQ(button->width(), text.width() + 6 + 19);
}

TEST(ButtonSSL, APressOnTheRightSixteenPixelsOpensTheMenuOnlyWithTheArrowAndAMenu) {
  SslFixture f;
  Menu menu;
  // The outer menu has one entry, and its popup holds the real items. The button opens that popup,
  // so the answerer sees two items while the button's own item count is 1.
  MenuItem popup{u"BalloonMenu", 0, kMenuPopup, std::make_unique<Menu>()};
  popup.popup->items().push_back(MenuItem{u"Call &Work", 32807, 0, nullptr});
  popup.popup->items().push_back(MenuItem{u"Call &Home", 32810, 0, nullptr});
  menu.items().push_back(std::move(popup));
  int shown = 0;
  uint32_t seenFlags = 0;
  // Stands in for the real popup, which would wait for the user. Returning 0 means that nothing
  // was chosen.
  SetPopupMenuAnswerer([&](const Menu& items, uint32_t flags, int, int) {
    EXPECT_EQ(items.items().size(), 2u);
    seenFlags = flags;
    ++shown;
    return uint32_t{0};
  });
  // Sends a press and its release at the given x. The button is 80 wide, so the menu strip covers
  // 64 to 79: 60 lies left of it, while 65 and 75 lie inside.
  auto Press = [](QWidget* w, int x) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 5), w->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 5), w->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
  };
  auto plain = f.Make(BS_PUSHBUTTON, 54338, QRect(0, 0, 80, 20));
  Press(plain.get(), 75);  // no arrow, no menu
  EXPECT_EQ(shown, 0);
  plain->SetSSLButtonStyle(CButtonSSL::SSL_BS_FLAT | CButtonSSL::SSL_BS_MENU_BTN);
  Press(plain.get(), 75);  // the arrow without a menu
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(plain->SetSSLButtonMenu(&menu));
  Press(plain.get(), 60);  // left of the strip: a plain press
  EXPECT_EQ(shown, 0);
  Press(plain.get(), 65);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(seenFlags, kTpmRightAlign);
  // The popup has been answered and closed by now, so the flag must be down again.
  EXPECT_FALSE(plain->IsMenuOpen());
  EXPECT_EQ(plain->GetSSLMenuItemCount(), 1);
  // The return value is the state before the call: first unchecked, then checked. Item 32810 is
  // found although it lies in the popup and not at the top level. An id that no item has gives -1.
  EXPECT_EQ(plain->CheckSSLMenuItem(32810, true), 0);
  EXPECT_EQ(plain->CheckSSLMenuItem(32810, false), static_cast<int>(kMenuChecked));
  EXPECT_EQ(plain->EnableSSLMenuItem(99, false), -1);
  auto bare = f.Make(BS_PUSHBUTTON, 54339);
  EXPECT_EQ(bare->GetSSLMenuItemCount(), -1);
  EXPECT_EQ(bare->GetSSLMenuItemID(0), -1);
  // The answerer refers to local variables of this test, so it must be withdrawn before they go.
  SetPopupMenuAnswerer(nullptr);
}

TEST(ButtonSSL, PicturesOfTheStatesShowTheirColours) {
  SslFixture f;
  auto button = f.Make(BS_PUSHBUTTON, 54338, QRect(0, 0, 60, 24));
  button->setText("Go");
  // Each state has a background of its own, so one pixel is enough to tell which state was drawn.
  const uint32_t upBack = RGB(250, 250, 210), hotBack = RGB(200, 220, 255), downBack = RGB(90, 90, 160);
  button->SetSSLColor(0, upBack);
  button->SetSSLColor(1, RGB(10, 10, 10));
  button->SetSSLColor(2, hotBack);
  button->SetSSLColor(4, downBack);
  button->SetSSLColor(5, RGB(255, 255, 255));
  // Samples near the left edge at half of the 24 pixel height, inside the frame and beside the
  // caption, where only the background is drawn.
  auto Centre = [&] { return FromQColor(button->grab().toImage().pixelColor(4, 12)); };
  EXPECT_EQ(Centre(), upBack);
  EXPECT_TRUE(Has(Colours(button.get()), RGB(10, 10, 10)));
  // Sent by hand, because no real pointer moves over the button in this test.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(button.get(), &enter);
  EXPECT_EQ(button->DrawingState(), CButtonSSL::over);
  EXPECT_EQ(Centre(), hotBack);
  std::vector<uint32_t> hot = Colours(button.get());
  EXPECT_TRUE(Has(hot, GetSysColor(COLOR_BTNHIGHLIGHT)));  // the raised edge of a hot flat button
  button->SetSSLButtonStyle(CButtonSSL::SSL_BS_FLAT);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(button.get(), &press);
  EXPECT_EQ(button->DrawingState(), CButtonSSL::down);
  EXPECT_EQ(Centre(), downBack);
  EXPECT_TRUE(Has(Colours(button.get()), RGB(255, 255, 255)));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // Ends the press first, so that the disabled picture is not taken from a button still held down.
  QCoreApplication::sendEvent(button.get(), &release);
  button->setEnabled(false);
  EXPECT_EQ(button->DrawingState(), CButtonSSL::disabled);
  // The disabled state has no place among the six colours: it uses the system's face and gray text
  // colours, whatever was set before.
  EXPECT_EQ(Centre(), GetSysColor(COLOR_BTNFACE));
  std::vector<uint32_t> off = Colours(button.get());
  EXPECT_TRUE(Has(off, GetSysColor(COLOR_GRAYTEXT), 24));
  EXPECT_FALSE(Has(off, RGB(10, 10, 10)));
}

TEST(ButtonSSL, EachStateDrawsItsOwnPictureOrTheOneItFallsBackTo) {
  using Pictures = std::vector<std::unique_ptr<Image>>;
  auto Solid = [](const QColor& colour) { return Image::FromEncoded(platform::ui::testing::SolidPng(10, 10, colour)); };
  const uint32_t red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 255, 0), yellow = RGB(255, 255, 0);
  // A marker in the expected colours, not a colour to look for. It equals none of the four picture
  // colours, so it cannot be mistaken for one.
  constexpr uint32_t kGreyed = 1;  // the up picture drawn greyed
  struct Case {
    // The three flags say which optional pictures the button is given, and the four colours what
    // each state must then show. A missing down picture falls back to the over one, a missing over
    // picture to the up one, and a missing disabled picture to the up one drawn greyed.
    const char* name;
    bool over, down, disabled;
    uint32_t up, hot, pressed, off;
  } cases[] = {
      {"a picture per state", true, true, true, red, blue, green, yellow},
      {"no over picture: the up one", false, true, false, red, red, green, kGreyed},
      {"no down picture: the over one", true, false, false, red, blue, blue, kGreyed},
      {"the up picture alone", false, false, false, red, red, red, kGreyed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SslFixture f;
    auto button = f.Make(BS_PUSHBUTTON, 54338, QRect(0, 0, 60, 24));
    Pictures pictures;
    // The order matters: positions 0 to 3 are handed over below as the up, over, down and disabled
    // picture.
    for (Qt::GlobalColor colour : {Qt::red, Qt::blue, Qt::green, Qt::yellow}) pictures.push_back(Solid(colour));
    ASSERT_TRUE(button->SetSSLButtonBitmaps(pictures[0].get(), RGB(255, 0, 255), c.over ? pictures[1].get() : nullptr, 0,
                                            c.down ? pictures[2].get() : nullptr, 0,
                                            c.disabled ? pictures[3].get() : nullptr, 0));
    // Reads a pixel at 5,5, inside the 10 by 10 picture. The offset follows the picture when it is
    // drawn shifted.
    auto At = [&](int offset) { return FromQColor(button->grab().toImage().pixelColor(5 + offset, 5 + offset)); };
    EXPECT_EQ(At(0), c.up);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button.get(), &enter);
    EXPECT_EQ(At(0), c.hot);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button.get(), &press);
    EXPECT_EQ(At(1), c.pressed);  // a pressed picture stands one pixel lower and to the right
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button.get(), &release);
    button->setEnabled(false);
    if (c.off == kGreyed) {
      EXPECT_NE(At(0), red);
      EXPECT_NE(At(0), GetSysColor(COLOR_BTNFACE));
      // With 160 the pixel needs a red of at least 95 and green and blue of at most 160. Together
      // with the two checks above, this accepts a paler red but neither the full red nor the bare
      // face colour.
      EXPECT_TRUE(Has({At(0)}, red, 160));  // red, faded towards the face colour
    } else {
      EXPECT_EQ(At(0), c.off);
    }
  }
  SslFixture f;
  auto button = f.Make(BS_PUSHBUTTON, 54338);
  // There is nothing to fall back to without an up picture, so the whole set is refused.
  EXPECT_FALSE(button->SetSSLButtonBitmaps(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(ButtonSSL, PicturesCursorsAndMenusComeFromTheResourceModule) {
  SslFixture f;
  // The test program's own file serves as the resource module, so the ids used below must be among
  // its resources.
  auto pack = xku::ResourcePack::Open(platform::MainModulePath().string());
  ASSERT_TRUE(pack);
  auto button = f.Make(BS_PUSHBUTTON, 54338);
  // Without a module nothing loads and nothing changes.
  EXPECT_FALSE(button->SetSSLButtonBitmap(277, RGB(255, 0, 255)));
  EXPECT_FALSE(button->SetSSLButtonCursor(32649));
  EXPECT_FALSE(button->SetSSLButtonMenu(307));
  EXPECT_EQ(button->GetSSLMenuItemCount(), -1);
  button->SetResourceModule(pack.get());
  // Without a caption the pictures are all that can make the following grabs differ.
  button->setText("");
  QImage plain = button->grab().toImage();
  ASSERT_TRUE(button->SetSSLButtonBitmap(277, RGB(255, 0, 255)));
  QImage pictured = button->grab().toImage();
  EXPECT_NE(pictured, plain);
  EXPECT_FALSE(button->SetSSLButtonBitmap(9999, 0));  // a missing picture leaves the list as it was
  // The up icon is missing, so the call fails even though the second icon exists. The grab below
  // shows that the earlier picture is still drawn.
  EXPECT_FALSE(button->SetSSLButtonIcons(9999, 238, 0, 0));
  EXPECT_EQ(button->grab().toImage(), pictured);
  EXPECT_TRUE(button->SetSSLButtonIcons(238, 335, 0, 0));
  EXPECT_NE(button->grab().toImage(), pictured);
  EXPECT_TRUE(button->SetSSLButtonIcon(238));
  EXPECT_TRUE(button->SetSSLButtonBitmaps(277, 0, 0, 0, 258, 0, 0, 0));

  EXPECT_TRUE(button->SetSSLButtonCursor(32649));
  EXPECT_TRUE(button->HasSSLButtonCursor());
  EXPECT_EQ(button->cursor().shape(), Qt::BitmapCursor);
  button->SetSSLButtonURL("https://example.com/");  // the own cursor stays
  EXPECT_EQ(button->cursor().shape(), Qt::BitmapCursor);
  // Unlike a missing picture, a missing cursor does not leave the former one in place: the button
  // has no cursor of its own afterwards.
  EXPECT_FALSE(button->SetSSLButtonCursor(9999));
  EXPECT_FALSE(button->HasSSLButtonCursor());
  // Cursor 0 asks for none and counts as success. The arrow is shown even though the button still
  // has its link.
  EXPECT_TRUE(button->SetSSLButtonCursor(0));
  EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
  auto linked = f.Make(BS_PUSHBUTTON, 54339);
  linked->SetSSLButtonURL("https://example.com/");  // a link without a cursor of its own shows the hand
  EXPECT_EQ(linked->cursor().shape(), Qt::PointingHandCursor);

  // Loading the menu also sets the arrow style, without the caller asking for it.
  EXPECT_TRUE(button->SetSSLButtonMenu(307));
  EXPECT_EQ(button->GetSSLMenuItemCount(), 1);
  EXPECT_TRUE(button->GetSSLButtonStyle() & CButtonSSL::SSL_BS_MENU_BTN);

  QFont font("Sans");
  font.setPixelSize(17);
  font.setItalic(true);
  EXPECT_TRUE(button->SetSSLButtonFont(font));
  EXPECT_EQ(button->font().pixelSize(), 17);
  EXPECT_TRUE(button->font().italic());
}

TEST(MenuXP, ItemsAreMeasuredBoldAndTheItemAfterTheSideBarOpensAColumn) {
  platform::ui::testing::App();
  CMenuXP menu;
  QFont font("Sans");
  font.setPixelSize(12);
  menu.SetMenuFont(font);
  auto* bar = new CMenuXPSideBar(24, u"Anna Berg");
  auto* dial = new CMenuXPText(3001, u"&Dial");
  auto* button = new CMenuXPText(3002, u"x");
  // Has to be set before the item is measured: such an item is sized as a square and its text does
  // not count.
  button->m_bButtonOnly = true;
  ASSERT_TRUE(menu.AddSideBar(bar));
  // The accelerator is only a source of text here: its name is appended after a tab, which gives
  // "&Dial" the right-hand part "Ctrl+D".
  ACCEL accel{FVIRTKEY | FCONTROL, 'D', 3001};
  ASSERT_TRUE(menu.AppendODMenu(MF_STRING, dial, &accel));
  ASSERT_TRUE(menu.AppendSeparator());
  ASSERT_TRUE(menu.AppendODMenu(MF_STRING, button));
  const auto& items = menu.GetMenu().items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].flags, kMenuSeparator | kMenuOwnerDraw);
  EXPECT_EQ(items[1].flags, kMenuOwnerDraw | kMenuBreak);  // the new column beside the bar
  EXPECT_EQ(items[1].text, u"&Dial\tCtrl+D");
  EXPECT_EQ(items[2].flags, kMenuSeparator | kMenuOwnerDraw);
  EXPECT_EQ(items[3].flags, kMenuOwnerDraw);

  // Windows adds the width of the check mark, less one pixel, to an owner-drawn item's width. The
  // measured widths are therefore smaller by that amount.
  const int cx = GetSystemMetrics(SM_CXMENUCHECK), cy = GetSystemMetrics(SM_CYMENUCHECK);
  QFont bold = font;
  bold.setWeight(QFont::Bold);
  // Measured in bold, the widest way an item is drawn, and with the tab expanded, since the
  // shortcut is part of the text.
  QSize text = QFontMetrics(bold).size(Qt::TextSingleLine | Qt::TextExpandTabs, "&Dial\tCtrl+D");
  // A row must hold a 16 pixel picture with 2 pixels above and below: text 15 high gives 20, text
  // 24 high gives 24.
  int height = std::max(text.height(), 16 + 4);
  // With a check mark 13 wide, 12 is taken off each width. The bar of 24 is reported as 12 with no
  // height of its own; the separator has a net width of -12 and half the check mark's height; a
  // button-only item with a 15 pixel font is 8 wide and 20 high, 20 square once the system has
  // added its part.
  struct Case {
    size_t item;
    int width, height;
  } cases[] = {
      {0, 24 - (cx - 1), 0},
      {1, text.width() + 4 + 32 + 8 - (cx - 1), height},
      {2, -(cx - 1), cy / 2},
      {3, std::max(QFontMetrics(bold).height(), 20) - (cx - 1), std::max(QFontMetrics(bold).height(), 20)},
  };
  for (const auto& c : cases) {
    MEASUREITEMSTRUCT measure;
    measure.itemData = items[c.item].data;
    menu.MeasureItem(measure);
    EXPECT_EQ(measure.itemWidth, c.width) << c.item;
    EXPECT_EQ(measure.itemHeight, c.height) << c.item;
  }
  struct Foreign {
    uint64_t words[8] = {0x12345678, 0x12345678};  // another origin's data, without the signature
  } foreign;
  MEASUREITEMSTRUCT untouched;
  // The 7 is a mark: it must still be there after the call, since data without the menu's
  // signature belongs to somebody else's item.
  untouched.itemWidth = 7;
  untouched.itemData = reinterpret_cast<uintptr_t>(&foreign);
  menu.MeasureItem(untouched);
  EXPECT_EQ(untouched.itemWidth, 7);
  EXPECT_EQ(untouched.itemHeight, 0);
}

// One item of the menu drawn into a picture of its own.
QImage DrawnItem(CMenuXP& menu, size_t item, uint32_t state, QSize size = QSize(160, 20), QRect clip = QRect()) {
  QImage image(size, QImage::Format_RGB32);
  // A colour that the tests' menus do not use, so pixels left undrawn can be recognised.
  image.fill(Qt::magenta);
  QPainter painter(&image);
  DRAWITEMSTRUCT draw;
  draw.itemState = state;
  draw.hDC = &painter;
  // The item is at most 20 high even in a taller picture. The rest lets a test see what is drawn
  // below the item.
  draw.rcItem = QRect(QPoint(0, 0), QSize(size.width(), std::min(size.height(), 20)));
  // Without a clip box of its own the item may draw on the whole picture.
  draw.clipBox = clip.isNull() ? image.rect() : clip;
  draw.itemData = menu.GetMenu().items()[item].data;
  menu.DrawItem(draw);
  return image;
}

std::vector<uint32_t> ColoursIn(const QImage& image, const QRect& area) {
  std::vector<uint32_t> colours;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) colours.push_back(FromQColor(image.pixelColor(x, y)));
  }
  return colours;
}

TEST(MenuXP, PicturesOfItemStatesShowBarCheckSquareGrayTextAndSideBar) {
  platform::ui::testing::App();
  CMenuXP menu;
  // All colours are set here, so the expected pixels do not depend on the system's theme. Equal
  // start and end colours turn the side bar's gradient into a flat fill.
  menu.SetSelectedBarColor(RGB(40, 90, 200));
  menu.m_clrSideBarStart = menu.m_clrSideBarEnd = RGB(0, 120, 60);
  menu.m_clrBackGround = RGB(240, 240, 240);
  menu.m_clrText = RGB(0, 0, 0);
  menu.m_clrSelectedText = RGB(255, 255, 255);
  menu.m_clrDisabledText = RGB(150, 150, 150);
  menu.AddSideBar(new CMenuXPSideBar(24, u"Anna"));
  menu.AppendODMenu(MF_STRING, new CMenuXPText(3001, u"Dial\tCtrl+D"));
  menu.AppendODMenu(MF_STRING, new CMenuXPText(3002, u"\tRight"));
  // The text area begins at 22, right of the column for pictures and check marks. The second area
  // lies near the right edge, where the part after the tab is drawn.
  const QRect textArea(22, 2, 60, 16), rightArea(110, 2, 30, 16), square(2, 2, 2, 2);

  QImage selected = DrawnItem(menu, 1, ODS_SELECTED);
  // Taken at the right end and one row below the top, where no text is drawn, so the pixel shows
  // the bare bar.
  EXPECT_EQ(FromQColor(selected.pixelColor(150, 1)), RGB(40, 90, 200));  // the selection bar
  EXPECT_TRUE(Has(ColoursIn(selected, textArea), RGB(255, 255, 255)));

  QImage plain = DrawnItem(menu, 1, 0);
  EXPECT_EQ(FromQColor(plain.pixelColor(150, 1)), RGB(240, 240, 240));
  EXPECT_TRUE(Has(ColoursIn(plain, textArea), RGB(0, 0, 0)));
  EXPECT_TRUE(Has(ColoursIn(plain, rightArea), RGB(0, 0, 0)));  // the text after the tab, at the right
  QImage leadingTab = DrawnItem(menu, 2, 0);
  EXPECT_FALSE(Has(ColoursIn(leadingTab, QRect(22, 2, 130, 16)), RGB(0, 0, 0)));  // nothing on either side

  QImage checked = DrawnItem(menu, 1, ODS_CHECKED);
  EXPECT_EQ(FromQColor(checked.pixelColor(square.topLeft())), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(FromQColor(checked.pixelColor(0, 0)), GetSysColor(COLOR_BTNSHADOW));  // the sunken edge
  EXPECT_TRUE(Has(ColoursIn(checked, QRect(4, 4, 12, 12)), RGB(0, 0, 0), 0));  // the tick
  QImage checkedSelected = DrawnItem(menu, 1, ODS_CHECKED | ODS_SELECTED);
  // The fill of the check square depends on the selection: highlight colour without it, the menu's
  // background with it.
  EXPECT_EQ(FromQColor(checkedSelected.pixelColor(square.topLeft())), RGB(240, 240, 240));

  QImage disabled = DrawnItem(menu, 1, ODS_GRAYED);
  std::vector<uint32_t> grayText = ColoursIn(disabled, textArea);
  EXPECT_TRUE(Has(grayText, RGB(150, 150, 150), 24));
  EXPECT_TRUE(Has(grayText, RGB(255, 255, 255), 16));  // the light shadow
  EXPECT_FALSE(Has(grayText, RGB(0, 0, 0), 40));
  QImage disabledSelected = DrawnItem(menu, 1, ODS_GRAYED | ODS_SELECTED);
  EXPECT_FALSE(Has(ColoursIn(disabledSelected, textArea), RGB(255, 255, 255), 16));  // no shadow text

  // The side bar fills the clip box's height, beyond its own item.
  QImage bar = DrawnItem(menu, 0, 0, QSize(24, 120), QRect(0, 0, 24, 120));
  // Row 110 lies far below the item's own 20 rows, so the colour there can only come from filling
  // the clip box.
  EXPECT_EQ(FromQColor(bar.pixelColor(1, 110)), RGB(0, 120, 60));
  EXPECT_EQ(FromQColor(bar.pixelColor(23, 5)), RGB(0, 120, 60));
  EXPECT_TRUE(Has(ColoursIn(bar, QRect(0, 0, 24, 116)), RGB(255, 255, 255), 40));  // the upright name

  struct Foreign {
    uint64_t words[8] = {1, 1};
  } foreign;
  QImage untouched(20, 20, QImage::Format_RGB32);
  untouched.fill(Qt::magenta);
  QPainter painter(&untouched);
  DRAWITEMSTRUCT draw;
  draw.hDC = &painter;
  draw.rcItem = untouched.rect();
  draw.itemData = reinterpret_cast<uintptr_t>(&foreign);
  menu.DrawItem(draw);
  // Finishes the painting before the picture is read.
  painter.end();
  EXPECT_EQ(FromQColor(untouched.pixelColor(10, 10)), RGB(255, 0, 255));
}

TEST(DefaultLooks, TheDefaultButtonHasABlackFrameAndTheDefaultMenuItemBoldText) {
  SslFixture f;
  auto byDefault = f.Make(BS_DEFPUSHBUTTON, 1, QRect(0, 0, 60, 24)), plain = f.Make(BS_PUSHBUTTON, 2, QRect(0, 0, 60, 24));
  // The frame is looked for on raised buttons, where the left edge of the plain one is the
  // highlight colour and cannot be taken for black.
  for (auto* button : {byDefault.get(), plain.get()}) button->SetSSLButtonStyle(0);  // raised, not flat
  ASSERT_TRUE(byDefault->IsDefault());
  // Column 0 at half height: the outermost pixel, where the default frame covers the raised edge.
  EXPECT_EQ(FromQColor(byDefault->grab().toImage().pixelColor(0, 12)), RGB(0, 0, 0));
  EXPECT_EQ(FromQColor(plain->grab().toImage().pixelColor(0, 12)), GetSysColor(COLOR_BTNHIGHLIGHT));
  byDefault->setEnabled(false);  // a disabled default button loses the frame
  EXPECT_NE(FromQColor(byDefault->grab().toImage().pixelColor(0, 12)), RGB(0, 0, 0));

  platform::ui::testing::App();
  CMenuXP menu;
  menu.m_clrBackGround = RGB(255, 255, 255);
  menu.m_clrText = RGB(0, 0, 0);
  menu.AppendODMenu(MF_STRING, new CMenuXPText(3001, u"Dial Dial"));
  auto Dark = [](const QImage& image) {
    int dark = 0;
    // Counts the dark pixels of the text by their red part, which is enough for black on white.
    // Bold strokes cover more pixels, so the default item must give the higher count.
    for (uint32_t colour : ColoursIn(image, QRect(22, 0, 130, 20))) dark += (colour & 0xFF) < 128;
    return dark;
  };
  EXPECT_GT(Dark(DrawnItem(menu, 0, ODS_DEFAULT)), Dark(DrawnItem(menu, 0, 0)));
}

TEST(MenuXP, TrackedForItsOwnerItIsMeasuredAndDrawnThroughTheOwnersRouting) {
  LinkParent owner;
  CMenuXP menu;
  const uint32_t bar = RGB(0, 128, 0), selection = RGB(0, 0, 200);
  menu.m_clrSideBarStart = menu.m_clrSideBarEnd = bar;
  menu.SetSelectedBarColor(selection);
  ASSERT_TRUE(menu.AddSideBar(new CMenuXPSideBar(24, u"A")));
  ASSERT_TRUE(menu.AppendODMenu(MF_STRING, new CMenuXPText(3001, u"&Dial")));
  ASSERT_TRUE(menu.AppendSeparator());
  ASSERT_TRUE(menu.AppendODMenu(MF_STRING, new CMenuXPText(3005, u"&Transfer")));
  MEASUREITEMSTRUCT dial, transfer;
  // Items 1 and 3 are the two texts: the side bar is 0 and the separator 2.
  dial.itemData = menu.GetMenu().items()[1].data;
  transfer.itemData = menu.GetMenu().items()[3].data;
  menu.MeasureItem(dial);
  menu.MeasureItem(transfer);
  bool seen = false;
  // TrackPopupMenu does not return until the menu closes, so the checks are queued beforehand and
  // run in its event loop.
  QTimer::singleShot(0, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    // Leaves only this lambda. The flag then stays false and the last check of the test reports
    // it.
    ASSERT_NE(popup, nullptr);
    seen = true;
    // What measuring took off for the check mark comes back in the popup's layout. With 50 and 80
    // measured and a check mark 13 wide, the popup is 24 + 80 + 12 = 116 wide.
    const int room = GetSystemMetrics(SM_CXMENUCHECK) - 1;
    // The bar's column, then the items' column as wide as its widest item.
    EXPECT_EQ(popup->width(), 24 + std::max(dial.itemWidth, transfer.itemWidth) + room);
    QImage shown = popup->grab().toImage();
    EXPECT_EQ(FromQColor(shown.pixelColor(1, 1)), bar);  // the bar over the whole height
    EXPECT_EQ(FromQColor(shown.pixelColor(1, popup->height() - 2)), bar);
    EXPECT_EQ(FromQColor(shown.pixelColor(popup->width() - 3, 2)), menu.m_clrBackGround);
    // Lies in the first text item, close to the right edge, where the selection colour shows
    // without text over it.
    QPoint onDial(popup->width() - 3, 3);
    QMouseEvent move(QEvent::MouseMove, QPointF(onDial), popup->mapToGlobal(QPointF(onDial)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &move);
    EXPECT_EQ(FromQColor(popup->grab().toImage().pixelColor(onDial)), selection);
    // Releasing the button over the item chooses it, which gives TrackPopupMenu its result.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(onDial), popup->mapToGlobal(QPointF(onDial)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &release);
    // If the release has not closed the popup, it is closed here; otherwise the call below would
    // wait without end.
    if (popup->isVisible()) popup->hide();
  });
  // With this flag the chosen id is returned to the caller, so it can be compared directly.
  EXPECT_EQ(TrackPopupMenu(menu.GetMenu(), kTpmReturnCmd, 40, 40, &owner), 3001u);
  EXPECT_TRUE(seen);
}

TEST(MenuXP, GradientStepsRoundAsMulDiv) {
  // The middle step is 255 * 1 / 2 = 127.5, which rounds to 128; plain integer division would give
  // 127.
  EXPECT_EQ(GradientColours(RGB(0, 0, 0), RGB(255, 255, 255), 3),
            (std::vector<uint32_t>{RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255)}));
  EXPECT_EQ(GradientColours(RGB(200, 10, 0), RGB(100, 10, 0), 2), (std::vector<uint32_t>{RGB(200, 10, 0), RGB(100, 10, 0)}));
  // The number of steps is limited to 256, however many are asked for.
  EXPECT_EQ(GradientColours(0, 0, 1000).size(), 256u);
  // Halves are rounded away from zero: 7 * 1 / 2 = 3.5 gives 4 and -3.5 gives -4, whichever
  // operand has the sign. A divisor of 0 gives -1. The last product is 3,000,000,000, more than a
  // 32-bit int can hold, although the result fits.
  struct Case {
    int a, b, c, result;
  } cases[] = {{7, 1, 2, 4}, {-7, 1, 2, -4}, {7, 1, -2, -4}, {-7, -1, -2, -4}, {255, 1, 2, 128}, {5, 3, 0, -1},
               {100000, 30000, 60000, 50000}};  // the product needs 64 bits
  for (const auto& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
  }
}

// With FVIRTKEY the number is a key, as 0x70 is F1; without it, it is a character, as 0x2B is a
// plus sign. Ctrl comes before Alt and Shift, whatever the order of the flags.
TEST(KeyHelper, TheModifiersComeFirstThenTheKeysName) {
  struct Case {
    uint8_t flags;
    uint16_t key;
    const char* text;
  } cases[] = {
      {FVIRTKEY | FSHIFT | FCONTROL, 'A', "Ctrl+Shift+A"},
      {FVIRTKEY | FALT | FCONTROL, 0x70, "Ctrl+Alt+F1"},
      {FVIRTKEY, 0x2E, "Num Del"},  // the key's scan code alone, as the keyboard names it
      {FVIRTKEY | FALT, 0x1B, "Alt+Esc"},
      {FCONTROL | FSHIFT, 27, "Ctrl+Shift+"},  // Escape as a character gives only the prefixes
      {0, 'x', "x"},
      {FSHIFT, 0x2B, "Shift++"},
  };
  for (const auto& c : cases) {
    ACCEL accel{c.flags, c.key, 32771};
    // The old text must disappear, which shows that Format replaces the string and does not append
    // to it. A helper without an accelerator empties it, as the last check shows.
    std::string text = "old";
    CBCGKeyHelper(&accel).Format(text);
    EXPECT_EQ(text, c.text) << int(c.flags) << " " << c.key;
  }
  std::string text = "old";
  CBCGKeyHelper().Format(text);
  EXPECT_EQ(text, "");
}

}  // namespace
