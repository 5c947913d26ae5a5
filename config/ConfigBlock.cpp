/*
 * Sets up the configuration block that processes share and provides the text helpers for its
 * fixed-width fields. AttachSharedConfig opens a named mutex, then maps the segment, handing over
 * FillDefaults as its initializer, and returns pointers to both. BlockLock holds that mutex for a
 * scope. Other processes may read or write the block at any time, so the text helpers bound their
 * reads by the field width and keep the last byte zero.
 */
#include "config/ConfigBlock.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "config/Trace.h"
#include "platform/base/per_machine_root.h"
#include "platform/shm/shm.h"

namespace xku {

static_assert(std::is_trivially_copyable_v<ConfigBlock>, "the block lives in shared memory");

// Clears the whole block first, so that fields not set below are zero or empty; the order matters,
// since the clearing would wipe earlier values.
void FillDefaults(ConfigBlock& b) {
  std::memset(&b, 0, sizeof b);
  CopyText(b.rootName, "zvXKUParleon");
  CopyText(b.configVersion, "1.0.1");
  CopyText(b.configFileName, "xku.xml");
  CopyText(b.countryCode, "1");
  CopyText(b.areaCode, "111");
  CopyText(b.exchangeCode, "111");
  CopyText(b.outsideLinePrefix, "8");
  CopyText(b.internationalPrefix, "011");
  CopyText(b.longDistancePrefix, "1");
  b.smtpReadEncrypted = 1;
  b.mapiReadEncrypted = 1;
  b.mapiEnabled = 1;
  b.smtpAuthentication = 1;
  CopyText(b.callControllerAddress, "localhost");
  CopyText(b.callControllerPort, "5067");
  CopyText(b.webXmlAddress, "http://config.kestrin-systems.example/parleon/xkuconfig.xml");
  CopyText(b.webXmlPort, "80");
  CopyText(b.mapiProfile, "Outlook");
  CopyText(b.sipServiceName, "zvLocalSipServer");
  CopyText(b.callControllerServiceName, "zvLocalCallController");
  b.smtpEnable = 1;
  b.sipReadEncrypted = 1;
  b.shortNumberLength = 4;
  b.nationalNumberLength = 10;
  b.longNumberLength = 12;
  b.autoPrefixLength = 2;
  b.usersId = 1;
  b.loginNumber2 = 1;
  b.loginNumber3 = 1;
  b.loginNumber4 = 1;
  CopyText(b.installPath, "C:\\Program Files\\Kestrin Systems\\Kestrin Parleon Office\\");
  b.serverMode = 1;
  b.serversFlag1 = 1;
  b.optionsAutostart = 1;
  b.displayIncomingCall = 1;
  b.displayOutgoingCall = 1;
  b.displayOutlookLookup = 1;
  b.displayDirectoryLookup = 1;
  b.displayMinimizeOnDisconnect = 1;
  b.displayOption1 = 1;
  b.displayOption2 = 1;
  b.updateAvailability = 1;
  b.calendarSync = 1;
  b.balloonTimeout = 10000;
  b.idleTime = 900;
  CopyText(b.idleStatus, "Idle");
  b.calendarPollingInterval = 6000;
  b.autoRecoveryEnable = 1;
  b.debugLogLevel = 2;
  b.autoRecoveryPollingInterval = 10000;
  CopyText(b.copyright, "Copyright (C) Kestrin Systems. All rights reserved.");
  CopyText(b.supportPhone, "+1 (111) 555-0100");
  CopyText(b.supportEmail, "support@kestrin-systems.example");
  CopyText(b.homePage, "http://www.kestrin-systems.example");
  CopyText(b.reportProblemEmail, "problems@kestrin-systems.example");
  CopyText(b.feedbackEmail, "feedback@kestrin-systems.example");
}

// Gives how many bytes of the text fit beside a terminator. With width 4, "abc" fits whole; "ab"
// plus a two-byte UTF-8 character has 4 bytes, so the cut starts at 3, meets the continuation byte
// there and steps back to 2, leaving "ab".
size_t FittingLength(std::string_view text, size_t width) {
  if (width == 0) return 0;
  if (text.size() < width) return text.size();
  size_t length = width - 1;
  // Step back over continuation bytes so that no character is split.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

std::string FieldText(const char* field, size_t width) {
  // The search stops before the last byte, so a field caught without a terminator is still read
  // within its bounds.
  return std::string(field, width > 0 ? ::strnlen(field, width - 1) : 0);
}

const char* Terminated(char* field, size_t width) {
  // Stored atomically because another process may access the same byte. The result points into the
  // field itself, so its text can still change afterwards.
  if (width > 0) std::atomic_ref<char>(field[width - 1]).store(0, std::memory_order_relaxed);
  return field;
}

// Returns false when the text was cut; a null text empties the field and counts as complete. Width
// must be at least 1, as the last byte is always written.
bool CopyText(char* field, size_t width, const char* text) {
  const std::string_view source = text ? std::string_view(text) : std::string_view();
  const size_t length = FittingLength(source, width);
  // The terminator goes first at its final place, so that a reader in another process never runs past it.
  field[width - 1] = '\0';
  // memmove allows the source to overlap the field.
  if (length > 0) std::memmove(field, source.data(), length);
  // Zeroes the remainder so that nothing of a longer old text stays behind: "abc" in width 8
  // clears bytes 3 to 6, and byte 7 is zero already.
  std::memset(field + length, 0, width - 1 - length);
  return length == source.size();
}

namespace {

constexpr char kSegmentName[] = "xku.config";
// The block holds plain passwords: only the suite's users (owner and group) may map it.
constexpr mode_t kBlockMode = 0660;

// Owns the mapping and the mutex; shared only points to them, so its pointers are valid no longer
// than this object lives.
struct Attachment {
  std::unique_ptr<platform::SharedSegment> segment;
  std::unique_ptr<platform::NamedMutex> mutex;
  SharedConfig shared{};
};

}  // namespace

const SharedConfig* AttachSharedConfig() {
  // The objects made under an earlier root keep the block they were attached to.
  static platform::PerMachineRoot<Attachment> attachments;
  Attachment* attachment = attachments.Get([]() -> std::unique_ptr<Attachment> {
    auto fresh = std::make_unique<Attachment>();
    std::string error;
    // The mutex comes first, and without it the segment is not attached; either failure leaves its
    // reason in error for the trace below.
    fresh->mutex = platform::NamedMutex::Open(kSegmentName, kBlockMode, &error);
    if (fresh->mutex) {
      fresh->segment = platform::SharedSegment::Attach(
          kSegmentName, sizeof(ConfigBlock), [](void* memory) { FillDefaults(*static_cast<ConfigBlock*>(memory)); },
          kBlockMode, &error);
    }
    if (!fresh->mutex || !fresh->segment) {
      Trace("<<XkuUtils>>cannot attach the configuration block: %s", error.c_str());
      return nullptr;
    }
    fresh->shared.block = static_cast<ConfigBlock*>(fresh->segment->data());
    fresh->shared.lock = fresh->mutex.get();
    return fresh;
  });
  // Null tells the caller that there is no block to use.
  return attachment ? &attachment->shared : nullptr;
}

BlockLock::BlockLock(const SharedConfig& shared) : lock_(shared.lock) {
  const platform::WaitResult result = lock_->Lock();
  // An abandoned mutex has been obtained too and must be released; its former owner may have left
  // an update half done. With another result the constructor still returns, but without the lock.
  held_ = result == platform::WaitResult::Obtained || result == platform::WaitResult::Abandoned;
  if (result == platform::WaitResult::Abandoned) Trace("<<XkuUtils>>configuration lock abandoned by a dead process");
}

BlockLock::~BlockLock() {
  // A mutex that was not obtained must not be released.
  if (held_) lock_->Unlock();
}

}  // namespace xku
