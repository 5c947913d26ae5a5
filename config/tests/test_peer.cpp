// A second process over the configuration block: reads one command a line from standard input and answers
// on standard output.
#include <iostream>
#include <sstream>
#include <string>

#include "config/XkuUtils.h"

int main() {
  IXKUUtils* config = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, argument;
    words >> command;
    std::getline(words >> std::ws, argument);
    if (command == "create") {
      config = CreateUtilsObject();
      std::cout << (config ? "created" : "failed") << std::endl;
    } else if (command == "destroy") {
      DestroyUtilsObject(config);
      config = nullptr;
      std::cout << "destroyed" << std::endl;
    } else if (command == "set-contact") {
      config->SetContactName(argument.c_str());
      std::cout << "ok" << std::endl;
    } else if (command == "get") {
      std::cout << "contact=" << config->GetContactName() << " count=" << config->GetInstanceCount()
                << " profile=" << config->GetMapiProfile() << std::endl;
    } else if (command == "churn") {
      for (int i = 0; i < std::stoi(argument); ++i) DestroyUtilsObject(CreateUtilsObject());
      std::cout << "churned" << std::endl;
    } else if (command == "save-loop") {
      // Saves for ever, the contact name switching between two values, until the process is killed.
      for (long i = 0;; ++i) {
        config->SetContactName(i % 2 ? "second" : "first");
        config->save(config->GetConfigFilePath());
        if (i == 0) std::cout << "saving" << std::endl;
      }
    } else if (command == "exit") {
      break;
    }
  }
  DestroyUtilsObject(config);
  return 0;
}
