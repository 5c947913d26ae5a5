/*
 * Turns the text record stored under the local SIP server's registry key into typed fields, and
 * status codes into display texts. loadRegistry reads the value and hands it to setPayload, which
 * cuts it into lines and each line at "=". Numbers are converted on the spot; the adapter, tracker
 * and user agent texts go on to their own parsers, which split at ";" and then pick each item
 * apart. Parsing merges into the present state, so a key absent from the payload leaves its field
 * as it was.
 */
#include "client/support/LSSLastStatus.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "client/support/Registry.h"
#include "client/support/Utils.h"

namespace {

constexpr const char* kLssKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr const char* kStatusValue = "LastServerStatus";

// The first and second tokens of item split at separator (a missing token leaves its output untouched).
void SplitPair(const char* item, const char* separator, std::string& first, std::string& second) {
  if (!item) return;
  // Two tokens at most are taken: "bob@5060" split at "@" gives "bob" and "5060", while "a:b:c"
  // split at ":" gives "a" and "b" and drops the rest.
  utils::StringTokenizer tokens(item, separator);
  if (const char* token = tokens.nextToken()) first = token;
  if (const char* token = tokens.nextToken()) second = token;
}

// Rebuilds the whole map from a ";" list. The member pointer names the getter that supplies the
// map key, so one function serves both entry types. Null text keeps the old entries, whereas empty
// text clears them.
template <typename Entry>
void FillMap(std::map<std::string, std::unique_ptr<Entry>>& entries, const char* text,
             const std::string& (Entry::*key)() const) {
  if (!text) return;
  entries.clear();
  utils::StringTokenizer items(text, ";");
  while (const char* item = items.nextToken()) {
    auto entry = std::make_unique<Entry>(item);
    // The name is copied out first because the entry's ownership passes to the map in the next
    // statement. A repeated name replaces the earlier entry: "bob@1;bob@2" leaves bob with port 2.
    std::string name = ((*entry).*key)();
    entries[name] = std::move(entry);
  }
}

// The names replace whatever the caller's vector held and come in the map's sorted order, not in
// the order of the parsed text.
template <typename Entry>
void Names(const std::map<std::string, std::unique_ptr<Entry>>& entries, std::vector<std::string>& names) {
  names.clear();
  for (const auto& entry : entries) names.push_back(entry.first);
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A value has a meaning only together with its type: 200 is "Clean stop request" as a STOP_REASON
// but "Ready" as a READINESS.
struct ErrorEntry {
  ErrorType type;
  int value;
  const char* text;
  const char16_t* wide;
};

// SERVER_STATE has no row for 0, so the state of a record that was never filled gives an empty
// text, while 0 has a text for the other two types.
constexpr ErrorEntry kErrors[] = {
    {STOP_REASON, 0, "Information not available", u"Information not available"},
    {STOP_REASON, 200, "Clean stop request", u"Clean stop request"},
    {STOP_REASON, 600, "Server failed to start", u"Server failed to start"},
    {SERVER_STATE, 1, "Initializing", u"Initializing"},
    {SERVER_STATE, 2, "Starting", u"Starting"},
    {SERVER_STATE, 3, "Restarting", u"Restarting"},
    {SERVER_STATE, 256, "Running", u"Running"},
    {SERVER_STATE, 512, "Stopping", u"Stopping"},
    {SERVER_STATE, 513, "Destroying", u"Destroying"},
    {SERVER_STATE, 1024, "Stopped", u"Stopped"},
    // The two tables spell this one differently; callers show whichever form they use.
    {READINESS, 0, "initializing", u"Initializing"},
    {READINESS, 200, "Ready", u"Ready"},
    {READINESS, 501, "Network problem", u"Network problem"},
    {READINESS, 502, "Local tracker problem", u"Local tracker problem"},
};

const ErrorEntry* FindError(ErrorType type, int value) {
  for (const auto& entry : kErrors)
    if (entry.type == type && entry.value == value) return &entry;
  return nullptr;
}

}  // namespace

XKUServer::XKUServer(const char* name, const char* status) {
  if (name) name_ = name;
  if (status) status_ = status;
}
void XKUServer::setValue(const char* item) { SplitPair(item, ":", name_, status_); }

XKUUserAgent::XKUUserAgent(const char* username, const char* port) {
  if (username) username_ = username;
  if (port) port_ = port;
}
void XKUUserAgent::setValue(const char* item) { SplitPair(item, "@", username_, port_); }

void XKUUserAgentList::setValue(const char* text) { FillMap(agents_, text, &XKUUserAgent::getUsername); }
void XKUUserAgentList::getUserAgentUsernames(std::vector<std::string>& names) const { Names(agents_, names); }
// Gives 0 for a null or unknown name, and also when the stored port text does not begin with a
// number.
int XKUUserAgentList::getUserAgentPort(const char* username) const {
  if (!username) return 0;
  auto found = agents_.find(username);
  return found == agents_.end() ? 0 : std::atoi(found->second->getPort().c_str());
}

void LSSSystemTracker::setValue(const char* text) { FillMap(servers_, text, &XKUServer::getName); }
void LSSSystemTracker::getServerNames(std::vector<std::string>& names) const { Names(servers_, names); }
int LSSSystemTracker::getServerSubscriptionStatus(const char* name) const {
  if (!name) return NOT_SUBSCRIBED;
  auto found = servers_.find(name);
  if (found == servers_.end()) return NOT_SUBSCRIBED;
  // Case is ignored here. Any other status text counts as NOT_SUBSCRIBED, just like a null or
  // unknown name.
  return strcasecmp(found->second->getSubscriptionStatus().c_str(), "SUBSCRIBED") == 0 ? SUBSCRIBED
                                                                                      : NOT_SUBSCRIBED;
}

void LSSAdapter::setValue(const char* text) {
  if (!text) return;
  utils::StringTokenizer items(text, ";");
  while (const char* item = items.nextToken()) {
    size_t length = std::strlen(item);
    if (StartsWith(item, "IP")) {
      ip_ = length > 3 ? item + 3 : "";
    } else if (StartsWith(item, "MAC")) {
      mac_ = length > 4 ? item + 4 : "";
    }
  }
}

LSSLastStatus::LSSLastStatus() { loadRegistry(); }
LSSLastStatus::LSSLastStatus(const char* payload) { setPayload(payload); }

void LSSLastStatus::loadRegistry() {
  std::string record;
  // The result can be ignored because GetValue empties the record on failure, and an empty payload
  // changes no field.
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, kStatusValue, record);
  setPayload(record.c_str());
}

void LSSLastStatus::setPayload(const char* text) {
  if (!text) return;
  utils::StringTokenizer lines(text, "\n");
  while (const char* line = lines.nextToken()) {
    // This tokenizer runs while the one over the lines is still in use, so each must keep its own
    // position.
    utils::StringTokenizer parts(line, "=");
    const char* key = parts.nextToken();
    if (!key) continue;
    const char* valueToken = parts.nextToken();
    // A key without a value acts as an empty text: a number becomes 0 and the tracker or agent map
    // is cleared, but the adapter keeps its addresses.
    std::string value = valueToken ? valueToken : "";
    if (strcasecmp(key, "PID") == 0) {
      pid_ = std::atoi(value.c_str());
    } else if (strcasecmp(key, "StopReason") == 0) {
      stopReason_ = std::atoi(value.c_str());
    } else if (strcasecmp(key, "ServerState") == 0) {
      serverState_ = std::atoi(value.c_str());
    } else if (strcasecmp(key, "Readiness") == 0) {
      readiness_ = std::atoi(value.c_str());
    } else if (strcasecmp(key, "Adapter") == 0) {
      adapter_.setValue(value.c_str());
    } else if (strcasecmp(key, "SystemTracker") == 0) {
      tracker_.setValue(value.c_str());
    } else if (strcasecmp(key, "UserAgents") == 0) {
      agents_.setValue(value.c_str());
    }
  }
}

std::string LSSLastStatus::getErrorString(ErrorType type, int value) {
  const ErrorEntry* entry = FindError(type, value);
  return entry ? entry->text : "";
}

std::u16string LSSLastStatus::getErrorWideString(ErrorType type, int value) {
  const ErrorEntry* entry = FindError(type, value);
  return entry ? entry->wide : u"";
}
