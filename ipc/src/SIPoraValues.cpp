/*
 * Compares, matches and copies the values that cross the boundary. The text helpers at the top
 * carry the null handling, and the event and user-agent comparisons build on them. Events have two
 * notions of sameness: IsEqual counts case, while the container pair Hash and CompareTo ignores
 * it. A payload owns one buffer that grows but never shrinks, and its size is tracked apart from
 * its capacity.
 */
#include "ipc/src/SIPoraValues.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

bool SameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

bool SameTextNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return ::strcasecmp(a, b) == 0;
}

bool SameUserAgent(const char* name, const char* host, int port, ISIPoraUserAgent* other) {
  if (!other) return false;
  return port == other->GetPort() && SameText(name, other->GetName()) && SameTextNoCase(host, other->GetHost());
}

// ---- payload ------------------------------------------------------------------------------------------------

SIPoraPayload::SIPoraPayload(int capacity) { Allocate(capacity < 0 ? 0 : capacity); }

// Reserves room and empties the payload in one go: the old bytes are lost even when the buffer is
// already large enough. The null test makes the constructor's call allocate even for capacity 0,
// where one NUL byte is held.
void SIPoraPayload::Allocate(int capacity) {
  if (!data_ || capacity_ < capacity) {
    data_ = std::make_unique<char[]>(static_cast<size_t>(capacity) + 1);
    capacity_ = capacity;
  }
  Clear();
}

void SIPoraPayload::Clear() {
  size_ = 0;
  std::memset(data_.get(), 0, static_cast<size_t>(capacity_) + 1);
}

void SIPoraPayload::SetData(const char* bytes, int length) {
  // A length that cannot be held (or no bytes) empties the payload instead of growing without bound.
  if (length <= 0 || !bytes || length >= INT_MAX / 2) {
    Clear();
    return;
  }
  // Doubling starts from the present capacity and leaves a spare byte: 16 bytes in a capacity of
  // 16 need 17, so it becomes 32. From 0 it goes 1, 2, 4, 8 for 5 bytes. The length bound above
  // keeps the doubling within int.
  int capacity = capacity_;
  while (capacity < length + 1) capacity = capacity <= 0 ? 1 : capacity * 2;
  if (capacity != capacity_) Allocate(capacity);
  std::memmove(data_.get(), bytes, static_cast<size_t>(length));
  size_ = length;
  data_[length] = 0;
}

// Changes the count alone and writes no byte, so a caller that has filled GetBuffer states here
// how much of it counts. With a capacity of 16, 20 becomes 16.
void SIPoraPayload::SetSize(int size) {
  // A negative size would make every copy of the payload fault; it counts as empty.
  size_ = size > capacity_ ? capacity_ : (size < 0 ? 0 : size);
}

bool SIPoraPayload::IsEqual(ISIPoraPayload* other) {
  if (other == this) return true;
  if (!other || other->GetSize() != size_) return false;
  return std::memcmp(other->GetData(), data_.get(), static_cast<size_t>(size_)) == 0;
}

void SIPoraPayload::CopyFrom(ISIPoraPayload* other) {
  // A self-copy must stop here, because both branches below wipe this buffer before the source is
  // read.
  if (!other || other == this) return;
  if (capacity_ < other->GetCapacity()) {
    Allocate(other->GetCapacity());
  } else {
    Clear();
  }
  int size = other->GetSize();
  if (size < 0) size = 0;
  // The size comes from an interface that may have another implementation, so it is held to the
  // room reserved here. The wiped buffer supplies the NUL after the copied bytes.
  if (size > capacity_) size = capacity_;
  std::memcpy(data_.get(), other->GetData(), static_cast<size_t>(size));
  size_ = size;
}

// ---- event --------------------------------------------------------------------------------------------------

std::vector<std::string_view> SIPoraEvent::Tokens(const char* name) {
  // The views point into the caller's text and are valid only as long as it is. "a..b." gives "a"
  // and "b".
  std::vector<std::string_view> tokens;
  std::string_view rest(name ? name : "");
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    std::string_view token = rest.substr(0, dot);
    if (!token.empty()) tokens.push_back(token);
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return tokens;
}

bool SIPoraEvent::PatternMatches(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  auto p = Tokens(pattern);
  auto n = Tokens(name);
  for (size_t i = 0;; ++i) {
    if (i == p.size()) return i == n.size();
    if (i == n.size()) return false;
    // A star takes the whole rest of the name, and whatever follows it in the pattern is not
    // looked at. The end of the name was tested first, so "call.*" matches "call.state.new" but
    // not "call".
    if (p[i] == "*") return true;
    if (p[i] != n[i]) return false;
  }
}

bool SIPoraEvent::IsEqual(ISIPoraEvent* other) { return other && SameText(name_.Get(), other->GetName()); }

bool SIPoraEvent::Matches(ISIPoraEvent* other) { return other && PatternMatches(name_.Get(), other->GetName()); }

// The roles are swapped against Matches: here the other event is the pattern and this one the
// name.
bool SIPoraEvent::MatchedBy(ISIPoraEvent* other) { return other && PatternMatches(other->GetName(), name_.Get()); }

size_t SIPoraEvent::Hash() const {
  // Folded because CompareTo ignores case: names it holds equal must land on the same hash.
  std::string folded = name_.Text();
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::hash<std::string>()(folded);
}

int SIPoraEvent::CompareTo(const platform::Containable& other) const {
  auto* event = dynamic_cast<const SIPoraEvent*>(&other);
  if (!event) return -1;
  // Only 0 carries meaning; the 1 says "different" and gives no order to sort by.
  return SameTextNoCase(name_.Get(), event->name_.Get()) ? 0 : 1;
}

// ---- user agent ---------------------------------------------------------------------------------------------

bool SIPoraUserAgent::IsEqual(ISIPoraUserAgent* other) {
  return SameUserAgent(name_.Get(), host_.Get(), port_, other);
}

void SIPoraUserAgent::CopyFrom(ISIPoraUserAgent* other) {
  if (!other || other == this) return;
  name_.Set(other->GetName());
  host_.Set(other->GetHost());
  port_ = other->GetPort();
  // The tag goes along with a copy but takes no part in IsEqual or CompareTo.
  tag_ = other->GetTag();
}

// Hash uses the name alone, so agents of one name on different ports share a hash and are told
// apart here.
int SIPoraUserAgent::CompareTo(const platform::Containable& other) const {
  auto* agent = dynamic_cast<const SIPoraUserAgent*>(&other);
  if (!agent) return -1;
  bool same = port_ == agent->port_ && SameText(name_.Get(), agent->name_.Get()) &&
              SameTextNoCase(host_.Get(), agent->host_.Get());
  return same ? 0 : 1;
}
