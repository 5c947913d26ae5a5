/*
 * Gathers an outgoing payload as key=value lines, each ended by CR LF, and hands the text to the
 * hub as a message or a notice. AppendLine alone grows the text; the constructor and the Add
 * overloads check a value before they call it. The first refusal clears ok_ for good: later Adds
 * do nothing and no payload is created, so a partly built text never leaves.
 */
#include "client/messaging/PayloadBuilder.h"

#include <memory>

#include "client/support/ZvLoggerUtil.h"

namespace {

// Passes over the text once and never rereads what it has put in, so a doubled quote is not
// doubled again. from must not be empty: it would match at the same place forever.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// The length 3 is given because the set itself holds a NUL; without it the view would end there
// and a NUL in the value would go unnoticed.
bool BreaksLine(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

struct PayloadRelease {
  void operator()(ISIPoraPayload* p) const { p->Release(); }
};
struct AgentRelease {
  void operator()(ISIPoraUserAgent* a) const { a->Release(); }
};
struct EventRelease {
  void operator()(ISIPoraEvent* e) const { e->Release(); }
};

}  // namespace

QueryText& QueryText::Statement(std::string_view part) {
  text_.append(part);
  return *this;
}

// O'Neil becomes 'O''Neil'. Line breaks are not looked for here; Add tests the finished query text
// as a whole.
QueryText& QueryText::Literal(std::string_view value) {
  text_ += '\'';
  text_ += ReplaceAll(value, "'", "''");
  text_ += '\'';
  return *this;
}

QueryText& QueryText::Number(long long value) {
  text_ += std::to_string(value);
  return *this;
}

std::string EscapeMessageText(std::string_view text) {
  std::string out = ReplaceAll(text, "\r\n", "\\r\\n");
  out = ReplaceAll(out, "\t", "\\t");
  out = ReplaceAll(out, "\n", "\\n");
  return ReplaceAll(out, "\r", "\\r");
}

std::string UnescapeMessageText(std::string_view text) {
  std::string out = ReplaceAll(text, "\\r\\n", "\r\n");
  out = ReplaceAll(out, "\\t", "\t");
  out = ReplaceAll(out, "\\n", "\n");
  return ReplaceAll(out, "\\r", "\r");
}

PayloadBuilder::PayloadBuilder(std::string_view viewClass, size_t bufferSize) : bufferSize_(bufferSize) {
  if (BreaksLine(viewClass)) {
    Refuse("ViewClass", "holds a line break or NUL");
    return;
  }
  AppendLine("ViewClass", viewClass);
}

PayloadBuilder& PayloadBuilder::Add(std::string_view key, std::string_view value) {
  if (!ok_) return *this;
  if (key == "Query") {
    Refuse(key, "is not a query text");
  } else if (key == "MessageText") {
    // Escaping takes care of CR and LF but leaves a NUL as it is, and a NUL would end the text
    // early for a reader of C strings.
    if (value.find('\0') != std::string_view::npos) {
      Refuse(key, "holds a NUL");
    } else {
      AppendLine(key, EscapeMessageText(value));
    }
  } else if (BreaksLine(value)) {
    Refuse(key, "holds a line break or NUL");
  } else {
    AppendLine(key, value);
  }
  return *this;
}

PayloadBuilder& PayloadBuilder::Add(std::string_view key, int value) {
  if (ok_) AppendLine(key, std::to_string(value));
  return *this;
}

PayloadBuilder& PayloadBuilder::Add(std::string_view key, const QueryText& query) {
  if (!ok_) return *this;
  if (BreaksLine(query.text())) {
    Refuse(key, "holds a line break or NUL");
  } else {
    AppendLine(key, query.text());
  }
  return *this;
}

void PayloadBuilder::AppendLine(std::string_view key, std::string_view value) {
  // The 1 is the equals sign and the 2 the CR LF: ViewClass=IMBye takes 9 + 1 + 5 + 2 = 17
  // characters, and so needs a buffer of 18. A line that does not fit leaves text_ unchanged.
  size_t grown = text_.size() + key.size() + 1 + value.size() + 2;
  if (grown + 1 > bufferSize_) {  // the NUL travels too
    Refuse(key, "does not fit in the payload buffer");
    return;
  }
  text_.append(key).append("=").append(value).append("\r\n");
}

// Logs the key and the reason but not the value, so message contents stay out of the log.
void PayloadBuilder::Refuse(std::string_view key, const char* why) {
  ok_ = false;
  refusedKey_ = std::string(key);
  ZvLoggerUtil::Error("[PayloadBuilder]: the value of key %s %s; nothing is sent", refusedKey_.c_str(), why);
}

ISIPoraPayload* PayloadBuilder::CreatePayload() const {
  if (!ok_) return nullptr;
  ISIPoraPayload* payload = CreateSIPoraPayload(kPayloadCapacity);
  if (payload) payload->SetData(text_.c_str(), static_cast<int>(text_.size()) + 1);
  return payload;
}

EnumSIPoraStatus PayloadBuilder::SendTo(ISIPora* client, const char* target, int* cseq) const {
  if (!ok_ || !client || !target) return SIPORA_INVALID_ARGUMENT;
  // The holders call Release on every way out, also when only one of the two objects could be
  // created.
  std::unique_ptr<ISIPoraUserAgent, AgentRelease> agent(CreateSIPoraUserAgent());
  std::unique_ptr<ISIPoraPayload, PayloadRelease> payload(CreatePayload());
  if (!agent || !payload) return SIPORA_INTERNAL_SERVER_ERROR;
  agent->SetName(target);
  return client->SendSIPoraMessage(agent.get(), payload.get(), cseq, nullptr);
}

EnumSIPoraStatus PayloadBuilder::Publish(ISIPora* client, const char* event, int* cseq) const {
  if (!ok_ || !client || !event) return SIPORA_INVALID_ARGUMENT;
  std::unique_ptr<ISIPoraEvent, EventRelease> notice(CreateSIPoraEvent(event));
  std::unique_ptr<ISIPoraPayload, PayloadRelease> payload(CreatePayload());
  if (!notice || !payload) return SIPORA_INTERNAL_SERVER_ERROR;
  return client->SendSIPoraNotify(nullptr, notice.get(), payload.get(), cseq, nullptr);
}
