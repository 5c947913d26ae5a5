// The parties of a call as the protocol client hands them over, for the provider's tests and fuzz target.
#pragma once

#include "phoneproto/ZvLanko.h"

namespace tsp_testing {

// Answers from six values fixed at construction and constants for the rest, so a test varies only
// the line, reference, call type and three numbers. The fuzz target packs the last four into one
// byte: 0x46 gives type 2, calling "5551000", called "1001" and original "5551000".
class CallParties final : public ILankoCallInfo {
 public:
  CallParties(int line, int ref, int type, const char* calling, const char* called, const char* original)
      : line_(line), ref_(ref), type_(type), calling_(calling), called_(called), original_(original) {}
  const char* GetCallingPartyName() override { return "Caller"; }
  const char* GetCallingParty() override { return calling_; }
  const char* GetCalledPartyName() override { return "Called"; }
  const char* GetCalledParty() override { return called_; }
  int GetLineInstance() override { return line_; }
  int GetCallReference() override { return ref_; }
  int GetCallType() override { return type_; }
  // Stays empty even when the original number is set; details that are not modelled read as "" or
  // 0, not null.
  const char* GetOriginalCalledPartyName() override { return ""; }
  const char* GetOriginalCalledParty() override { return original_; }
  const char* GetLastRedirectingPartyName() override { return ""; }
  const char* GetLastRedirectingParty() override { return ""; }
  int GetOriginalCdpnRedirectReason() override { return 0; }
  int GetLastRedirectingReason() override { return 0; }
  const char* GetCgpnVoiceMailbox() override { return ""; }
  const char* GetCdpnVoiceMailbox() override { return ""; }
  const char* GetOriginalCdpnVoiceMailbox() override { return ""; }
  const char* GetLastRedirectingVoiceMailbox() override { return ""; }
  int GetMessageId() override { return 0; }

 private:
  int line_, ref_, type_;
  // Only the pointers are kept, so the caller's strings must outlive this object; string literals
  // do.
  const char *calling_, *called_, *original_;
};

}  // namespace tsp_testing
