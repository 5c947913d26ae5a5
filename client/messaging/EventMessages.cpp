/*
 * Turns payload texts into message objects whose fields the data listener reads or posts on. The
 * two notices load the text into a CSIPParser and take their values from it, while the requests
 * look up one key at a time through ReadInto. A null text leaves an object as it was, except that
 * the options request goes back to tab 0.
 */
#include "client/messaging/EventMessages.h"

#include <cstring>
#include <vector>

namespace {

constexpr size_t kSmallBuffer = 4096, kLargeBuffer = 8192;

// The case-blind lookup into a buffer of the reader's size; stores the value only when the key is found.
void ReadInto(const char* text, const char* key, size_t bufferSize, std::string& field) {
  // GetValue is passed no length, so the buffer must not be smaller than kValueBufferSize; a
  // bufferSize below that is raised to it.
  std::vector<char> buffer(bufferSize > kValueBufferSize ? bufferSize : kValueBufferSize);
  if (CSIPParser::GetValue(text, key, buffer.data())) field = buffer.data();
}

}  // namespace

void SubscriptionStateMessage::loadData(const char* text) {
  if (!text) return;
  ReadGuarded(nullptr, [&] {
    CSIPParser parser;
    parser.Load(text);
    SubscriptionState = parser.GetValue("SubscriptionState");
    terminated = EqualsNoCase(SubscriptionState, "terminated");
    Event = parser.GetValue("Event");
    // A match means that Event has at least the 11 characters of the prefix, so substr stays in
    // range: "Call.Phone.200" gives the phoneName "200". For other events eventKind keeps its
    // empty default.
    if (Event.find(kCallEventPrefix) != std::string::npos) {
      eventKind = "CallEvent";
      agentName = kCallControllerName;
      phoneName = Event.substr(strlen(kCallEventPrefix));
    }
  });
}

void AvailabilityMessage::loadData(const char* text) {
  if (!text) return;
  ReadGuarded(nullptr, [&] {
    CSIPParser parser;
    parser.Load(text);
    TrackedName = parser.GetValue("TrackedName");
    connected = EqualsNoCase(parser.GetValue("Availability"), "connected");
    // Ready needs all three values: a connected server with StatusData "yes" but another
    // ServerStatus is connected and not ready.
    ready = connected && EqualsNoCase(parser.GetValue("StatusData"), "yes") &&
            EqualsNoCase(parser.GetValue("ServerStatus"), "ready");
  });
}

LineDialMessage::LineDialMessage(const char* text) {
  if (!text) return;
  ReadGuarded(nullptr, [&] {
    ReadInto(text, "ViewClass", kLargeBuffer, ViewClass);
    ReadInto(text, "Id", kLargeBuffer, Id);
    ReadInto(text, "Number", kLargeBuffer, Number);
  });
}

void ShowOptionsMessage::loadData(const char* text) {
  if (!text) {
    Tab = 0;
    return;
  }
  ReadGuarded(nullptr, [&] {
    std::string tab;
    ReadInto(text, "Tab", kSmallBuffer, tab);
    Tab = PayloadNumber(tab);
  });
}

// viewClass is dereferenced only when withViewClass is true, so a caller that passes true must
// pass a string with it; SMSMessage passes false and null.
void SessionRequestFields::ReadFields(const char* text, size_t bufferSize, bool withViewClass,
                                      std::string* viewClass) {
  if (!text) return;
  ReadGuarded(nullptr, [&] {
    if (withViewClass) ReadInto(text, "ViewClass", bufferSize, *viewClass);
    ReadInto(text, "Id", bufferSize, Id);
    ReadInto(text, "Agent-ID", bufferSize, AgentID);
    ReadInto(text, "RecipientName", bufferSize, RecipientName);
    ReadInto(text, "RecipientAddress", bufferSize, RecipientAddress);
    ReadInto(text, "SenderName", bufferSize, SenderName);
    ReadInto(text, "SenderAddress", bufferSize, SenderAddress);
    ReadInto(text, "SenderNumber", bufferSize, SenderNumber);
    ReadInto(text, "SenderPassword", bufferSize, SenderPassword);
    ReadInto(text, "Credentials", bufferSize, Credentials);
    ReadInto(text, "MessageText", bufferSize, MessageText);
  });
}

void SMSMessage::loadData(const char* text) { ReadFields(text, kSmallBuffer, false, nullptr); }
void CIMMessage::loadData(const char* text) { ReadFields(text, kLargeBuffer, true, &ViewClass); }
void CIMMessageStatus::loadData(const char* text) { ReadFields(text, kSmallBuffer, true, &ViewClass); }
