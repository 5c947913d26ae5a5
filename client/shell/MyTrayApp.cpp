#include "client/shell/MyTrayApp.h"

#include <unistd.h>

#include <filesystem>

#include "client/shell/MyTrayDlg.h"
#include "client/shell/NetworkAdapters.h"
#include "client/shell/ServicesInfo.h"
#include "client/support/Paths.h"
#include "client/support/Registry.h"
#include "client/support/ServiceHelper.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"
#include "platform/shm/shm.h"
#include "platform/ui/message_window.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kSuiteUsersOnly = 0660;
constexpr char kProductKey[] = "SOFTWARE\\Kestrin Systems\\Parleon Office";
constexpr char kLssKey[] = "Software\\Kestrin Systems\\zvLocalSipServer";
constexpr char kRegistrationTool[] = "zvregsvr";
constexpr int kRegistrationWaitMs = 20000;
constexpr int kEndLoggingPauseMs = 500;

// The installed suite's build ("Build"), which the About boxes of the tray and of both add-ins show: written at
// every start, as an installation writes it, so that it is the build of the programs that run.
void WriteProductBuild() {
  platform::RegKey key;
  if (platform::RegKey::Create(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_ALL_ACCESS, key) !=
          platform::ERROR_SUCCESS ||
      key.WriteString("Build", ZV_PRODUCT_BUILD) != platform::ERROR_SUCCESS) {
    ZvLoggerUtil::Error("[CMyTrayApp::InitInstance]: the product build cannot be written");
  }
}

// "x.dll" names the plug-in module "x.so" here.
std::string ModuleFileName(const std::string& dllName) {
  std::string name = dllName;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.replace(name.size() - 4, 4, ".so");
  return name;
}

}  // namespace

InstHandlerClass::InstHandlerClass(const char* mutexName)
    : m_mutex(platform::NamedMutex::Open(mutexName ? mutexName : "", kSuiteUsersOnly)) {
  if (!m_mutex) return;
  platform::WaitResult taken = m_mutex->Lock(0);
  m_firstInstance = taken == platform::WaitResult::Obtained || taken == platform::WaitResult::Abandoned;
}

InstHandlerClass::~InstHandlerClass() {
  if (m_mutex && m_firstInstance) m_mutex->Unlock();
}

bool RegisterToolbar(const char* dllName) {
  if (!dllName) return false;
  std::string folder;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kProductKey, "InstallDir", folder);
  fs::path module = support::JoinPath(folder, ModuleFileName(dllName));
  fs::path tool = platform::AppDir() / kRegistrationTool;
  ZvLoggerUtil::Trace("[RegisterOutlookToolbar]: Command: %s", tool.c_str());
  // The mail client loads the add-in only once it is registered: the tool's end is waited for, and a failure said.
  const std::string failure = ::access(tool.c_str(), X_OK) != 0
                                  ? "there is no registration tool " + tool.string()
                                  : platform::RunProgram({tool.string(), module.string()}, kRegistrationWaitMs).Failure();
  if (!failure.empty()) {
    ZvLoggerUtil::Error("[RegisterOutlookToolbar]: %s not registered: %s", module.c_str(), failure.c_str());
    return false;
  }
  ZvLoggerUtil::Trace("[RegisterOutlookToolbar]: Registered %s%s", folder.c_str(), dllName);
  return true;
}

CMyTrayApp::~CMyTrayApp() = default;

int CMyTrayApp::FirstInstance() {
  if (!m_instance) m_instance = std::make_unique<InstHandlerClass>(kInstanceMutexName);
  return m_instance->IsFirstInstance() ? 1 : 0;
}

void CMyTrayApp::StartLogging() {
  ZvLoggerUtil::InitLogger();
  ZvLoggerUtil::Info("############################ zvPopup (%s) Start Here ############################", kProgramVersion);
}

void CMyTrayApp::EndLogging() {
  ZvLoggerUtil::Info("############################ zvPopup (%s) End Here #############################\n",
                     kProgramVersion);
  platform::SleepMs(kEndLoggingPauseMs);
  ZvLoggerUtil::CleanupLogger();
}

void CMyTrayApp::InitLangMan() {
  ZvLoggerUtil::Trace("[+][CMyTrayApp::InitLangMan]");
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  config->SetInstallPathFromCommandLine();
  config->save(config->GetConfigFilePath());
  m_pLanguage = CreateXkuResourceManager(true, "<POPUP>", 0, "");
  if (m_pLanguage) {
    m_pLanguage->SetDllFullPath(support::LanguagePacksMask().c_str());
    m_pLanguageList = m_pLanguage->GetAvailableLanguages();
    m_pLanguage->LoadLanguage(static_cast<LANGID>(config->GetLanguageId()));
  }
  ZvLoggerUtil::Trace("[CMyTrayApp::InitLangMan]: Language resource loaded");
  DestroyUtilsObject(config);
  ZvLoggerUtil::Trace("[-][CMyTrayApp::InitLangMan]");
}

void CMyTrayApp::DestroyLangMan() {
  if (m_pLanguage) DestroyXkuResourceManager(m_pLanguage);
  m_pLanguage = nullptr;
}

void CMyTrayApp::SetDefaultNetworkCard() {
  std::vector<CNetworkAdapter> adapters;
  if (EnumNetworkAdapters(adapters) != 0 || adapters.size() != 1) return;
  // The preferred list is "-"-separated wherever it is read.
  std::string address = adapters[0].GetAdapterAddress("-");
  CRegistry::SetValue(HKEY_LOCAL_MACHINE, kLssKey, "PreferredMacAddresses", address.c_str(), 0);
}

void CMyTrayApp::EndSession() {
  m_sessionEnded = true;
  if (m_trayDlg) {
    m_trayDlg->m_exiting = true;
    m_trayDlg->EndDialog(platform::ui::kIdCancel);
  }
  // A box, dialog or menu open over the tray window runs a loop of its own, which would hold the end back.
  platform::ui::EndModalRuns();
}

int CMyTrayApp::InitInstance() {
  if (!FirstInstance()) {
    platform::ui::MessageBox(HWND{}, u"Kestrin Parleon is already running.", u"Parleon Office",
                             platform::ui::kMbOk);
    return 0;
  }
  StartLogging();
  WriteProductBuild();
  RegisterToolbar("zvXKUToolbarOutlook.dll");
  m_pLanguage = nullptr;
  InitLangMan();
  SetDefaultNetworkCard();

  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  std::string sipAddress = config->GetSipAddress();
  std::string sipPort = config->GetSipPort();
  std::string sipService = config->GetSipServiceName();
  std::string callControllerService = config->GetCallControllerServiceName();
  config->SetInstallPathFromCommandLine();
  config->SetServerMode(0);
  config->SetLocalTapi(1);
  config->save(config->GetConfigFilePath());
  ZvLoggerUtil::Info("zvPopup Path = %s", config->GetInstallPath());

  auto resources = xku::ResourcePack::Open(platform::MainModulePath().string());
  auto servicesInfo = std::make_unique<CServicesInfo>();
  servicesInfo->SetLanguageManager(m_pLanguage);
  servicesInfo->Create(resources.get());
  servicesInfo->ShowWindow(true);
  ZvLoggerUtil::Info("Starting Services");
  servicesInfo->startServices();
  ZvLoggerUtil::Info("Services Started");

  auto trayDlg = std::make_unique<CMyTrayDlg>();
  platform::ui::SetMainWindow(trayDlg.get());
  trayDlg->setMainApp(this);
  trayDlg->SetServicesParam(sipService, callControllerService, sipAddress, sipPort);
  DestroyUtilsObject(config);
  m_trayDlg = trayDlg.get();
  // The start-up logs in at the hub and runs events meanwhile: an end asked for then finds no modal run to end.
  if (!m_sessionEnded && trayDlg->Create(resources.get()) && !m_sessionEnded) trayDlg->DoModal();
  m_trayDlg = nullptr;
  trayDlg->m_exiting = true;
  // The window's run is over: its hub clients go before the services stop, so that the hub's end is no lost
  // connection for it to recover from meanwhile (a log-out with its pauses, a stop of its own of the call
  // controller, a reconnect attempt to wait for).
  trayDlg->KillTimer(MY_SIPORA_RECONNECT_TIMER);
  trayDlg->SIPoraClearBoth();

  // The start phase's window is closed by its timer or goes here; the stop phase has a window of its own.
  servicesInfo->Close();
  servicesInfo->SetLanguageManager(m_pLanguage);
  servicesInfo->Create(resources.get());
  servicesInfo->ShowWindow(true);
  ZvLoggerUtil::Info("Stopping Services");
  int stopped = servicesInfo->stopServices(true);
  ZvLoggerUtil::Info("Services Stopped");
  if (stopped != 0) {
    ZvLoggerUtil::Info("Cannot stop services properly. Theses services will be killed");
    CProcessTerminator().Kill("zvLSS.exe");
  }

  DestroyLangMan();
  EndLogging();
  platform::ui::SetMainWindow(nullptr);
  trayDlg.reset();
  servicesInfo.reset();
  return 0;
}
