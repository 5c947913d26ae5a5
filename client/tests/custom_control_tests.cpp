// The popups' custom controls on the offscreen platform: link buttons with a recording opener, and the text of
// accelerators.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/popups/BCGKeyHelper.h"
#include "client/popups/URLLinkButton.h"
#include "platform/loop/registered_message.h"
#include "platform/ui/colors.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace platform::ui;

constexpr uint32_t kAnswerButton = 54334;

// A window that writes down the link clicks it is sent.
class LinkParent : public MessageWindow {
 public:
  LinkParent() : map_(&m_baseMap) {
    map_.On(CURLLinkButton::LinkClickedMessage(), [this](WPARAM id, LPARAM) {
      clicks.push_back(static_cast<uint32_t>(id));
      return intptr_t{0};
    });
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

struct LinkFixture {
  explicit LinkFixture(bool wide) {
    SetUrlOpener(&opener);
    button = wide ? std::make_unique<CURLLinkButtonW>() : std::make_unique<CURLLinkButton>();
    EXPECT_TRUE(button->Create(u"          ", QRect(10, 10, 120, 20), &parent, kAnswerButton));
  }
  ~LinkFixture() {
    button.reset();
    SetUrlOpener(nullptr);
  }
  void Key(QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QCoreApplication::sendEvent(button.get(), &event);
  }
  RecordingUrlOpener opener;
  LinkParent parent;
  std::unique_ptr<CURLLinkButton> button;
};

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
    f.opener.answer = c.openerAnswer;
    if (c.url) f.button->SetURL(c.url);
    f.button->setEnabled(c.enabled);
    f.button->click();   // as the mouse does (a disabled button takes none)
    f.button->OnClicked();  // and as code does
    std::vector<std::string> opened;
    for (const auto& call : f.opener.calls) opened.push_back(call.at(1));
    std::vector<std::string> twice = c.opened;
    if (!twice.empty()) twice.push_back(twice[0]);
    EXPECT_EQ(opened, twice);
    const std::vector<uint32_t> told = c.told ? std::vector<uint32_t>{kAnswerButton, kAnswerButton} : std::vector<uint32_t>{};
    EXPECT_EQ(f.parent.clicks, told);
  }
  EXPECT_EQ(CURLLinkButton::LinkClickedMessage(), platform::RegisterWindowMessage("wm_link_clicked"));
}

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
  QImage image = widget->grab().toImage();
  std::vector<uint32_t> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.push_back(FromQColor(image.pixelColor(x, y)));
  }
  return colours;
}

bool Has(const std::vector<uint32_t>& colours, uint32_t colour) {
  return std::find(colours.begin(), colours.end(), colour) != colours.end();
}

TEST(LinkButtons, PicturesShowTheHoverColourOnTheBackgroundOrTheGrayText) {
  LinkFixture f(false);
  f.button->setText("Answer");
  f.button->SetLinkColor(RGB(0, 0, 200), RGB(200, 0, 0), RGB(128, 0, 128));
  f.button->m_background = RGB(255, 255, 225);
  f.button->m_disabled = RGB(128, 128, 128);
  std::vector<uint32_t> up = Colours(f.button.get());
  EXPECT_EQ(up.front(), RGB(255, 255, 225));  // the background at the corner
  EXPECT_TRUE(Has(up, RGB(200, 0, 0)));        // the hover colour always shows
  EXPECT_FALSE(Has(up, RGB(0, 0, 200)));
  f.button->setEnabled(false);
  std::vector<uint32_t> disabled = Colours(f.button.get());
  EXPECT_TRUE(Has(disabled, RGB(128, 128, 128)));
  EXPECT_FALSE(Has(disabled, RGB(200, 0, 0)));
}

TEST(LinkButtons, TheFirstDrawingFixesTheUnderline) {
  LinkFixture plain(false), underlined(false);
  underlined.button->SetUnderline(true);
  for (auto* f : {&plain, &underlined}) f->button->setText("Transfer");
  QImage before = plain.button->grab().toImage();
  plain.button->SetUnderline(true);  // too late: the font is made
  EXPECT_EQ(plain.button->grab().toImage(), before);
  EXPECT_NE(underlined.button->grab().toImage(), before);
}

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
    std::string text = "old";
    CBCGKeyHelper(&accel).Format(text);
    EXPECT_EQ(text, c.text) << int(c.flags) << " " << c.key;
  }
  std::string text = "old";
  CBCGKeyHelper().Format(text);
  EXPECT_EQ(text, "");
}

}  // namespace
