// The host's command-bar model: a control leaves its controls when deleted, and a button keeps its own copy of
// a picture the add-in made.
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

}  // namespace
