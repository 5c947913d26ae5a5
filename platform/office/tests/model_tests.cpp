// The host's command-bar model: a control leaves its controls when deleted, a button keeps its own copy of a
// picture the add-in made, and a combo's place is where its widget is when asked.
#include <gtest/gtest.h>

#include "platform/office/model.h"

namespace {

using namespace platform::office;
using platform::com::Ptr;

class Bar : public ::testing::Test {
 protected:
  Bar() {
    hooks->changed = [this] { ++changes; };
    menu = platform::com::MakeObject<Controls>(hooks);
  }
  Ptr<Control> Item(int index) { return menu->Items().at(static_cast<size_t>(index)); }
  SharedHooks hooks = std::make_shared<HostHooks>();
  Ptr<Controls> menu;
  int changes = 0;
};

TEST_F(Bar, ADeletedControlLeavesItsControlsOnceAndTheOthersKeepTheirOrder) {
  for (const char16_t* tag : {u"a", u"b", u"c"}) menu->Add(kControlButton, true)->SetTag(tag);
  Ptr<Control> middle = Item(1);
  const int before = changes;
  EXPECT_EQ(middle->Delete(), platform::com::S_OK);
  ASSERT_EQ(menu->Count(), 2);
  EXPECT_EQ(Item(0)->Tag(), u"a");
  EXPECT_EQ(Item(1)->Tag(), u"c");
  EXPECT_EQ(changes, before + 1);
  // Deleted: it is in nothing any more, and the one who holds it may still use it.
  EXPECT_EQ(middle->Delete(), platform::com::E_FAIL);
  middle->SetCaption(u"still usable");
  EXPECT_EQ(menu->Count(), 2);
}

TEST_F(Bar, AControlOutlivingItsControlsCannotBeDeletedFromThem) {
  Ptr<ICommandBarControl> kept = menu->Add(kControlButton, true);
  menu = {};
  EXPECT_EQ(kept->Delete(), platform::com::E_FAIL);
}

TEST_F(Bar, OnlyButtonsTakeABitmapAndKeepTheirOwnCopy) {
  Bitmap flag{2, 1, {0xFF000000u, 0xFFFFFFFFu}};
  Ptr<ICommandBarControl> button = menu->Add(kControlButton, true);
  Ptr<ICommandBarControl> popup = menu->Add(kControlPopup, true);
  EXPECT_EQ(button->SetPictureBitmap(flag), platform::com::S_OK);
  EXPECT_EQ(button->SetMaskBitmap(flag), platform::com::S_OK);
  EXPECT_EQ(popup->SetPictureBitmap(flag), platform::com::E_NOTIMPL);
  flag.pixels.clear();
  EXPECT_EQ(Item(0)->PictureBitmap().pixels.size(), 2u);
  EXPECT_EQ(Item(0)->MaskBitmap().width, 2);
  EXPECT_EQ(Item(0)->Picture(), 0);  // no resource number
  EXPECT_EQ(Item(1)->PictureBitmap().width, 0);
}

TEST_F(Bar, AComboTellsWhereItsWidgetIsWhenAskedAndWhereItWasLastSeenWhenItHasNone) {
  menu->Add(kControlComboBox, true);
  Ptr<Control> combo = Item(0);
  combo->SetGeometry(10, 20, 140, 22);
  struct Seen {
    bool drawn;
    int32_t left, top, width, height;
  } widget{true, 30, 40, 150, 24};
  combo->SetPlace([&widget](int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
    if (!widget.drawn) return false;
    left = widget.left, top = widget.top, width = widget.width, height = widget.height;
    return true;
  });
  const int before = changes;
  const struct {
    Seen now;
    int32_t left, top, width, height;
  } cases[] = {
      {{true, 30, 40, 150, 24}, 30, 40, 150, 24},
      {{true, 35, 60, 150, 24}, 35, 60, 150, 24},  // laid out again after the bar was drawn: no new geometry set
      {{false, 0, 0, 0, 0}, 35, 60, 150, 24},      // no longer drawn
  };
  for (const auto& c : cases) {
    widget = c.now;
    EXPECT_EQ(combo->Left(), c.left);
    EXPECT_EQ(combo->Top(), c.top);
    EXPECT_EQ(combo->Width(), c.width);
    EXPECT_EQ(combo->Height(), c.height);
  }
  EXPECT_EQ(changes, before);  // asking draws nothing anew
}

}  // namespace
