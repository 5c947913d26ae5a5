// The library as a host links it: only the exported factories and the interfaces.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ipc/src/ISIPora.h"
#include "testing/fixtures.h"

namespace {

TEST(SIPoraBoundary, ExportsTheFactoriesWithCLinkage) {
  void* library = dlopen((testing_support::BinDir() / "libzvSIPora.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"CreateSIPoraPayload", "CreateSIPoraEvent", "CreateSIPoraUserAgent",
                           "CreateCopySIPoraUserAgent", "CreateSIPoraClient", "CreateExSIPoraClient",
                           "CreateSiporaLog"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // The library's own helpers stay inside it.
  EXPECT_EQ(dlsym(library, "_ZN9SIPoraNet14PeekFrameTypeEPKci"), nullptr);
  dlclose(library);
}

TEST(SIPoraBoundary, ClientFacesAndNames) {
  ISIPoraClient* named = CreateSIPoraClient("zvCallController");
  named->SetName("other");
  EXPECT_STREQ(named->GetName(), "zvCallController");
  EXPECT_FALSE(named->IsConnected());
  EXPECT_NE(dynamic_cast<ISIPora*>(named), nullptr);
  EXPECT_NE(dynamic_cast<IExSIPora*>(named), nullptr);
  int cseq = -1;
  EXPECT_EQ(dynamic_cast<ISIPora*>(named)->SendSIPoraMessage(nullptr, nullptr, &cseq, nullptr), SIPORA_NETWORK_ERROR);
  EXPECT_EQ(named->CloseConnection(), SIPORA_NETWORK_ERROR);
  named->Release();

  IExSIPoraClient* unnamed = CreateExSIPoraClient(nullptr);
  EXPECT_EQ(unnamed->GetName(), nullptr);
  unnamed->SetName("first");
  unnamed->SetName("second");
  EXPECT_STREQ(unnamed->GetName(), "first");
  unnamed->Release();

  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  agent->SetName("bob");
  agent->SetPort(5067);
  ISIPoraUserAgent* copy = CreateCopySIPoraUserAgent(agent);
  EXPECT_TRUE(copy->IsEqual(agent));
  copy->Release();
  agent->Release();
}

TEST(SIPoraBoundary, LogOpensDisabledAndStartsOnSetTraceLevel) {
  testing_support::TempRoot root;
  auto file = root.path() / "sipora.log";
  ISIPoraLog* log = CreateSiporaLog();
  EXPECT_EQ(log->GetInterfaceVersion(), 1);
  log->Open(file.c_str(), 5, false, 20);
  ISIPoraClient* client = CreateSIPoraClient("c");
  EXPECT_EQ(client->ConnectTo("127.0.0.1", 1, "u", "p"), SIPORA_NETWORK_ERROR);  // traces at level 5
  log->LogMemoryUsage("before");
  log->Close();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(testing_support::ReadFile(file).find("ConnectTo"), std::string::npos);

  log->Open(file.c_str(), 5, false, 20);
  log->SetTraceLevel(5, true, 20);
  EXPECT_EQ(client->ConnectTo("127.0.0.1", 1, "u", "p"), SIPORA_NETWORK_ERROR);
  log->Close();
  EXPECT_NE(testing_support::ReadFile(file).find("[SIPoraClient::ConnectTo()] : siporaName=c, username=u"),
            std::string::npos);
  client->Release();
  log->Release();
}

}  // namespace
