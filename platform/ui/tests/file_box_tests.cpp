// Open and save boxes: the filter in Qt's form, and the answerer that stands in for the user.
#include <gtest/gtest.h>

#include "platform/ui/file_box.h"

namespace platform::ui {
namespace {

TEST(FileBoxes, FiltersTakeQtsFormWithThePatternsOfEachPair) {
  struct Case {
    const char16_t* filter;
    const char16_t* qt;
  } cases[] = {
      {u"Sounds (*.wav)|*.wav", u"Sounds (*.wav)"},
      {u"Microsoft Access Database (*.mdb)|*.mdb", u"Microsoft Access Database (*.mdb)"},
      {u"Scripts (*.BAS)|*.bas", u"Scripts (*.bas)"},  // the pattern, not the description, is matched
      {u"Pictures|*.png;*.jpg|All files (*.*)|*.*", u"Pictures (*.png *.jpg);;All files (*.*)"},
      {u"", u""},
      {u"Dangling", u""},  // a description without its pattern is no entry
  };
  for (const Case& c : cases) EXPECT_TRUE(QtFileFilter(c.filter) == c.qt) << &c - cases;
}

TEST(FileBoxes, TheAnswererGetsTheBoxAndGivesTheChoice) {
  std::vector<FileBoxCall> calls;
  SetFileBoxAnswerer([&](const FileBoxCall& call) -> std::optional<std::u16string> {
    calls.push_back(call);
    if (call.save) return std::nullopt;
    return u"/tmp/chosen.mdb";
  });
  FileBoxCall open{true, u"Restore Call Log", u"Microsoft Access Database (*.mdb)|*.mdb", u"mdb", u"/data/log.mdb"};
  EXPECT_TRUE(GetOpenFileName(HWND{}, open) == std::optional<std::u16string>(u"/tmp/chosen.mdb"));
  EXPECT_FALSE(GetSaveFileName(HWND{}, open).has_value());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].save);  // what the call says, not what the record held
  EXPECT_TRUE(calls[1].save);
  EXPECT_TRUE(calls[1].title == u"Restore Call Log");
  EXPECT_TRUE(calls[1].initialFile == u"/data/log.mdb");
  SetFileBoxAnswerer(nullptr);
}

}  // namespace
}  // namespace platform::ui
