/*
 * Loads the provider modules named in the registry, numbers their devices in one sequence, and
 * carries requests and events between them and the applications. A request gets its id in Async
 * before the provider is called, and its completion comes back through OnCompletion to QueueReply.
 * Events enter through OnLineEvent and OnPhoneEvent and leave through Deliver. Replies and events
 * alike are posted to the application's loop, where the handle table is checked again before the
 * callback runs. The mutex lock guards the table, the provider list and the device counts;
 * attachLock_ serialises loading and unloading and is taken before lock where both are needed.
 */
#include "platform/telephony/host.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/telephony/records.h"

namespace platform::telephony {
namespace {

constexpr const char* kProvidersKey = "SOFTWARE\\Telephony\\Providers";

void Trace(const std::string& text) { DebugOutput("Telephony: " + text + "\n"); }

// The cast to unsigned gives negative codes their eight-digit form: -1 becomes FFFFFFFF.
std::string Hex(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(code));
  return text;
}

}  // namespace

// Null stands both for no module and for a name the module doesn't export, so callers test the
// result before calling it.
void* Provider::Symbol(const char* name) const { return module ? dlsym(module, name) : nullptr; }

Host& Host::Get() {
  // Never destroyed: provider threads may still report while the program's statics are torn down.
  static Host* host = new Host;
  return *host;
}

// Counting starts above 0x00010000, so the first handle is 0x00010001. Objects of all kinds share
// the sequence, request ids included. 0 means the numbers have run out, and Add then returns null.
uint32_t Host::NewHandle() {
  if (last_ == UINT32_MAX) return 0;  // never hand out an id twice
  return ++last_;
}

namespace {

// Pass shutdown as true just for a provider whose init succeeded. This runs provider code, so the
// host's lock must be free. Function pointers taken from the module are invalid after dlclose.
void Unload(Provider& provider, bool shutdown) {
  if (shutdown) {
    if (auto fn = provider.Fn<tspi::ProviderShutdown>("TSPI_providerShutdown"))
      fn(provider.tspiVersion, provider.permanentId);
  }
  if (provider.module) dlclose(provider.module);
  provider.module = nullptr;
}

// Loads and initialises one provider module; 0 or the error lineInitialize reports.
int32_t LoadProvider(Provider& provider, uint32_t lineBase, uint32_t phoneBase) {
  const std::string& path = provider.path;
  if (path.empty() || !std::filesystem::path(path).is_absolute()) {
    Trace("provider module \"" + path + "\" is not an absolute path; it is not loaded");
    return LINEERR_NODRIVER;
  }
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
  // RTLD_LOCAL keeps apart the modules, which all export the same TSPI_ names.
  provider.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!provider.module) {
    const char* why = dlerror();
    Trace("provider module \"" + path + "\" cannot be loaded: " + (why ? why : "unknown reason"));
    return LINEERR_NODRIVER;
  }
  auto init = provider.Fn<tspi::ProviderInit>("TSPI_providerInit");
  auto enumerate = provider.Fn<tspi::ProviderEnumDevices>("TSPI_providerEnumDevices");
  if (!init || !enumerate) {
    Trace("provider module \"" + path + "\" lacks TSPI_providerInit or TSPI_providerEnumDevices");
    Unload(provider, false);
    return LINEERR_NODRIVER;
  }
  // Negotiation is optional: a module without this export keeps the default tspiVersion.
  if (auto negotiate = provider.Fn<tspi::NegotiateTSPIVersion>("TSPI_lineNegotiateTSPIVersion")) {
    uint32_t version = 0;
    int32_t result = negotiate(INITIALIZE_NEGOTIATION, TAPI_VERSION_2_0, TAPI_CURRENT_VERSION, &version);
    if (result != 0) {
      Trace("provider \"" + path + "\" refuses the interface version (" + Hex(result) + ")");
      Unload(provider, false);
      return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    provider.tspiVersion = version;
  }
  uint32_t lines = 0, phones = 0;
  // Enumeration comes first because init is told the device counts. The second permanentId is the
  // value by which the provider names itself in LINE_CREATE; OnLineCreate compares it with its p1.
  int32_t result = enumerate(provider.permanentId, &lines, &phones, provider.permanentId, &Host::OnLineCreate,
                             &Host::OnPhoneCreate);
  if (result == 0) {
    uint32_t options = 0;
    result = init(provider.tspiVersion, provider.permanentId, lineBase, phoneBase, lines, phones,
                  &Host::OnCompletion, &options);
  }
  if (result != 0) {
    Trace("provider \"" + path + "\" failed to initialise (" + Hex(result) + ")");
    Unload(provider, false);
    // Callers expect a negative error, so a positive failure such as 5 is turned into
    // LINEERR_OPERATIONFAILED.
    return result < 0 ? result : LINEERR_OPERATIONFAILED;
  }
  provider.lineBase = lineBase;
  provider.phoneBase = phoneBase;
  provider.numLines = lines;
  provider.numPhones = phones;
  return 0;
}

}  // namespace

// Holds attachLock_ throughout, so a second application waits until the first has finished
// loading. The table's lock is taken just to publish the result, because a provider may call back
// into the host while it loads. On failure apps_ stays 0 and the next Attach tries again. If the
// registry key can't be opened, the count stays 0 and the call succeeds with no devices.
int32_t Host::Attach(bool phone, uint32_t* numDevices) {
  std::lock_guard attach(attachLock_);
  if (apps_ == 0) {
    std::vector<std::unique_ptr<Provider>> loaded;
    RegKey key;
    uint32_t count = 0;
    if (RegKey::Open(RegRoot::LocalMachine, kProvidersKey, KEY_READ, key) == ERROR_SUCCESS)
      key.ReadDword("NumProviders", count);
    uint32_t lines = 0, phones = 0;
    for (uint32_t i = 0; i < count; ++i) {
      auto provider = std::make_unique<Provider>();
      key.ReadString("ProviderFileName" + std::to_string(i), provider->path);
      // Set before the read, as the id to use when the registry supplies none.
      provider->permanentId = i + 1;
      key.ReadDword("ProviderID" + std::to_string(i), provider->permanentId);
      // One failing provider fails the whole attach. Those loaded before it were initialised and
      // so are shut down too; the failing one has already cleaned up after itself.
      if (int32_t result = LoadProvider(*provider, lines, phones)) {
        for (auto& done : loaded) Unload(*done, true);
        return result;
      }
      lines += provider->numLines;
      phones += provider->numPhones;
      loaded.push_back(std::move(provider));
    }
    std::lock_guard guard(lock);
    providers_ = std::move(loaded);
    lines_ = lines;
    phones_ = phones;
  }
  ++apps_;
  std::lock_guard guard(lock);
  if (numDevices) *numDevices = phone ? phones_ : lines_;
  return 0;
}

// An extra call with no application attached does nothing. The providers are moved out under the
// lock and unloaded after it is released, as their shutdown code may still report events, which
// take that lock.
void Host::Detach() {
  std::lock_guard attach(attachLock_);
  if (apps_ == 0 || --apps_ > 0) return;
  std::vector<std::unique_ptr<Provider>> gone;
  {
    std::lock_guard guard(lock);
    gone.swap(providers_);
    lines_ = phones_ = 0;
  }
  for (auto& provider : gone) Unload(*provider, true);
}

// With lineBase 3 and numLines 2, ids 3 and 4 match, while 5 gives 5 - 3 = 2 and fails. The first
// test keeps the unsigned subtraction from wrapping. The pointer belongs to providers_.
Provider* Host::LineProvider(uint32_t deviceId) {
  for (auto& p : providers_)
    if (deviceId >= p->lineBase && deviceId - p->lineBase < p->numLines) return p.get();
  return nullptr;
}

Provider* Host::PhoneProvider(uint32_t deviceId) {
  for (auto& p : providers_)
    if (deviceId >= p->phoneBase && deviceId - p->phoneBase < p->numPhones) return p.get();
  return nullptr;
}

// driverCall may be 0 while the provider's handle isn't known yet; ForgetLine then has nothing to
// close for it. A non-zero pendingRequest makes HandleLineEvent hold the call's events. Returns
// null when handles have run out.
std::shared_ptr<Call> Host::NewCall(Device& line, uint32_t driverCall, uint32_t pendingRequest) {
  auto call = Add(std::make_shared<Call>());
  if (!call) return nullptr;
  call->line = line.handle;
  call->driverCall = driverCall;
  call->pendingRequest = pendingRequest;
  line.calls.insert(call->handle);
  return call;
}

// Returns the provider's call handles, of live and released calls alike, because closing them
// means calling the provider and the lock is held here. Removing the requests makes their
// outstanding completions and posted replies fall away. The table's reference to line is dropped
// as well, so a caller that uses line afterwards needs a shared_ptr of its own.
std::vector<uint32_t> Host::ForgetLine(Device& line) {
  std::vector<uint32_t> close;
  for (uint32_t h : line.calls) {
    if (auto call = Find<Call>(h, Kind::Call); call && call->driverCall) close.push_back(call->driverCall);
    Remove(h);
  }
  for (auto& [ht, hd] : line.released) close.push_back(hd);
  for (uint32_t r : line.requests) Remove(r);
  line.calls.clear();
  line.released.clear();
  line.requests.clear();
  Remove(line.handle);
  return close;
}

void Host::ForgetPhone(Device& phone) {
  for (uint32_t r : phone.requests) Remove(r);
  phone.requests.clear();
  Remove(phone.handle);
}

// The posted item captures copies and no reference to app, which may be gone when it runs. The
// callback is called after the guard's block ends, so it can call functions that take the lock. A
// liveCheck of 0 skips the check.
void Host::Deliver(const App& app, uint32_t hDevice, uint32_t message, uintptr_t instance, uintptr_t p1,
                   uintptr_t p2, uintptr_t p3, uint32_t liveCheck, Kind liveKind) {
  LINECALLBACK callback = app.callback;
  if (!callback) return;
  app.loop.Post([=, this] {
    {
      std::lock_guard guard(lock);
      if (liveCheck && !Find<Object>(liveCheck, liveKind)) return;  // closed or let go meanwhile
    }
    callback(hDevice, message, instance, p1, p2, p3);
  });
}

// A negative result from issue is returned directly and no reply follows. 0 means done, and the
// reply is posted at once; a positive result means the provider completes later or has done so
// already. In both of these cases the caller gets the request's id, the same one the reply
// carries.
int32_t Host::Async(uint32_t device, uint32_t replyMessage, int32_t errorNoDevice,
                    const std::function<void(Request&)>& prepare, const std::function<int32_t(uint32_t)>& issue) {
  Kind kind = replyMessage == PHONE_REPLY ? Kind::Phone : Kind::Line;
  uint32_t id = 0;
  {
    std::lock_guard guard(lock);
    auto dev = Find<Device>(device, kind);
    if (!dev) return errorNoDevice;
    auto request = Add(std::make_shared<Request>());
    if (!request) return kind == Kind::Phone ? PHONEERR_NOMEM : LINEERR_NOMEM;
    request->device = device;
    request->replyMessage = replyMessage;
    dev->requests.insert(request->handle);
    if (prepare) prepare(*request);
    id = request->handle;
  }
  // Called without the lock, since the provider may report a completion or event from inside this
  // call. OnCompletion then finds returned still false and stores the result for the code below.
  int32_t result = issue(id);
  std::lock_guard guard(lock);
  auto request = Find<Request>(id, Kind::Request);
  if (!request) return result < 0 ? result : static_cast<int32_t>(id);  // closed meanwhile: dropped
  request->returned = true;
  if (result < 0) {
    // The error is the answer; a completion the provider also sent is dropped.
    auto dev = Find<Device>(device, kind);
    for (auto& [call, out] : request->newCalls) {
      Remove(call);
      if (dev) dev->calls.erase(call);
    }
    if (dev) dev->requests.erase(id);
    Remove(id);
    return result;
  }
  if (result == 0) {
    QueueReply(*request, 0);  // success without a request id: answered at once
  } else if (request->completedEarly) {
    QueueReply(*request, request->earlyResult);
  }
  return static_cast<int32_t>(id);
}

// Runs under the lock and settles a request once; replied makes OnCompletion ignore a further
// completion. On failure the calls the request created are removed right away. On success their
// handles are written to the application's variables on its own thread, just before the callback.
void Host::QueueReply(Request& request, int32_t result) {
  request.replied = true;
  Kind kind = request.replyMessage == PHONE_REPLY ? Kind::Phone : Kind::Line;
  auto dev = Find<Device>(request.device, kind);
  if (!dev) return;
  auto app = Find<App>(dev->app, kind == Kind::Phone ? Kind::PhoneApp : Kind::LineApp);
  std::vector<std::shared_ptr<Call>> calls;
  for (auto& [h, out] : request.newCalls) {
    auto call = Find<Call>(h, Kind::Call);
    if (!call) continue;
    if (result == 0) {
      calls.push_back(call);
    } else {
      Remove(h);
      dev->calls.erase(h);
    }
  }
  if (!app || !app->callback) return;
  uint32_t id = request.handle, message = request.replyMessage, device = request.device;
  LINECALLBACK callback = app->callback;
  app->loop.Post([=, this] {
    {
      std::lock_guard guard(lock);
      auto req = Find<Request>(id, Kind::Request);
      if (!req) return;  // its device closed: dropped
      if (result == 0) {
        for (auto& [h, out] : req->newCalls)
          if (out && Find<Call>(h, Kind::Call)) *out = h;
        if (req->parkTarget && !req->parkBuffer.empty()) ConvertVarString(req->parkBuffer, req->parkTarget);
      }
      if (auto d = Find<Device>(device, kind)) d->requests.erase(id);
      Remove(id);
    }
    // The request is out of the table by now. The cast through uint32_t keeps a negative result
    // from being sign-extended: -1 arrives as 0xFFFFFFFF even where uintptr_t has 64 bits.
    callback(0, message, 0, id, static_cast<uintptr_t>(static_cast<uint32_t>(result)), 0);
  });
  // Events of the new calls waited behind the reply.
  for (auto& call : calls) {
    // With pendingRequest cleared, later events go straight through Deliver. The held ones are
    // posted first and in their order, as the lock is still held.
    call->pendingRequest = 0;
    for (auto& item : call->held) app->loop.Post(std::move(item));
    call->held.clear();
  }
}

// May arrive on a provider's thread, or inside issue before Async has seen its result. In the
// latter case the first result is kept in earlyResult and Async queues the reply.
void Host::OnCompletion(DRV_REQUESTID id, int32_t result) {
  Host& host = Get();
  host.Tap(TapKind::Completion, id, 0, 0, static_cast<uintptr_t>(static_cast<uint32_t>(result)), 0, 0);
  std::lock_guard guard(host.lock);
  auto request = host.Find<Request>(id, Kind::Request);
  if (!request || request->replied) return;  // unknown, dropped, or answered already
  if (!request->returned) {
    if (!request->completedEarly) {
      request->completedEarly = true;
      request->earlyResult = result;
    }
    return;
  }
  host.QueueReply(*request, result);
}

void Host::OnLineEvent(HTAPILINE htLine, HTAPICALL htCall, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  Host& host = Get();
  host.Tap(TapKind::LineEvent, htLine, htCall, msg, p1, p2, p3);
  std::lock_guard guard(host.lock);
  host.HandleLineEvent(htLine, htCall, msg, p1, p2, p3);
}

void Host::HandleLineEvent(HTAPILINE htLine, HTAPICALL htCall, uint32_t msg, uintptr_t p1, uintptr_t p2,
                           uintptr_t p3) {
  auto line = Find<Device>(htLine, Kind::Line);
  if (!line) return;
  auto app = Find<App>(line->app, Kind::LineApp);
  if (!app) return;
  if (msg == LINE_NEWCALL) {
    auto call = NewCall(*line, static_cast<uint32_t>(p1), 0);
    // The provider gets the host's handle for the new call through p2 before its event returns,
    // and names the call by it in later events.
    if (call && p2) *reinterpret_cast<HTAPICALL*>(p2) = call->handle;
    return;
  }
  std::shared_ptr<Call> call;
  if (htCall) {
    call = Find<Call>(htCall, Kind::Call);
    // A call handle counts only together with its own line. For a call the application has let go,
    // the idle state is the signal to close it at the provider.
    if (!call || call->line != htLine) {
      auto released = line->released.find(htCall);
      if (released != line->released.end() && msg == LINE_CALLSTATE && p1 == LINECALLSTATE_IDLE)
        CloseReleasedLater(*line, htCall);
      return;  // the app let the call go: it hears nothing more of it
    }
    if (msg == LINE_CALLSTATE) {
      // The state is recorded at once, even if the event itself is held back. The provider's p3 is
      // replaced, so the application sees owner privilege.
      call->state = static_cast<uint32_t>(p1);
      p3 = LINECALLPRIVILEGE_OWNER;
    }
  }
  uint32_t hDevice = call ? htCall : htLine;
  // The application doesn't know this call's handle until the reply has been delivered, so the
  // event waits in held and QueueReply posts it behind the reply.
  if (call && call->pendingRequest) {
    LINECALLBACK callback = app->callback;
    uintptr_t instance = line->callbackInstance;
    call->held.push_back([=, this] {
      {
        std::lock_guard guard(lock);
        if (!Find<Object>(hDevice, Kind::Call)) return;
      }
      callback(hDevice, msg, instance, p1, p2, p3);
    });
    return;
  }
  Deliver(*app, hDevice, msg, line->callbackInstance, p1, p2, p3, hDevice, call ? Kind::Call : Kind::Line);
}

// Line and entry are looked up again when the item runs, as the line may have closed. The entry is
// erased under the lock before the provider is called, so if idle is reported twice, the second
// item finds nothing and the call is closed once.
void Host::CloseReleasedLater(Device& line, uint32_t htCall) {
  auto app = Find<App>(line.app, Kind::LineApp);
  if (!app) return;
  uint32_t hLine = line.handle;
  // Never back into the provider from inside its event: the app's thread closes the call.
  app->loop.Post([this, hLine, htCall] {
    tspi::LineCloseCall close = nullptr;
    uint32_t hdCall = 0;
    {
      std::lock_guard guard(lock);
      auto dev = Find<Device>(hLine, Kind::Line);
      if (!dev) return;
      auto it = dev->released.find(htCall);
      if (it == dev->released.end()) return;
      hdCall = it->second;
      dev->released.erase(it);
      close = dev->provider->Fn<tspi::LineCloseCall>("TSPI_lineCloseCall");
    }
    if (close) close(hdCall);
  });
}

void Host::OnPhoneEvent(HTAPIPHONE htPhone, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  Host& host = Get();
  host.Tap(TapKind::PhoneEvent, htPhone, 0, msg, p1, p2, p3);
  std::lock_guard guard(host.lock);
  auto phone = host.Find<Device>(htPhone, Kind::Phone);
  if (!phone) return;
  auto app = host.Find<App>(phone->app, Kind::PhoneApp);
  if (!app) return;
  host.Deliver(*app, htPhone, msg, phone->callbackInstance, p1, p2, p3, htPhone, Kind::Phone);
}

// While Attach is still loading, providers_ isn't filled yet, so an announcement from a provider
// being loaded finds no match and ends here.
void Host::OnLineCreate(HTAPILINE, HTAPICALL, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  Host& host = Get();
  host.Tap(TapKind::LineCreate, 0, 0, msg, p1, p2, p3);
  if (msg != LINE_CREATE) return;
  std::lock_guard guard(host.lock);
  uint32_t deviceId = static_cast<uint32_t>(p2);
  Provider* provider = nullptr;
  for (auto& p : host.providers_)
    if (p->permanentId == p1) provider = p.get();
  if (!provider) return;
  // A provider announces a new line with the id after its last; only the last provider's ids can grow.
  if (deviceId == provider->lineBase + provider->numLines && deviceId == host.lines_) {
    ++provider->numLines;
    ++host.lines_;
  } else if (!host.LineProvider(deviceId)) {
    Trace("LINE_CREATE for device " + std::to_string(deviceId) + " ignored");
    return;
  }
  for (auto& [h, object] : host.table_)
    if (object->kind == Kind::LineApp)
      host.Deliver(static_cast<App&>(*object), 0, LINE_CREATE, 0, deviceId, 0, 0, h, Kind::LineApp);
}

// Goes to the tap alone, recorded as a PhoneEvent with handle 0; phone counts and applications are
// not touched.
void Host::OnPhoneCreate(HTAPIPHONE, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  Host& host = Get();
  host.Tap(TapKind::PhoneEvent, 0, 0, msg, p1, p2, p3);
}

// Has its own mutex, so the entry points can record an event before they take the host's lock.
// Events that are dropped afterwards are therefore recorded too, with the id of the thread that
// brought them.
void Host::Tap(TapKind kind, uint32_t handle, uint32_t htCall, uint32_t message, uintptr_t p1, uintptr_t p2,
               uintptr_t p3) {
  std::lock_guard guard(tapLock_);
  if (tapping_) tap_.push_back({kind, handle, htCall, message, p1, p2, p3, CurrentThreadId()});
}

void Host::StartTap() {
  std::lock_guard guard(tapLock_);
  tap_.clear();
  tapping_ = true;
}

// Returns a copy: the records stay and tapping goes on until StartTap clears the list.
std::vector<TapRecord> Host::TakeTap() {
  std::lock_guard guard(tapLock_);
  return tap_;
}

void StartEventTap() { Host::Get().StartTap(); }
std::vector<TapRecord> TakeEventTap() { return Host::Get().TakeTap(); }

}  // namespace platform::telephony
