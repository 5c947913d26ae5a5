// The payload text as the browser toolbar and the mail add-in read it: lines of key "=" value ended by CR LF
// (LF alone reads the same), the first line "ViewClass=" and the kind. Lookups in raw text, the split into a
// dictionary, the small conversions and the contact and button readers the parsers share, the kind tables and
// the routing of replies by their Id.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "addincommon/AddinLog.h"
#include "addincommon/Records.h"

// An ordered map with a lookup that throws and one that gives an empty value instead.
template <typename Key, typename Value>
class Dictionary : public std::map<Key, Value> {
 public:
  virtual ~Dictionary() = default;
  Value& Item(const Key& key) {
    const auto it = this->find(key);
    if (it == this->end()) throw std::out_of_range("Key not found in Item() call");
    return it->second;
  }
  // An absent key leaves one DEBUG line; it is found without an exception, as parsers ask for many.
  Value GetSafeValue(const Key& key) {
    const auto it = this->find(key);
    if (it != this->end()) return it->second;
    if constexpr (std::is_same_v<Key, std::string>) LogDebug("GetSafeValue exception key=%s", key.c_str());
    return Value{};
  }
};

using PayloadDictionary = Dictionary<std::string, std::string>;

// The conversions of the parsers.
class Utils {
 public:
  // atoi's rule: leading blanks and a sign, then digits up to the first other character; 0 without digits.
  static int StringToInt(const std::string& text);
  // True when the number is above 0.
  static bool StringToBool(const std::string& text);
  // The value in the radix (2 to 36); empty text for another radix.
  static std::string IntToString(int value, int radix = 10);
  // "Inbound" 1, "Outbound" 2 (any case); any other text the fallback.
  static int ParseCallDirection(const std::string& text, int fallback);
};

// One row of a kind table: a ViewClass text and its kind number.
struct MessageKind {
  const char* viewClass;
  int type;
};
using MessageKindTable = std::vector<MessageKind>;
// The toolbar's 23 kinds; the subscription-state notice (30) has no ViewClass and is given by its event name.
const MessageKindTable& ToolbarMessageKinds();
constexpr int kToolbarSubscriptionState = 30;
// The mail add-in's 24 rows, "Subscription.State" (31) among them.
const MessageKindTable& AddinMessageKinds();

// A field of a record that a payload key fills: a text, a number or a flag.
template <typename Record>
using PayloadFieldOf = std::variant<std::string Record::*, int Record::*, bool Record::*>;
// A payload key and the field its value fills.
template <typename Record>
struct PayloadField {
  const char* key;
  PayloadFieldOf<Record> field;
};

class Message : public Utils {
 public:
  virtual ~Message() = default;
  // The value of "Id" in the payload text.
  static std::string getMessageID(const char* text);
  // The kind number of the payload's ViewClass in the table (compared ignoring case), 0 when it has none.
  static int getMessageType(const char* text, const MessageKindTable& kinds);

  std::string m_strViewClass;
  std::string m_strId;
  PayloadDictionary m_dictionary;

  // What every parse does first: split the text into the dictionary and keep its ViewClass.
  void Begin(const char* text);
  // Lookups in the dictionary: an absent key reads as empty text, 0 and false.
  std::string Text(const std::string& key) { return m_dictionary.GetSafeValue(key); }
  int Int(const std::string& key) { return StringToInt(Text(key)); }
  bool Flag(const std::string& key) { return StringToBool(Text(key)); }

  // The field from the key's value, read as the field's type reads.
  template <typename Record>
  void ReadField(Record& record, const PayloadFieldOf<Record>& field, const std::string& key) {
    std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(record.*member)>;
          if constexpr (std::is_same_v<Field, std::string>)
            record.*member = Text(key);
          else if constexpr (std::is_same_v<Field, int>)
            record.*member = Int(key);
          else
            record.*member = Flag(key);
        },
        field);
  }
  // Every field of the table from its key followed by the suffix.
  template <typename Record, size_t N>
  void ReadFields(Record& record, const PayloadField<Record> (&fields)[N], const std::string& suffix = "") {
    for (const PayloadField<Record>& f : fields) ReadField(record, f.field, f.key + suffix);
  }

  // The keys of a contact, DisplayName to Location (not Message), each followed by the suffix.
  void ReadContact(ContactInfo& contact, const std::string& suffix);
  // The keys of a button, ButtonDisplayName to ButtonCallForwardBusy (not its id and phone), each followed by
  // the suffix.
  void ReadButton(PhoneButtonRecord& button, const std::string& suffix);
};

// The value of the named key (ignoring case) in raw payload text: the first line that carries the key with a
// value wins; the value runs from the first "=" to the line end. Empty text when no line carries it.
std::string GetPayloadValue(const char* text, const char* name, const char* lineSeparators = "\r\n",
                            const char* keySeparators = "=");
// Fills the message's dictionary: every line with a key, split at its first "="; the first line with a key
// wins (keys compared case-sensitively). A null text changes nothing.
void SplitPayload(Message& message, const char* text, const char* lineSeparators = "\r\n",
                  const char* keySeparators = "=");

// Runs a parse step; a failure is logged at FATAL with the class's text, and what was stored stays.
template <typename Step>
void ParseGuarded(const char* failureText, Step step) {
  try {
    step();
  } catch (...) {
    LogFatal("%s", failureText);
  }
}

// UTF-8 to UTF-16, at most 255 units; a longer text is cut at a character boundary.
std::u16string ToWide(const std::string& text);

// The Id of a request: the base id followed by the instance's suffix.
std::string GetExtendedID(const std::string& baseId, const std::string& suffix);
// The position in baseIds of the request a reply answers: its Id equals a base id followed by the suffix,
// ignoring case. -1 for an empty Id or one of no request of this instance.
int RouteReply(const char* text, const std::vector<std::string>& baseIds, const std::string& suffix);
