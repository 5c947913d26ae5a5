// The library as a host links it: only the exported factories and the interfaces.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "testing/fixtures.h"

namespace {

TEST(SIPoraBoundary, ExportsTheFactoriesWithCLinkage) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so the test looks
  // at the copy it was linked with and never loads a second one.
  void* library = dlopen((testing_support::BinDir() / "libzvSIPora.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"CreateSIPoraPayload", "CreateSIPoraEvent", "CreateSIPoraUserAgent",
                           "CreateCopySIPoraUserAgent", "CreateSIPoraClient", "CreateExSIPoraClient",
                           "CreateSiporaLog"}) {
    // The lookup is by plain name, which a factory compiled without C linkage would not have.
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // The library's own helpers stay inside it.
  EXPECT_EQ(dlsym(library, "_ZN9SIPoraNet14PeekFrameTypeEPKci"), nullptr);
  // Gives back the reference that dlopen took; the library stays loaded for the tests that follow.
  dlclose(library);
}

// The export test reads this list both ways: a name here that the library lacks fails, and so does
// an exported factory that is not listed. A new factory has to be added here too.
const char* const kFactories[] = {
    "CreateSIPoraPayload", "CreateSIPoraEvent",   "CreateSIPoraUserAgent", "CreateCopySIPoraUserAgent",
    "CreateSIPoraClient",  "CreateExSIPoraClient", "CreateSIPoraServer",    "CreateExSIPoraServer",
    "CreateSIPoraMonitor", "CreateExSIPoraMonitor", "CreateSIPoraForkingNotifier",
    "CreateSIPoraResponseTracker", "CreateSiporaLog"};

// The names of the symbols a shared object defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::filesystem::path& file) {
  // The headers are read in place from the image, so the file must be a 64-bit ELF object in the
  // host's byte order.
  std::string image = testing_support::ReadFile(file);
  std::set<std::string> names;
  // An image too short for a header gives an empty set, which the caller then reports as missing
  // factories.
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section holding its strings; st_name is an
    // offset into that section.
    const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
    auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    // Entry 0 of an ELF symbol table is a reserved null symbol.
    for (size_t n = 1; n < count; ++n) {
      // Undefined entries are what the library imports, and local ones cannot be bound to from
      // outside; neither is an export.
      if (symbols[n].st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbols[n].st_info) == STB_LOCAL) continue;
      names.insert(strings + symbols[n].st_name);
    }
  }
  return names;
}

TEST(SIPoraBoundary, ExportsTheFactoriesAndTheInterfaceTypesOnly) {
  std::set<std::string> symbols = DefinedDynamicSymbols(testing_support::BinDir() / "libzvSIPora.so");
  for (const char* name : kFactories) EXPECT_EQ(symbols.count(name), 1u) << name;
  // Type information and tables of the interfaces (I... and IEx... classes), for casts between faces.
  std::regex interfaceType("_ZT[ISV][0-9]+I(Ex)?SIPora[A-Za-z]*");
  std::set<std::string> factories(std::begin(kFactories), std::end(kFactories));
  for (const std::string& name : symbols) {
    // The whole name has to match. "_ZTV13ISIPoraClient" passes as the table of an interface,
    // while "_ZTV12SIPoraClient" fails because the implementing class has no leading I, so a
    // leaked implementation shows up here.
    EXPECT_TRUE(factories.count(name) || std::regex_match(name, interfaceType)) << name;
  }
}

TEST(SIPoraBoundary, ServerSideObjectsThroughTheFactories) {
  IExSIPoraServer* server = CreateExSIPoraServer("hub");
  EXPECT_STREQ(server->GetName(), "hub");
  // Before Start there is no host, and it reads as null rather than as an empty text.
  EXPECT_EQ(server->GetHost(), nullptr);
  EXPECT_EQ(server->GetPort(), 0);
  // The cast goes sideways from one interface to another and is resolved at run time, which is why
  // the library exports the type information of its interfaces.
  EXPECT_NE(dynamic_cast<ISIPora*>(static_cast<ISIPoraServer*>(server)), nullptr);
  EXPECT_NE(dynamic_cast<IExSIPora*>(static_cast<ISIPoraServer*>(server)), nullptr);
  // Stopping a server that was never started is reported as an error, not ignored.
  EXPECT_EQ(server->Stop(), SIPORA_NETWORK_ERROR);
  ISIPoraForkingNotifier* notifier = CreateSIPoraForkingNotifier(server);
  ISIPoraResponseTracker* tracker = CreateSIPoraResponseTracker(nullptr);
  IExSIPoraMonitor* monitor = CreateExSIPoraMonitor();
  // Searching backwards from position 0 can only find the text at the very start, so this is a
  // prefix test and leaves room for a suffix in the default name.
  EXPECT_EQ(std::string(monitor->GetName()).rfind("zvSIPoraMonitor", 0), 0u);
  EXPECT_FALSE(monitor->IsConnected());
  EXPECT_EQ(monitor->CloseConnection(), SIPORA_NETWORK_ERROR);
  monitor->Release();
  tracker->Release();
  // The notifier was built on the server, so it goes first.
  notifier->Release();
  server->Release();
}

TEST(SIPoraBoundary, ClientFacesAndNames) {
  ISIPoraClient* named = CreateSIPoraClient("zvCallController");
  // A name given at creation is final: the call is ignored without an error.
  named->SetName("other");
  EXPECT_STREQ(named->GetName(), "zvCallController");
  EXPECT_FALSE(named->IsConnected());
  EXPECT_NE(dynamic_cast<ISIPora*>(named), nullptr);
  EXPECT_NE(dynamic_cast<IExSIPora*>(named), nullptr);
  int cseq = -1;
  // With no connection the call fails cleanly even though the agents and payload are null.
  EXPECT_EQ(dynamic_cast<ISIPora*>(named)->SendSIPoraMessage(nullptr, nullptr, &cseq, nullptr), SIPORA_NETWORK_ERROR);
  EXPECT_EQ(named->CloseConnection(), SIPORA_NETWORK_ERROR);
  named->Release();

  IExSIPoraClient* unnamed = CreateExSIPoraClient(nullptr);
  EXPECT_EQ(unnamed->GetName(), nullptr);
  // Created without a name, the client takes the first one set and keeps it against later calls.
  unnamed->SetName("first");
  unnamed->SetName("second");
  EXPECT_STREQ(unnamed->GetName(), "first");
  unnamed->Release();

  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  agent->SetName("bob");
  agent->SetPort(5067);
  ISIPoraUserAgent* copy = CreateCopySIPoraUserAgent(agent);
  // Neither agent has a host, and two absent hosts count as equal; the name "bob" and port 5067
  // came over with the copy.
  EXPECT_TRUE(copy->IsEqual(agent));
  copy->Release();
  agent->Release();
}

TEST(SIPoraBoundary, LogOpensDisabledAndStartsOnSetTraceLevel) {
  testing_support::TempRoot root;
  auto file = root.path() / "sipora.log";
  ISIPoraLog* log = CreateSiporaLog();
  EXPECT_EQ(log->GetInterfaceVersion(), 1);
  // The false opens the log switched off: the file is created, but the level of 5 lets nothing of
  // ConnectTo through yet.
  log->Open(file.c_str(), 5, false, 20);
  ISIPoraClient* client = CreateSIPoraClient("c");
  // The connection is meant to fail; the call is made only for the trace it could leave.
  EXPECT_EQ(client->ConnectTo("127.0.0.1", 1, "u", "p"), SIPORA_NETWORK_ERROR);  // traces at level 5
  log->LogMemoryUsage("before");
  log->Close();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(testing_support::ReadFile(file).find("ConnectTo"), std::string::npos);

  log->Open(file.c_str(), 5, false, 20);
  // The same file and level as before, now switched on, so the only difference from the first half
  // is the flag.
  log->SetTraceLevel(5, true, 20);
  EXPECT_EQ(client->ConnectTo("127.0.0.1", 1, "u", "p"), SIPORA_NETWORK_ERROR);
  // Closed before the file is read, so that the check does not hang on when lines are written out.
  log->Close();
  EXPECT_NE(testing_support::ReadFile(file).find("[SIPoraClient::ConnectTo()] : siporaName=c, username=u"),
            std::string::npos);
  client->Release();
  log->Release();
}

}  // namespace
