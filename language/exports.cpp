// The library's exported functions, the static members of its interfaces and the delegate base.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "language/CZvXKULanguage.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "language/SigSlot.h"
#include "language/XkuLog.h"
#include "platform/locale/locale.h"
#include "platform/shm/shm.h"

using xku::EnterExit;
using xku::Log;

namespace xku {
std::recursive_mutex& ConnectionLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;  // pool threads may fire during exit
  return *lock;
}
}  // namespace xku

namespace {
constexpr int kCreateDestroyWaitMs = 250;

// Serialises creation and destruction across the processes of the machine as far as a short wait allows;
// the work goes on when the wait fails.
class CreateDestroyLock {
 public:
  CreateDestroyLock() : mutex_(platform::NamedMutex::Open("XKU_LANG_CREATE_DESTROY_MUTEX")),
                        guard_(mutex_.get(), kCreateDestroyWaitMs) {}

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  platform::NamedMutexLock guard_;
};

const char* NameOrFallback(LANGID langId, char* fallback, size_t size) {
  std::snprintf(fallback, size, "%u - ???", static_cast<unsigned>(langId));
  return fallback;
}
}  // namespace

IXKULanguage::~IXKULanguage() = default;
ILanguageInfo::~ILanguageInfo() = default;
ILanguageList::~ILanguageList() = default;
zvLanguageEventArg::~zvLanguageEventArg() = default;

IXKULanguage* IXKULanguage::CreateXkuResourceManager(bool singleton, const char* logPrefix, int debugLevel,
                                                     const char* logDirectory) {
  CreateDestroyLock lock;
  EnterExit trace("IXKULanguage::CreateXkuResourceManager", " - singleton:%s", singleton ? "true" : "false");
  auto* manager = new (std::nothrow) CZvXKULanguage(singleton, debugLevel, logDirectory);
  if (manager) Log::SetLogEntryPrefix(logPrefix);
  return manager;
}

void IXKULanguage::DestroyXkuResourceManager(IXKULanguage*& manager) {
  CreateDestroyLock lock;
  try {
    if (!manager) {
      Log::Error("CZvXKULanguage::DestroyXkuResourceManager - langMan NULL - not deleted");
      return;
    }
    // A shared manager is deleted too: each host destroys only the manager it created.
    delete manager;
    manager = nullptr;
  } catch (...) {
    Log::Fatal("CZvXKULanguage::DestroyXkuResourceManager exception");
  }
}

zvLanguageSlot* IXKULanguage::GetDelegate(zvLanguageDelegate* delegate) { return delegate ? delegate->m_slot : nullptr; }

LANGID IXKULanguage::GetLangIdFromFile(const char* file) {
  // A file that is not there has no version information at all; one that is there but holds no readable
  // pack failed the read.
  if (!file || !std::filesystem::is_regular_file(file)) {
    Log::Error("LanguageList::GetLangIdFromFile - GetFileVersionInfoSize failed - not a valid language dll");
    return 0;
  }
  LANGID langId = xku::ResourcePack::LangIdOfFile(file);
  if (langId == 0) Log::Error("LanguageList::GetLangIdFromFile - GetFileVersionInfo failed - file name:%s", file);
  return langId;
}

LANGID IXKULanguage::GetUserUILanguage() { return platform::UserUILanguage(); }
LANGID IXKULanguage::GetSystemUILanguage() { return platform::SystemUILanguage(); }

char* IXKULanguage::GetLanguageEnglishName(LANGID langId, char* buffer, UINT size) {
  if (!buffer || size == 0) return nullptr;
  // The native name always fits the system's code page (UTF-8), so it is the name given.
  const platform::LanguageFacts* facts = platform::FindLanguage(langId);
  char fallback[32];
  std::snprintf(buffer, size, "%s", facts ? facts->nativeName : NameOrFallback(langId, fallback, sizeof fallback));
  return buffer;
}

char16_t* IXKULanguage::GetLanguageNativeName(LANGID langId, char16_t* buffer, UINT size) {
  if (!buffer || size == 0) return nullptr;
  const platform::LanguageFacts* facts = platform::FindLanguage(langId);
  char fallback[32];
  std::u16string name = xku::Utf8ToUtf16(facts ? facts->nativeName : NameOrFallback(langId, fallback, sizeof fallback));
  size_t length = std::min<size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), length * sizeof(char16_t));
  buffer[length] = 0;
  return buffer;
}

// ---- delegates --------------------------------------------------------------------------------------------
zvLanguageDelegate::zvLanguageDelegate() : m_slot(new zvLanguageSlot) {
  m_slot->Bind([this](IXKULanguage* manager, zvLanguageEventArg* arg) {
    OnLanguagePreferenceChanged(manager, arg);
    return 0;
  });
}

zvLanguageDelegate::~zvLanguageDelegate() {
  LanguageManagerEventUnsubscribe();
  delete m_slot;
}

void zvLanguageDelegate::LanguageManagerEventSubscribe(IXKULanguage* manager) {
  if (!manager) {
    Log::Error("zvLanguageDelegate::LanguageManagerEventSubscribe - langMan NULL");
    return;
  }
  try {
    m_langMan = manager;
    manager->AddDelegate(this);
  } catch (...) {
    Log::Fatal("zvLanguageDelegate::LanguageManagerEventSubscribe - AddDelegate exception");
  }
}

void zvLanguageDelegate::LanguageManagerEventUnsubscribe() {
  try {
    m_slot->DisconnectAll();
  } catch (...) {
    Log::Fatal("zvLanguageDelegate::LanguageManagerEventUnsubscribe - DisconnectAll exception");
  }
}

extern "C" {
IXKULanguage* CreateXkuResourceManager(bool singleton, const char* logPrefix, int debugLevel, const char* logDirectory) {
  return IXKULanguage::CreateXkuResourceManager(singleton, logPrefix, debugLevel, logDirectory);
}
void DestroyXkuResourceManager(IXKULanguage*& manager) { IXKULanguage::DestroyXkuResourceManager(manager); }
}
