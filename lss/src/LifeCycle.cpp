/*
 * Runs the service from trace set-up to its last status. RunLocalSipServer reads the
 * configuration, opens the logs, writes the banner and then loops over one server instance at a
 * time, blocking on the stop event while the instance runs. Two process-wide values steer the
 * loop: the stop event ends the wait, and the restart flag, read after the instance is destroyed,
 * decides whether another pass follows.
 */
#include "lss/src/LifeCycle.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/ZvLoggerUtil.h"
#include "logging/ZvMarl.h"
#include "lss/src/Configuration.h"
#include "lss/src/LssProcess.h"
#include "lss/src/RegistryAccess.h"
#include "lss/src/SipLibrary.h"
#include "lss/src/SipLibraryLogs.h"
#include "lss/src/StatusRecorder.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"
#include "platform/base/base.h"

namespace {

std::atomic<bool> restartRequested{false};

}  // namespace

platform::Event& StopEvent() {
  static platform::Event event(false, false);
  return event;
}
void SignalStop() { StopEvent().Set(); }
bool IsRestartRequested() { return restartRequested; }
void SetRestartRequested(bool value) { restartRequested = value; }

// Either kind of slash ends the folder part, so "..\logs/a.log" becomes "a.log" before the log
// folder is put in front.
std::string ConfinedTraceFile(const std::string& configured) {
  std::string name = configured;
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // A configured name that ended in a slash is empty by now, and "." or ".." would name a folder
  // instead of a file.
  if (name.empty() || name == "." || name == "..") name = "zvLssTrace.log";
  std::filesystem::path folder = platform::AppDir() / "Trace Log";
  std::error_code ec;
  // The error_code form does not throw; when the folder cannot be made, the path is returned all
  // the same.
  std::filesystem::create_directories(folder, ec);
  return (folder / name).string();
}

bool GetFileVersionString(const char* path, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  buffer[0] = '\0';
  // Our files carry no version resource: the program's own version is traced beside its line.
  (void)path;
  return false;
}

namespace {

std::string ModulePath(const char* moduleName) {
  if (!moduleName) return platform::MainModulePath().string();
  // RTLD_NOLOAD gives a handle only for a module that is already loaded, so asking for the banner
  // never loads one. The handle still counts as a reference, which dlclose gives back after the
  // path is copied.
  void* handle = ::dlopen(moduleName, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return "";
  std::string path;
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  ::dlclose(handle);
  return path;
}

}  // namespace

bool GetModuleInfo(const char* moduleName, std::string& out) {
  out.clear();
  std::string path = ModulePath(moduleName);
  if (path.empty()) return false;
  out = path;
  struct stat st {};
  std::tm local {};
  // Without a file time the line is the bare path set above, and that still counts as found.
  if (::stat(path.c_str(), &st) != 0 || !::localtime_r(&st.st_mtime, &local)) return true;
  // Pads short paths so that the version and time columns line up; a longer path is not cut here.
  if (path.size() < 85) path.resize(85, ' ');
  char version[100];
  // The result can be ignored because the buffer is emptied first: the version column is then 12
  // blanks.
  GetFileVersionString(out.c_str(), version, sizeof version);
  char line[600];
  std::snprintf(line, sizeof line, "%s %-12s *** %02d/%02d/%4d %02d:%02d:%02d", path.c_str(), version,
                local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  out = line;
  return true;
}

void LogModuleVersions(const char* version, const char* releaseDate) {
  constexpr size_t kMax = 8000;
  std::string text, line;
  if (GetModuleInfo(nullptr, line)) {
    char head[700];
    std::snprintf(head, sizeof head, "\n    %s (file version %s, release date %s).", line.c_str(), version,
                  releaseDate);
    text = head;
  }
  for (const char* module : {"libzvSip.so", "libzvSIPora.so", "libZvMarl.so"}) {
    // Each line is cut to the room that is left: with 7990 characters in text, 10 more fit. The
    // min keeps the unsigned subtraction from wrapping round.
    if (GetModuleInfo(module, line)) text += ("\n    " + line).substr(0, kMax - std::min(kMax, text.size()));
  }
  ZV_INFO("Exe & DllsInformation :%s\n", text.substr(0, kMax).c_str());
}

void RunLocalSipServer() {
  LoadConfiguration();
  std::string traceFile;
  int level = 3, enable = 1, width = 0, clearLog = 0;
  GetConfigString("TraceFile", traceFile);
  GetConfigInt("TraceLevel", level);
  GetConfigInt("EnableTrace", enable);
  GetConfigInt("LinenoWidth", width);
  GetConfigInt("ClearLog", clearLog);
  // Confined before first use, because both the logger and the SIP library logs are opened with
  // this path.
  traceFile = ConfinedTraceFile(traceFile);
  ZvLoggerUtil::InitLogger(traceFile.c_str(), level, enable != 0, width);
  // The clear goes through the same ordered queue as the lines after it: none of them is cleared away.
  if (clearLog != 0) ZvLoggerUtil::LogText(0, ZVMARL_CLEAR_COMMAND);
  ZV_INFO("********************* Server has started. *********************");
  RegistryKey key(kLssKeyPath);
  if (key.ReadDword("EmergencyLog", 0) == 1) {
    ZV_INFO("Reset EmergencyLog");
    key.WriteDword("EmergencyLog", 0);
  }
  std::string sipParams, siporaParams;
  GetConfigString("ZvSipLogParam", sipParams);
  GetConfigString("ZvSiporaLogParam", siporaParams);
  OpenSipLibraryLogs(traceFile.c_str(), sipParams.c_str(), siporaParams.c_str());
  LogModuleVersions(kLssVersion, kLssReleaseDate);
  StatusRecorder& status = StatusRecorder::Instance();
  status.SetServerState(1, "Initializing");
  ZvLocalSipServer::DumpConfiguration();
  LibreSipLibrary().SetCompatibilityVersion(ZVSIP_COMPATIBILITY_TOKEN);
  {
    std::string mac;
    int count = 0;
    bool changed = false;
    ZvLocalSipServer::Instance()->BindNetworkAdapter(mac, count, changed, true);
  }
  // The first pass always runs; a further one runs only if a restart was requested by the time the
  // old instance is destroyed.
  do {
    if (IsRestartRequested()) {
      ZV_INFO("********* Now restarting the server");
      status.SetServerState(3, "Restarting");
      // Cleared before the server starts, so that a request made while it runs is still set when
      // the loop condition reads it. Clearing it later could lose that request, and not clearing
      // it would restart for ever.
      SetRestartRequested(false);
    } else {
      status.SetServerState(2, "Starting");
    }
    // Fetched anew on each pass, since the previous pass ended with DestroyInstance and its
    // pointer must not be used again.
    ZvLocalSipServer* server = ZvLocalSipServer::Instance();
    server->StartServer();
    if (server->IsStarted()) {
      status.SetServerState(256, "Running");
      // A stop signalled while StartServer was still at work is kept by the event, so this wait
      // returns at once.
      StopEvent().Wait();
      status.SetStopReason(200, "Clean stop request");
      status.SetServerState(512, "Stopping");
      server->StopServer();
      platform::SleepMs(500);
    } else {
      // A failed start skips the wait and the stop, but the instance is destroyed below like one
      // that ran.
      ZV_FATAL("Unable to start server. Stopping the service.");
      status.SetStopReason(600, "Unable to start server");
    }
    status.SetServerState(513, "Destroying");
    ZvLocalSipServer::DestroyInstance();
  } while (IsRestartRequested());
  status.SetServerState(1024, "Stopped");
  ZV_INFO("                    File Version %s, release date %s", kLssVersion, kLssReleaseDate);
  ZV_INFO("********************* Server has stopped. *********************");
}
