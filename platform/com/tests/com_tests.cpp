/*
 * Checks the COM layer from the bottom up: GUID text, object identity and lifetime, class
 * factories, connection points, and modules loaded through the registry. The first groups work on
 * small interfaces and objects defined here, while the loader tests register module files and make
 * objects from them with CreateInstance. Module usage and the table of loaded modules are shared
 * by the whole process, so tests compare against a starting count or clean up before they end. A
 * leftover object, lock or module would show up in a later test.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using namespace platform::com;

// Input may lack braces or use lower case, but printing gives one form, braced and upper case.
// Each refused text breaks one rule: a missing closing brace, an underscore as separator, a G
// among the hex digits, one digit too few, and nothing at all.
TEST(GuidText, ParsesAndPrintsTheBracedForm) {
  struct Case {
    const char* text;
    const char* printed;  // null: refused
  } cases[] = {
      {"{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}", "{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}"},
      {"{1fba04ee-3024-11d2-8f1f-0000f87abd16}", "{1FBA04EE-3024-11D2-8F1F-0000F87ABD16}"},
      {"34A715A0-6587-11D0-924A-0020AFC7AC4D", "{34A715A0-6587-11D0-924A-0020AFC7AC4D}"},
      {"{34A715A0-6587-11D0-924A-0020AFC7AC4D", nullptr},
      {"{34A715A0-6587-11D0-924A_0020AFC7AC4D}", nullptr},
      {"{34A715A0-6587-11D0-924A-0020AFC7AC4G}", nullptr},
      {"{34A715A0-6587-11D0-924A-0020AFC7AC4}", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = ParseGuid(c.text);
    if (!c.printed) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(GuidText(*parsed), c.printed);
  }
  // The fields are read as the text shows them (the first three as numbers).
  Guid events = MakeGuid("{34A715A0-6587-11D0-924A-0020AFC7AC4D}");
  EXPECT_EQ(events.data1, 0x34A715A0u);
  EXPECT_EQ(events.data2, 0x6587);
  // The last byte of the array matches the last two digits of the text, 4D.
  EXPECT_EQ(events.data4[7], 0x4D);
}

// A small family of interfaces: IDerived brings IBase; IOther stands alone.
struct IBase : IUnknown {
  static constexpr Guid kIid{0x11111111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};
  // Each Is accepts its own id and then asks its base, so an object that lists just IDerived also
  // answers for IBase and IUnknown.
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual int Base() = 0;
};
struct IDerived : IBase {
  static constexpr Guid kIid{0x22222222, 0, 0, {2, 0, 0, 0, 0, 0, 0, 2}};
  static bool Is(const Guid& iid) { return iid == kIid || IBase::Is(iid); }
  virtual int Derived() = 0;
};
struct IOther : IUnknown {
  static constexpr Guid kIid{0x33333333, 0, 0, {3, 0, 0, 0, 0, 0, 0, 3}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual int Other() = 0;
};

// The flag is written in the destructor, so the bool must outlive the last reference to the
// object.
class Thing final : public Object<IDerived, IOther> {
 public:
  explicit Thing(bool* gone) : gone_(gone) {}
  ~Thing() override { *gone_ = true; }
  int Base() override { return 1; }
  int Derived() override { return 2; }
  int Other() override { return 3; }

 private:
  bool* gone_;
};

TEST(Objects, HandOutOnePointerPerInterfaceAndOneIdentity) {
  bool gone = false;
  // Usage is counted for the whole module, so the test measures against this starting value
  // instead of assuming zero.
  uint32_t before = ModuleUsage();
  {
    Ptr<Thing> thing = MakeObject<Thing>(&gone);
    EXPECT_EQ(ModuleUsage(), before + 1);
    auto base = Query<IBase>(thing.get());
    auto derived = Query<IDerived>(thing.get());
    auto other = Query<IOther>(thing.get());
    ASSERT_TRUE(base && derived && other);
    EXPECT_EQ(static_cast<IBase*>(derived.get()), base.get());
    EXPECT_EQ(base->Base(), 1);
    EXPECT_EQ(other->Other(), 3);
    // The same identity whichever interface is asked.
    EXPECT_EQ(Query<IUnknown>(other.get()).get(), Query<IUnknown>(base.get()).get());

    // Starts as a non-null junk pointer, so the null check below proves that a refused query
    // clears the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(thing->QueryInterface(IClassFactory::kIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(thing->QueryInterface(IBase::kIid, nullptr), E_POINTER);
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(ModuleUsage(), before);
}

HRESULT MakeThing(const Guid& iid, void** out) {
  // Static because the object outlives this call and writes the flag when it is destroyed.
  static bool gone;
  return MakeObject<Thing>(&gone)->QueryInterface(iid, out);
}

TEST(ClassFactories, MakeTheirClassAndHoldTheModule) {
  Guid clsid = MakeGuid("{5A1C0F3E-0000-4E0A-9C35-1D2A6B7E8F99}");
  ModuleClasses module;
  module.classes.push_back({clsid, &MakeThing, {}});
  Ptr<IClassFactory> factory;
  // This id differs from the registered one in its last digit only.
  EXPECT_EQ(GetClassObject(module, MakeGuid("{5A1C0F3E-0000-4E0A-9C35-1D2A6B7E8F98}"), IClassFactory::kIid,
                           factory.Out()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(GetClassObject(module, clsid, IClassFactory::kIid, factory.Out()), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the factory itself is alive

  Ptr<IOther> other;
  // Any non-null outer object asks for aggregation; the factory itself serves as one here.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IOther::kIid, other.Out()), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(other);
  ASSERT_EQ(factory->CreateInstance(nullptr, IOther::kIid, other.Out()), S_OK);
  EXPECT_EQ(other->Other(), 3);
  // The lock is what remains once the factory and the object are released, so usage drops to
  // exactly 1 and the unlock brings it to 0. Both numbers hold only if no earlier test left an
  // object or lock behind.
  EXPECT_EQ(factory->LockServer(true), S_OK);
  factory.Reset();
  other.Reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);  // locked
  factory = Ptr<IClassFactory>();
  EXPECT_EQ(ModuleUsage(), 1u);
  ModuleUnlock();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

// A sink that records what it gets and sets the by-reference flag.
class Sink final : public Object<IDispatch> {
 public:
  HRESULT Invoke(int32_t id, const std::vector<Argument>& arguments) override {
    ids.push_back(id);
    last = arguments;
    for (const auto& argument : arguments) {
      if (argument.kind == Argument::Kind::BoolRef && argument.boolRef) *argument.boolRef = true;
    }
    // Runs after the event is recorded, so a callback that unadvises the sink does not lose the
    // event being delivered.
    if (onEvent) onEvent();
    return S_OK;
  }
  std::vector<int32_t> ids;
  std::vector<Argument> last;
  std::function<void()> onEvent;
};

TEST(ConnectionPoints, DeliverEventsToEachAdvisedSinkOnce) {
  Guid events = MakeGuid("{34A715A0-6587-11D0-924A-0020AFC7AC4D}");
  bool gone = false;
  Ptr<Thing> container = MakeObject<Thing>(&gone);
  auto point = MakeObject<ConnectionPoint>(events, static_cast<IDerived*>(container.get()));
  auto first = MakeObject<Sink>();
  auto second = MakeObject<Sink>();
  uint32_t a = 0, b = 0, again = 0;
  ASSERT_EQ(point->Advise(first.get(), &a), S_OK);
  ASSERT_EQ(point->Advise(second.get(), &b), S_OK);
  EXPECT_NE(a, b);
  // A second Advise of the same sink is refused and leaves the cookie at 0, so one sink cannot
  // receive an event twice.
  EXPECT_EQ(point->Advise(first.get(), &again), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(again, 0u);
  // Without IDispatch there is nothing to deliver to.
  EXPECT_EQ(point->Advise(static_cast<IOther*>(container.get()), &again), CONNECT_E_CANNOTCONNECT);
  Guid asked;
  point->GetConnectionInterface(&asked);
  EXPECT_EQ(asked, events);

  bool cancel = false;
  // Goes through IOther on purpose: the sink must receive this very pointer, not one changed to
  // the object's identity pointer.
  IUnknown* object = static_cast<IOther*>(container.get());
  point->Fire(250, {Argument::Unknown(object), Argument::Text(u"file:///x.html"), Argument::Int32(7),
                    Argument::Bool(true), Argument::BoolRef(&cancel)});
  ASSERT_EQ(first->ids, std::vector<int32_t>{250});
  ASSERT_EQ(first->last.size(), 5u);
  EXPECT_EQ(first->last[0].object, object);
  EXPECT_EQ(first->last[1].text, u"file:///x.html");
  EXPECT_EQ(first->last[2].number, 7);
  EXPECT_TRUE(first->last[3].flag);
  EXPECT_TRUE(cancel);  // set by a sink through the reference

  // A sink that leaves while an event is delivered does not keep the others from it.
  first->onEvent = [&] { point->Unadvise(a); };
  point->Fire(259, {});
  EXPECT_EQ(second->ids, (std::vector<int32_t>{250, 259}));
  point->Fire(252, {});
  EXPECT_EQ(first->ids, (std::vector<int32_t>{250, 259}));
  EXPECT_EQ(point->Unadvise(a), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(b), S_OK);
  EXPECT_EQ(point->Connections(), 0u);
}

class LoaderTest : public ::testing::Test {
 protected:
  // The probe brings the widget libraries along; a host has them loaded for good, and so does this test, so
  // that unloading the probe leaves them (and what they allocated at their start) in place.
  static void SetUpTestSuite() { dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE); }
  testing_support::TempRoot root;
};

// ASSERT_EQ needs a function returning void, and a failure leaves this helper alone; the calling
// test goes on.
void RegisterModule(const std::string& clsid, const std::string& module) {
  RegKey key;
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\InprocServer32",
                           KEY_ALL_ACCESS, key),
            ERROR_SUCCESS);
  key.WriteString("", module);
}

// The cases follow the order of the checks in CreateInstance, each getting one step further:
// registry entry, file, absolute path, dlopen, exports and factory.
TEST_F(LoaderTest, SaysWhyAClassCannotBeMade) {
  std::string text = (root.path() / "text.so").string();
  // An absolute path to a regular file passes the path checks, so the refusal has to come from
  // dlopen.
  testing_support::WriteFile(text, "no module\n");
  struct Case {
    const char* clsid;
    std::string module;  // empty: not registered
    HRESULT result;
    std::string reason;
  } cases[] = {
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F21}", "", REGDB_E_CLASSNOTREG, "is not registered"},
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F22}", (root.path() / "missing.so").string(), CO_E_DLLNOTFOUND,
       "does not exist"},
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F23}", "libzvProbeBand.so", CO_E_DLLNOTFOUND, "not an absolute path"},
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F24}", text, CO_E_DLLNOTFOUND, "cannot be loaded"},
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F25}", browser_testing::NoExportsModule().string(), CO_E_ERRORINDLL,
       "lacks the export DllGetClassObject"},
      {browser_testing::kProbeUnservedClsid, browser_testing::ProbeModule().string(), CLASS_E_CLASSNOTAVAILABLE,
       "has no factory"},
  };
  for (const auto& c : cases) {
    if (!c.module.empty()) RegisterModule(c.clsid, c.module);
    Ptr<IUnknown> object;
    std::string reason;
    EXPECT_EQ(CreateInstance(MakeGuid(c.clsid), IUnknown::kIid, object.Out(), &reason), c.result) << c.clsid;
    EXPECT_FALSE(object);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  // The last case fails after its module was loaded and entered in the table. Unloading it here
  // lets the next test start without it.
  FreeUnusedLibraries();
}

TEST_F(LoaderTest, LoadsTheRegisteredModuleOnceAndUnloadsItWhenUnused) {
  // Both classes name the same module file, so the second CreateInstance should find the entry the
  // first one made.
  RegisterModule(browser_testing::kProbeBandClsid, browser_testing::ProbeModule().string());
  RegisterModule(browser_testing::kProbeOtherBandClsid, browser_testing::ProbeModule().string());
  Ptr<IUnknown> first, second;
  ASSERT_EQ(CreateInstance(MakeGuid(browser_testing::kProbeBandClsid), IUnknown::kIid, first.Out()), S_OK);
  ASSERT_EQ(CreateInstance(MakeGuid(browser_testing::kProbeOtherBandClsid), IUnknown::kIid, second.Out()), S_OK);
  EXPECT_TRUE(FreeUnusedLibraries().empty());  // objects alive
  first.Reset();
  // One of the two objects is still alive, which is enough to keep the module.
  EXPECT_TRUE(FreeUnusedLibraries().empty());
  second.Reset();
  auto unloaded = FreeUnusedLibraries();
  // A single path for two created objects shows that they shared one table entry.
  ASSERT_EQ(unloaded.size(), 1u);
  EXPECT_EQ(unloaded[0], browser_testing::ProbeModule());
  auto record = browser_testing::ProbeRecord();
  ASSERT_FALSE(record.empty());
  // The probe's own record confirms that the module really left the process, beyond the table
  // dropping its entry.
  EXPECT_EQ(record.back(), "module unloaded");
  EXPECT_EQ(browser_testing::ProbeLines({"CreateInstance"}).size(), 2u);
}

}  // namespace
