// Component objects: class ids and interface ids, result codes, reference-counted objects asked for their
// interfaces by id, class factories, modules that register their classes from registration scripts, the loader
// that finds a class's module through the registry, and connection points that deliver events by dispatch id.
//
// A plug-in module links this layer and exports DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer with C linkage (see ZV_COM_EXPORT); its host loads it with CreateInstance.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::com {

// ---- ids --------------------------------------------------------------------------------------------------
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid&) const = default;
  explicit operator bool() const { return *this != Guid{}; }
};
// "{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}": braces, upper-case hex digits.
std::string GuidText(const Guid& guid);
// The text with or without braces, hex digits of either case; none for anything else.
std::optional<Guid> ParseGuid(std::string_view text);
// A constant from its text (a programming error when the text is no GUID: the result is the null GUID).
Guid MakeGuid(std::string_view text);

// ---- results ----------------------------------------------------------------------------------------------
using HRESULT = int32_t;
constexpr HRESULT Code(uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = Code(0x80004001);
constexpr HRESULT E_NOINTERFACE = Code(0x80004002);
constexpr HRESULT E_POINTER = Code(0x80004003);
constexpr HRESULT E_FAIL = Code(0x80004005);
constexpr HRESULT E_UNEXPECTED = Code(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = Code(0x8007000E);
constexpr HRESULT E_INVALIDARG = Code(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = Code(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Code(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = Code(0x80040154);
constexpr HRESULT CONNECT_E_NOCONNECTION = Code(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = Code(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = Code(0x80040202);
constexpr HRESULT SELFREG_E_CLASS = Code(0x80040201);
constexpr HRESULT SELFREG_E_TYPELIB = Code(0x80040200);
constexpr HRESULT CO_E_DLLNOTFOUND = Code(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = Code(0x800401F9);
constexpr bool Succeeded(HRESULT result) { return result >= 0; }
constexpr bool Failed(HRESULT result) { return result < 0; }
// "0x80004005".
std::string ResultText(HRESULT result);

// ---- interfaces -------------------------------------------------------------------------------------------
// Every interface names its id (kIid) and answers Is(iid) for its own id and those of the interfaces it
// derives from, so that an object hands out the same pointer for each of them.
struct IUnknown {
  static constexpr Guid kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid; }
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  static constexpr Guid kIid{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// A counted reference.
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit Ptr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  Ptr(const Ptr& other) : Ptr(other.object_) {}
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ptr& operator=(Ptr other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ptr() { Reset(); }
  // Adopts a reference the caller already holds (an out pointer filled by QueryInterface).
  static Ptr Adopt(T* object) {
    Ptr ptr;
    ptr.object_ = object;
    return ptr;
  }
  void Reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The place for an out pointer; what was held is released first.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&object_);
  }
  // The same for an out parameter of the interface's own type.
  T** Put() {
    Reset();
    return &object_;
  }
  // The reference handed to a caller's out pointer.
  T* Detach() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// Asks object for interface I; empty when it has none.
template <typename I, typename From>
Ptr<I> Query(From* object) {
  Ptr<I> result;
  if (object) object->QueryInterface(I::kIid, result.Out());
  return result;
}

// ---- objects of a module ----------------------------------------------------------------------------------
// Objects alive and locks held in this module (each module that links this layer counts its own).
uint32_t ModuleUsage();
void ModuleLock();
void ModuleUnlock();

// The base of this layer's objects: a reference count and the interface table of Interfaces. Each object locks
// its module while it lives. Objects are made with MakeObject and deleted at their last Release.
template <typename... Interfaces>
class Object : public Interfaces... {
 public:
  Object() { ModuleLock(); }
  virtual ~Object() { ModuleUnlock(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIid) {
      *out = FirstUnknown<Interfaces...>();
    } else {
      ((*out == nullptr && Interfaces::Is(iid) ? (*out = static_cast<Interfaces*>(this), true) : false), ...);
    }
    if (!*out) *out = QueryOther(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Interfaces an object answers beyond its bases (a connection point container's inner objects); no reference.
  virtual void* QueryOther(const Guid&) { return nullptr; }

 private:
  template <typename First, typename...>
  IUnknown* FirstUnknown() {
    return static_cast<First*>(this);
  }
  std::atomic<uint32_t> references_{0};
};

// A new object with its first reference.
template <typename T, typename... Args>
Ptr<T> MakeObject(Args&&... args) {
  return Ptr<T>(new T(std::forward<Args>(args)...));
}

// ---- registration scripts ---------------------------------------------------------------------------------
// Where a script's root key lies: HKCR is HKLM\SOFTWARE\Classes.
enum class ScriptRoot { ClassesRoot, LocalMachine, CurrentUser };

// A key of a script. ForceRemove: the key's whole tree is deleted before it is written and when the script is
// undone. NoRemove: undoing keeps the key (its sub-keys and values of the script are still undone).
struct ScriptKey {
  enum class Removal { Normal, ForceRemove, NoRemove };
  std::string name;
  Removal removal = Removal::Normal;
  struct Value {
    std::string name;  // empty for the key's default value
    RegValue value;
  };
  std::vector<Value> values;
  std::vector<ScriptKey> keys;

  ScriptKey& Default(std::string_view text);  // the default value, a text
  ScriptKey& Text(std::string_view valueName, std::string_view text);
  ScriptKey& Set(std::string_view valueName, RegValue value);
  ScriptKey& Key(ScriptKey key);
};
ScriptKey Key(std::string_view name, ScriptKey::Removal removal = ScriptKey::Removal::Normal);
ScriptKey ForceRemoveKey(std::string_view name);
ScriptKey NoRemoveKey(std::string_view name);

struct RegistrationScript {
  std::vector<std::pair<ScriptRoot, ScriptKey>> roots;
};
// Text values may hold "%MODULE%", which stands for the module's path.
constexpr std::string_view kModuleVariable = "%MODULE%";

// Writes the script; S_OK, or SELFREG_E_CLASS when a key or value could not be written.
HRESULT RegisterScript(const RegistrationScript& script, const std::filesystem::path& modulePath);
// Undoes the script; keys that were not there count as undone. S_OK or SELFREG_E_CLASS.
HRESULT UnregisterScript(const RegistrationScript& script, const std::filesystem::path& modulePath);

// The class keys of an in-process class: ProgIDs and CLSID\{clsid} with InprocServer32 (the module path and
// ThreadingModel "Apartment"), ProgID, VersionIndependentProgID, Programmable and TypeLib.
struct ClassRegistration {
  Guid clsid;
  std::string progId, versionIndependentProgId;  // "zvXKUToolbarIE.1", "zvXKUToolbarIE"
  std::string description, independentDescription;
  Guid typeLib;
};
RegistrationScript ClassScript(const ClassRegistration& registration);

// The type library's key: HKCR\TypeLib\{libid}\<major.minor> with its name, "0\linux64" (the module) and FLAGS.
struct TypeLibRegistration {
  Guid libid;
  uint16_t major = 1, minor = 0;
  std::string name;
};
RegistrationScript TypeLibScript(const TypeLibRegistration& typeLib);

// ---- a module's classes -----------------------------------------------------------------------------------
// The classes a module serves, for its exports: each with the function that makes an object and the scripts
// that register it.
struct ClassEntry {
  Guid clsid;
  // A new object asked for iid; E_NOINTERFACE when it has none.
  HRESULT (*create)(const Guid& iid, void** out) = nullptr;
  RegistrationScript script;
};
struct ModuleClasses {
  std::vector<ClassEntry> classes;
  std::optional<TypeLibRegistration> typeLib;
};

// What the four exports do for a module with these classes (modulePath: the module's own file).
HRESULT GetClassObject(const ModuleClasses& module, const Guid& clsid, const Guid& iid, void** out);
HRESULT CanUnloadNow();
HRESULT RegisterServer(const ModuleClasses& module, const std::filesystem::path& modulePath);
HRESULT UnregisterServer(const ModuleClasses& module, const std::filesystem::path& modulePath);

// The creator of ClassEntry for a class T made with a default constructor.
template <typename T>
HRESULT CreateOf(const Guid& iid, void** out) {
  Ptr<T> object = MakeObject<T>();
  return object->QueryInterface(iid, out);
}

// The signatures of the exports, as the loader looks them up.
using DllGetClassObjectFunction = HRESULT (*)(const Guid* clsid, const Guid* iid, void** out);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
constexpr const char* kDllGetClassObject = "DllGetClassObject";
constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
constexpr const char* kDllRegisterServer = "DllRegisterServer";
constexpr const char* kDllUnregisterServer = "DllUnregisterServer";

// ---- the loader -------------------------------------------------------------------------------------------
// Makes an object of a registered class: CLSID\{clsid}\InprocServer32 under HKCR names the module, which is
// loaded once and asked for the class's factory. On failure the result says why and reason (when given) tells
// it in words: the class is not registered, the module is missing or no module, an export is missing, the
// factory failed.
HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out, std::string* reason = nullptr);
// Unloads every loaded module whose DllCanUnloadNow answers S_OK; the paths of those unloaded.
std::vector<std::filesystem::path> FreeUnusedLibraries();

// ---- events -----------------------------------------------------------------------------------------------
// One argument of an event.
struct Argument {
  enum class Kind { Empty, Bool, Int32, Text, Object, BoolRef };
  Kind kind = Kind::Empty;
  bool flag = false;
  int32_t number = 0;
  std::u16string text;
  IUnknown* object = nullptr;  // not counted: valid during the call
  bool* boolRef = nullptr;     // a by-reference flag the sink may set (Cancel)

  static Argument Bool(bool value);
  static Argument Int32(int32_t value);
  static Argument Text(std::u16string value);
  static Argument Unknown(IUnknown* value);
  static Argument BoolRef(bool* value);
};

// The sink side of an event interface: events arrive by dispatch id, arguments in their declared order.
struct IDispatch : IUnknown {
  static constexpr Guid kIid{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT Invoke(int32_t dispatchId, const std::vector<Argument>& arguments) = 0;

 protected:
  ~IDispatch() = default;
};

struct IConnectionPoint : IUnknown {
  static constexpr Guid kIid{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT GetConnectionInterface(Guid* iid) = 0;
  // A cookie per connection; the same sink twice gives CONNECT_E_ADVISELIMIT, a sink without the event
  // interface (or IDispatch) CONNECT_E_CANNOTCONNECT.
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr Guid kIid{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// The source side: the connections of one event interface, held by the object that fires them.
class ConnectionPoint final : public Object<IConnectionPoint> {
 public:
  // container: the object the point belongs to (not counted; the container outlives its points' use).
  ConnectionPoint(const Guid& events, IUnknown* container);
  HRESULT GetConnectionInterface(Guid* iid) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;

  // Delivers the event to every sink connected now (a sink that unadvises meanwhile is still called once).
  void Fire(int32_t dispatchId, const std::vector<Argument>& arguments);
  size_t Connections() const { return sinks_.size(); }

 private:
  Guid events_;
  uint32_t lastCookie_ = 0;
  struct Sink {
    uint32_t cookie;
    Ptr<IUnknown> identity;
    Ptr<IDispatch> dispatch;
  };
  std::vector<Sink> sinks_;
};

}  // namespace platform::com

