// The cross-process language-change notification: every manager's message loop is registered in a table
// that all processes share; a change is written as a text into a shared block and each registered loop is
// posted a message that makes it read the text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "language/IXKULanguage.h"
#include "platform/base/sync.h"
#include "platform/loop/process_port.h"
#include "platform/shm/shm.h"

namespace xku {

constexpr uint32_t kLanguageChangedId = 1224;           // the logical id every manager registers
constexpr uint32_t kPostedOffset = 10;                  // posted as WM_XKU_LANGUAGE_CHANGED, 1234
constexpr uint32_t kQuitMessageLoop = 0x401;            // WM_USER_QUIT_MESSAGE_LOOP
constexpr size_t kSharedTextSize = 5120;
constexpr int kMaxInstances = 255;

// The table of registered loops; entry 0 is never used.
struct LoopTable {
  platform::LoopAddress ids[256];
  int32_t count;
};

struct LoopEvent {
  uint32_t message = 0;  // the logical id
  uint64_t sender = 0;   // the sending loop's thread id
  std::string text;
};

class CMessageLoop {
 public:
  using Handler = std::function<void(const LoopEvent&)>;
  // Starts the loop thread; handler runs on it for each registered message.
  explicit CMessageLoop(Handler handler);
  ~CMessageLoop();
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  void RegisterMessage(uint32_t id);
  bool StartLoop() { return RegisterInstance(); }
  void StopLoop();
  bool RegisterInstance();
  void UnregisterInstance();
  // Posts to every registered loop (but this one unless includeMe); false when any post failed. Entries
  // whose loop is gone are removed.
  bool NotifyAllInstances(uint32_t id, const std::string& text, bool includeMe);

  const platform::LoopAddress& address() const { return address_; }
  bool registered() const { return registered_; }
  // The addresses in the shared table, in registration order (for inspection).
  std::vector<platform::LoopAddress> Instances();

 private:
  platform::PostResult NotifyInstance(const platform::LoopAddress& target, uint32_t id, const std::string& text,
                                      bool writeText);
  void MessageLoopThreadFunc();
  void SetMessageLoopCompleteEvent();
  std::string ReadSharedText();
  LoopTable* Table() const;
  // Removes dead entries; called with the table mutex held.
  void PruneLocked(const std::set<size_t>& gone);

  Handler handler_;
  std::unique_ptr<platform::NamedMutex> tableMutex_;
  std::unique_ptr<platform::SharedSegment> table_;
  std::unique_ptr<platform::NamedMutex> textMutex_;
  std::unique_ptr<platform::SharedSegment> text_;
  std::mutex messagesLock_;
  std::set<uint32_t> messages_;
  platform::Event ready_{true, false};
  platform::Event complete_;
  std::atomic<bool> stopping_{false};
  platform::Thread thread_;
  platform::LoopAddress address_;
  std::atomic<bool> registered_{false};
};

// Splits a text into "key=value" entries; empty entries and tokens are dropped, a missing value is empty.
namespace MessageParser {
void Split(const char* text, const char* entrySeparators, const char* pairSeparators,
           std::map<std::string, std::string>& out);
}

class zvLanguageEventArgImp : public zvLanguageEventArg {
 public:
  zvLanguageEventArgImp(LANGID oldId, LANGID currentId) : old_(oldId), current_(currentId) {}
  ~zvLanguageEventArgImp() override = default;
  LANGID GetOldLanguageId() override { return old_; }
  LANGID GetCurrentLanguageId() override { return current_; }

 private:
  LANGID old_, current_;
};

// The change as a text: CurrentLanguage, Object and OldLanguage lines, in key order, each ended by CR LF.
class zvLanguageEventArgImpMarshaller {
 public:
  zvLanguageEventArgImpMarshaller(LANGID oldId, LANGID currentId) : arg_(oldId, currentId) {}
  // Reads a text; a missing or bad number is 0.
  static std::unique_ptr<zvLanguageEventArgImpMarshaller> FromText(const std::string& text);
  void SetField(const std::string& key, const std::string& value) { fields_[key] = value; }
  void FillFields();
  std::string Render() const;
  zvLanguageEventArgImp& arg() { return arg_; }

 private:
  std::map<std::string, std::string> fields_;
  zvLanguageEventArgImp arg_;
};

}  // namespace xku
