// Every reader of received payload text over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/messaging/Messaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The empty input has no first byte to choose a key with, and size - 1 below would wrap round to
  // a huge length.
  if (size == 0) return 0;
  // The first byte picks a lookup key from the input's own lines, the rest is the text.
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // This points into text, so text must stay unchanged while raw is in use; a zero byte in the
  // input ends what raw's readers see.
  const char* raw = text.c_str();

  CSIPParser parser;
  parser.Load(raw);
  // With three pairs a first byte of 7 picks pair 7 % 3 = 1; the fixed key for no pairs avoids a
  // remainder by zero.
  std::string key = parser.pairs().empty() ? "Id" : parser.pairs()[data[0] % parser.pairs().size()].key;
  parser.GetValue(key.c_str());
  std::vector<char> out(kValueBufferSize);
  CSIPParser::GetValue(raw, key.c_str(), out.data());

  std::string copy = text;
  Message::split(copy.data(), '\r');
  Message::getMessageType(raw);
  Message::getMessageTypeString(raw);
  Message::getMessageID(raw);
  XKUMessage record(1, "zvCallController", raw);
  record.toString();

  DirQueryResultMessage().loadData(raw);
  ComboQueryResultMessage().loadData(raw);
  SpeedDialQueryResultMessage().loadData(raw);
  LoginQueryResultMessage().loadData(raw);
  GroupListResultMessage().loadData(raw);
  RuleQueryResultMessage rules;
  rules.loadData(raw);
  // Count comes from the input and may exceed the rows kept, hence the second bound.
  for (int i = 0; i < rules.Count && i < RuleQueryResultMessage::kMaxRows; ++i) rules.get(i);
  LineQueryResultV2().loadData(raw);
  CallInfoMessage().loadData(raw);
  ButtonInfoMessage button(raw);
  SubscriptionStateMessage().loadData(raw);
  AvailabilityMessage().loadData(raw);
  LineDialMessage dial(raw);
  ShowOptionsMessage().loadData(raw);
  SMSMessage().loadData(raw);
  CIMMessage().loadData(raw);
  CIMMessageStatus().loadData(raw);
  UnescapeMessageText(text);
  return 0;
}
