// A host of the language manager in a process of its own. It lists the packs of a folder and prints every
// change its delegate hears as "event <count> <old> <new>". Commands on standard input: "load <id>",
// "quit".
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "language/IXKULanguage.h"

namespace {

std::mutex g_out;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_out);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class PrintingDelegate : public zvLanguageDelegate {
 public:
  void OnLanguagePreferenceChanged(IXKULanguage*, zvLanguageEventArg* arg) override {
    ++count_;
    Say("event " + std::to_string(count_) + " " + std::to_string(arg->GetOldLanguageId()) + " " +
        std::to_string(arg->GetCurrentLanguageId()));
  }

 private:
  int count_ = 0;  // delegates of one manager are never called at the same time
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: language_peer <pack mask> <log folder>\n");
    return 2;
  }
  IXKULanguage* manager = CreateXkuResourceManager(true, "<PEER>", 0, argv[2]);
  if (!manager) return 1;
  manager->SetDllFullPath(argv[1]);
  manager->GetAvailableLanguages();
  PrintingDelegate delegate;
  delegate.LanguageManagerEventSubscribe(manager);
  Say("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("load ", 0) == 0) {
      manager->LoadLanguage(static_cast<LANGID>(std::stoi(line.substr(5))));
      Say("loaded");
    } else if (line == "quit") {
      break;
    }
  }
  delegate.LanguageManagerEventUnsubscribe();
  DestroyXkuResourceManager(manager);
  Say("bye");
  return 0;
}
