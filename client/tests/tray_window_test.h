// The base of a tray window's tests: the client's resources loaded and every message box answered OK and kept.
// A test that shortens the progress windows sets ZV_GUI_SLEEP_SCALE; the tear-down takes it away.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "client/shell/MyTrayDlg.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/message_window.h"

// The tray window without its hub session: no log-in at its start.
class OfflineTray : public CMyTrayDlg {
 public:
  using CMyTrayDlg::CMyTrayDlg;
  explicit OfflineTray(platform::ui::TrayShell& shell) : CMyTrayDlg(HWND{}, shell) {}
  ~OfflineTray() override { StopHubClient(); }

 protected:
  void ConnectHubClients() override {}
};

class TrayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxCall& call) {
      boxes.push_back(call);
      return platform::ui::kIdOk;
    });
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
  }
  // A derived fixture ends its window first.
  void TearDown() override {
    platform::ui::SetMessageBoxAnswerer(nullptr);
    unsetenv("ZV_GUI_SLEEP_SCALE");
  }

  std::vector<platform::ui::MessageBoxCall> boxes;
  std::unique_ptr<xku::ResourcePack> module_;
};
