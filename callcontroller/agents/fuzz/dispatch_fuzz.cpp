// A request text from another program through the call controller's dispatcher into the call-control handlers,
// on the call model of one line with two addresses behind the fake provider (in a machine root of the target's
// own). Each input is one request; the handlers run on the target's loop as on the main thread, and the run
// ends once the provider has reported everything it was asked and the calls the request made have ended and
// been closed. The rest of the model carries over from input to input, as in a running program.
#include <cstdint>
#include <memory>
#include <string>

#include "callcontroller/agents/CallRequests.h"
#include "callcontroller/agents/Dispatcher.h"
#include "callcontroller/calls/CallModel.h"
#include "platform/loop/thread_loop.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_tsp_control.h"

namespace {

// One Brel line with the addresses 2001 and 2002 and one held call each, and two phones: the fake's script.
constexpr const char* kScript =
    "[line]\nProviderInfo=Kestrin Brel Telephony Service Provider\nDevSpecific=1;9;2;<null>;10.1.1.5\n"
    "Address=2001\nAddress=2002\nOnHoldCalls=1\nOnHoldPendingCalls=0\n"
    "[phone]\nPhoneName=Phone 0\n[phone]\nPhoneName=Phone 1\n";

struct Controller {
  testing_support::TempRoot root;
  testing_tapi::FakeTspControl control{kScript};
  platform::ThreadLoop loop;
  TFormSettings settings;
  std::unique_ptr<TCallModel> model;
  std::unique_ptr<TCallRequestContext> context;
  std::unique_ptr<TRequestDispatcher> dispatcher;

  Controller() {
    settings.Options = std::make_unique<TSetupOptions>();
    model = std::make_unique<TCallModel>(settings);
    model->CallMutexWaitMs = 200;
    if (!model->StartTapiSession() || !control.WaitConnected() || !model->InitLinePhone()) __builtin_trap();
    context.reset(new TCallRequestContext{*model, [](const std::string&, const std::string&) { return true; },
                                          "MyPhoneName"});
    dispatcher = std::make_unique<TRequestDispatcher>(
        [this](std::function<void()> item) { return loop.Poster().Post(std::move(item)); }, [] { return false; },
        TRequestDispatcher::DatabaseAgent{});
    InstallCallRequests(*dispatcher, *context);
  }
  ~Controller() { model->StopTapiSession(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Controller running;  // lives as long as the process, like the program's; its root goes at the end
  Controller* controller = &running;
  std::string text(reinterpret_cast<const char*>(data), size);
  controller->dispatcher->OnMessage("zvPopup_FreeToolbar", text.c_str(), 1);
  while (controller->loop.RunPending() > 0) {
  }
  // A second round trip when libFuzzer's timer signal cut the first short.
  if (!controller->control.Sync() && !controller->control.Sync()) __builtin_trap();
  // The calls the request made end (their parties hang up) and are closed before the next request, so that
  // the run frees what it made and the leak check stays on for every run.
  if (!controller->control.EndCalls() && !controller->control.EndCalls()) __builtin_trap();
  if (!controller->loop.RunUntil([&] { return controller->control.HeldCalls() == 0; }, 5000)) __builtin_trap();
  controller->control.ClearCalls();
  return 0;
}
