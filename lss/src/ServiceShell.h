// The program's entry: "install", "uninstall", or the service dispatcher, which runs the life cycle on the
// service thread and stops it on a stop or shutdown control.
#pragma once

#include <cstdint>

constexpr const char* kServiceName = "zvLocalSipServer";

int LssMain(int argc, char** argv);
void InstallService();
void UninstallService();
void RunServiceDispatcher();
void ServiceCtrlHandler(uint32_t control);
