// The options dialog on the offscreen platform over live settings records, with the fake telephony provider
// loaded through the provider host (ten lines, two phones), message boxes and file boxes answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "callcontroller/settings/OptionsDlg.h"
#include "callcontroller/tapi/TapiSession.h"
#include "platform/loop/thread_loop.h"
#include "platform/ui/file_box.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace options_test {

// Line 0 has a name, line 1 only provider information and fails to open, line 2 neither; lines 3 to 9 are
// plain. Phone 0 has a name and provider information, phone 1 neither and fails to open.
inline const char* const kScript =
    "[line]\nLineName=Front Desk Line\nProviderInfo=Brel Line Provider\nAddress=2001\n"
    "[line]\nProviderInfo=Brel Line Provider 2\nOpenResult=0x80000048\nAddress=2002\n"
    "[line]\nAddress=2003\n"
    "[line]\nAddress=2004\n[line]\nAddress=2005\n[line]\nAddress=2006\n[line]\nAddress=2007\n"
    "[line]\nAddress=2008\n[line]\nAddress=2009\n[line]\nAddress=2010\n"
    "[phone]\nPhoneName=Desk phone\nProviderInfo=Brel Phone Provider\n"
    "[phone]\nOpenResult=0x90000005\n";

struct Box {
  std::string text, caption;
  uint32_t type = 0;
};

inline std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    mutex_ = platform::NamedMutex::Open(kCallMutexName);
    ASSERT_TRUE(mutex_);
    session_.CallMutex = mutex_.get();
    ASSERT_TRUE(session_.Initialize(1));
    ASSERT_TRUE(control_.WaitConnected());
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxCall& call) {
      boxes_.push_back({Utf8(call.text), Utf8(call.caption), call.type});
      if (answers_.empty()) return (call.type & 0x0F) == platform::ui::kMbYesNo ? platform::ui::kIdYes : platform::ui::kIdOk;
      int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    platform::ui::SetFileBoxAnswerer([this](const platform::ui::FileBoxCall& call) -> std::optional<std::u16string> {
      fileBoxes_.push_back(call);
      if (files_.empty()) return std::nullopt;
      std::string file = files_.front();
      files_.pop_front();
      return QString::fromStdString(file).toStdU16String();
    });
    options_.Priorities.resize(kDefaultPriorityCount);
  }
  void TearDown() override {
    dialog_.reset();
    platform::ui::SetMessageBoxAnswerer(nullptr);
    platform::ui::SetFileBoxAnswerer(nullptr);
    session_.ShutDown();
  }

  TOptionsDlg& Open(platform::database::Table* logTable = nullptr) {
    dialog_ = std::make_unique<TOptionsDlg>(nullptr, &session_, lineDevice_, phoneDevice_, lineDeviceCount_,
                                            lineDeviceIds_, options_, primary_, secondary_, callLogPath_,
                                            corporatePath_, personalPath_, logTable, nullptr, nullptr);
    return *dialog_;
  }
  template <typename Widget>
  Widget* Control(const char* name) {
    Widget* widget = dialog_->Form()->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Shows the dialog modally and runs `inside` from its loop; the dialog must be closed by then or by
  // `inside`. False when it is still open after 20 s (then it is closed by force).
  bool RunModal(const std::function<void()>& inside) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      inside();
      ran = true;
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dialog_->Form()->done(QDialog::Rejected); });
    guard.start(20000);  // a bound only: a loaded machine may be slow
    dialog_->ShowModal();
    return ran && guard.isActive();
  }
  void SetLines(std::initializer_list<int32_t> ids) {
    lineDeviceIds_.fill(kNoDevice);
    lineDeviceCount_ = 0;
    for (int32_t id : ids) lineDeviceIds_[static_cast<size_t>(lineDeviceCount_++)] = id;
  }

  testing_support::TempRoot root_;
  testing_tapi::FakeTspControl control_{kScript};
  platform::ThreadLoop loop_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  TTapiSession session_;

  int32_t lineDevice_ = kNoDevice;
  int32_t phoneDevice_ = kNoDevice;
  int32_t lineDeviceCount_ = 0;
  std::array<int32_t, kMaxLineDevices> lineDeviceIds_{kNoDevice, kNoDevice, kNoDevice, kNoDevice,
                                                      kNoDevice, kNoDevice, kNoDevice, kNoDevice};
  TSetupOptions options_;
  TQDServerInfo primary_, secondary_;
  std::string callLogPath_, corporatePath_, personalPath_;
  std::unique_ptr<TOptionsDlg> dialog_;

  std::vector<Box> boxes_;
  std::deque<int> answers_;
  std::vector<platform::ui::FileBoxCall> fileBoxes_;
  std::deque<std::string> files_;
};

}  // namespace options_test
