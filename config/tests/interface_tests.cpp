#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "config/IXKUUtils.h"

namespace {

// Hosts reach the operations by position. With this ABI a pointer to a virtual member holds 1 + the byte
// offset of its vtable entry, and the virtual destructor takes the first two entries, so the operation
// numbered n sits at entry n + 1.
template <typename Member>
size_t SlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
  uintptr_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  return (raw[0] - 1) / sizeof(void*) - 1;
}

TEST(InterfaceTest, OperationsSitAtTheirNumbers) {
  EXPECT_EQ(SlotOf(&IXKUUtils::GetConfigFileName), 1u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetConfigFilePath), 6u);
  EXPECT_EQ(SlotOf(&IXKUUtils::save), 12u);
  EXPECT_EQ(SlotOf(&IXKUUtils::load), 13u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetSIPPassword), 42u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetSipLoginName), 43u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetSipPassword), 44u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetContactSms), 73u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetContactIm), 74u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetCalendarPollingInterval), 114u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetAutoRecoveryPollingInterval), 133u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetAutoRecoveryEnable), 134u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetAutoRecoveryEnable), 139u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetDebugLogLevel), 140u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetWriteLog), 141u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetDebugLogLevel), 142u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetWriteLog), 144u);
  EXPECT_EQ(SlotOf(&IXKUUtils::ConvertNumber), 145u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetInstallPath), 148u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetLoginText4), 165u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetServerMode), 167u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetSupportPhone), 178u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetSupportEmail), 180u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetHomePage), 182u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetReportProblemEmail), 184u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetFeedbackEmail), 186u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetLanguageName), 197u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetLanguageCode), 199u);
  EXPECT_EQ(SlotOf(&IXKUUtils::GetLanguageId), 200u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetLanguageId), 201u);
  EXPECT_EQ(SlotOf(&IXKUUtils::SetSidebarsHotkey), 213u);
}

}  // namespace
