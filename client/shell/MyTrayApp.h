// The desktop client's application object: its InitInstance runs the whole program (single instance, log,
// add-in registration, language manager, adapter default, start settings, the services' start, the tray window
// as a modal run and the services' stop), and the single-instance guard.
#pragma once

#include <memory>
#include <string>

class IXKULanguage;
class ILanguageList;
class CMyTrayDlg;
namespace platform {
class NamedMutex;
}

constexpr char kProgramVersion[] = "2.0.0.7";
constexpr char kInstanceMutexName[] = "Global\\Kestrin Parleon Office";

// Holds the machine root's single-instance lock for the object's life; the system drops it when the holder dies.
// The lock is open to the suite's users (its group) only.
class InstHandlerClass {
 public:
  explicit InstHandlerClass(const char* mutexName);
  ~InstHandlerClass();
  InstHandlerClass(const InstHandlerClass&) = delete;
  InstHandlerClass& operator=(const InstHandlerClass&) = delete;
  bool IsFirstInstance() const { return m_firstInstance; }

 private:
  std::unique_ptr<platform::NamedMutex> m_mutex;
  bool m_firstInstance = false;
};

// Asks the suite's component-registration tool to register the plug-in named in the Windows way ("x.dll") from
// the installation folder; the tool is started with an argument vector and its end waited for (20 s at most).
// True when it registered the plug-in; else the log has the reason (no tool, a module it cannot load, its exit).
bool RegisterToolbar(const char* dllName);

class CMyTrayApp {
 public:
  CMyTrayApp() = default;
  ~CMyTrayApp();

  // The whole run; always 0.
  int InitInstance();
  int FirstInstance();
  void StartLogging();
  void EndLogging();
  void InitLangMan();
  void DestroyLangMan();
  void SetDefaultNetworkCard();

  // Ends the run as the session's end does: the tray window's modal loop stops, and with it whatever box, dialog or
  // menu is open, and the stop phase follows; before the loop runs, the program goes straight on to the stop phase.
  // Callable on the GUI thread only.
  void EndSession();

  IXKULanguage* m_pLanguage = nullptr;
  ILanguageList* m_pLanguageList = nullptr;

 private:
  std::unique_ptr<InstHandlerClass> m_instance;
  CMyTrayDlg* m_trayDlg = nullptr;
  bool m_sessionEnded = false;
};
