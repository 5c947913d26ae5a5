/*
 * Checks how the configuration object turns phone numbers into dialling and display form. Tables
 * pair an input with its expected text, a small dispatcher picks the operation, and later tests
 * change the area code, the outside line prefix and the exchange code. Null, incomplete text and
 * the reuse of returned result texts are covered too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/XkuUtils.h"
#include "config/tests/config_fixture.h"
#include "testing/fixtures.h"

namespace {


class NumberTest : public ::testing::Test {
 protected:
  // Declared before config_ because members are built in this order and destroyed in reverse: the
  // root exists before Create() runs and outlives the object.
  testing_support::TempRoot root_;
  xku_test::Config config_{xku_test::Create()};
};

enum class Operation { Convert, ConvertDisplay, Format };

struct Case {
  Operation operation;
  const char* text;
  const char* result;
};

const char* Convert(IXKUUtils& config, Operation operation, const char* text) {
  switch (operation) {
    case Operation::Convert:
      return config.ConvertNumber(text);
    case Operation::ConvertDisplay:
      return config.ConvertDisplayNumber(text);
    case Operation::Format:
      return config.FormatDisplayNumber(text);
  }
  return nullptr;
}

// The results show 8 as the outside line prefix and 111 as the local area code. "(222) 555-0142"
// becomes 8, 1 and its ten digits, while area 111 is dropped. "+49 30 5550142" has eleven digits
// without a leading 1, so it gets 8011. Four or eight digits fit no rule and come back unchanged.
TEST_F(NumberTest, WorkedExamplesWithTheDefaultRules) {
  const Case cases[] = {
      {Operation::Convert, "555-0142", "85550142"},
      {Operation::Convert, "(111) 555-0142", "85550142"},
      {Operation::Convert, "(222) 555-0142", "812225550142"},
      {Operation::Convert, "+1 222 555 0142", "812225550142"},
      {Operation::Convert, "1 111 555 0142", "85550142"},
      {Operation::Convert, "+49 30 5550142", "801149305550142"},
      {Operation::Convert, "+44 20 5550 0142", "442055500142"},
      {Operation::Convert, "8011 49 30 5550142", "801149305550142"},
      {Operation::Convert, "0142", "0142"},
      {Operation::Convert, "55501420", "55501420"},
      {Operation::ConvertDisplay, "+1 (222) 555-0142", "812225550142"},
      {Operation::ConvertDisplay, "+1 (111) 555-0142", "85550142"},
      {Operation::ConvertDisplay, "+49 (305) 555-0142", "8011493055550142"},
      {Operation::ConvertDisplay, "(111) 555-0142", "80111115550142"},
      {Operation::Format, "5550142", "(111) 555-0142"},
      {Operation::Format, "85550142", "(111) 555-0142"},
      {Operation::Format, "2225550142", "(222) 555-0142"},
      {Operation::Format, "812225550142", "(222) 555-0142"},
      {Operation::Format, "801149305550142", "(493) 055-50142"},
      {Operation::Format, "0142", "0142"},
      {Operation::Format, "55501420", "55501420"},
  };
  for (const Case& c : cases) {
    const char* result = Convert(*config_, c.operation, c.text);
    // ASSERT ends the test at the first null result; a wrong text only fails its own row.
    ASSERT_NE(result, nullptr) << c.text;
    EXPECT_STREQ(result, c.result) << c.text;
  }
}

TEST_F(NumberTest, TwelveDigitsAreNeverPrefixed) {
  EXPECT_STREQ(config_->ConvertNumber("999999999999"), "999999999999");
  // Starts with the local area code, yet nothing is cut off, because the length of twelve decides
  // first.
  EXPECT_STREQ(config_->ConvertNumber("111555014200"), "111555014200");
}

TEST_F(NumberTest, OtherRules) {
  config_->SetAreaCode("");
  // Without an area code, ten digits get the prefix alone, with no 1 between.
  EXPECT_STREQ(config_->ConvertNumber("2225550142"), "82225550142");
  config_->SetAreaCode("111");
  config_->SetOutsideLinePrefix("9");
  EXPECT_STREQ(config_->FormatDisplayNumber("95550142"), "(111) 555-0142");
  // Seven digits are a complete local number, so the leading 9 is kept here, while the eight
  // digits above lose it.
  EXPECT_STREQ(config_->FormatDisplayNumber("9555014"), "(111) 955-5014");
}

TEST_F(NumberTest, NullAndNumbersThatDoNotFitTheRules) {
  EXPECT_EQ(config_->ConvertNumber(nullptr), nullptr);
  EXPECT_EQ(config_->ConvertDisplayNumber(nullptr), nullptr);
  EXPECT_EQ(config_->FormatDisplayNumber(nullptr), nullptr);
  // An exchange code longer than the digits left: no display form.
  config_->SetExchangeCode("123456789");
  EXPECT_EQ(config_->FormatDisplayNumber("2225550142"), nullptr);
}

TEST_F(NumberTest, DisplayFormWithPartsMissingReadsNothingBeyondTheText) {
  const Case cases[] = {
      {Operation::ConvertDisplay, "+1 222 5550142", "801112225550142"},  // no "(": all of it is the country part
      {Operation::ConvertDisplay, "+1 (222", "81222"},                      // no ")"
      {Operation::ConvertDisplay, "+1 (111) 55", "855"},                    // short exchange part
      {Operation::ConvertDisplay, "+", "8011"},
      {Operation::ConvertDisplay, "", "8011"},
  };
  for (const Case& c : cases) {
    const char* result = Convert(*config_, c.operation, c.text);
    ASSERT_NE(result, nullptr) << c.text;
    EXPECT_STREQ(result, c.result) << c.text;
  }
}

TEST_F(NumberTest, EachOperationKeepsItsOwnResultText) {
  const char* first = config_->ConvertNumber("555-0142");
  const char* formatted = config_->FormatDisplayNumber("5550142");
  EXPECT_STREQ(first, "85550142");
  // Overwrites the text that first points to, so first had to be checked before this call. A
  // caller that needs a ConvertNumber result beyond the next conversion must copy it; the
  // FormatDisplayNumber text survives.
  const char* second = config_->ConvertDisplayNumber("+1 (222) 555-0142");
  EXPECT_STREQ(second, "812225550142");
  EXPECT_STREQ(first, "812225550142");  // the same result text
  EXPECT_STREQ(formatted, "(111) 555-0142");
}

}  // namespace
