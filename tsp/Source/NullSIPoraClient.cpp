#include "tsp/Source/SIPoraClient.h"

#include "tsp/Source/TspTrace.h"

SIPoraClient::SIPoraClient(const char* /*userName*/) { TSP_TRACE(TRACE_DEVICE, "SIPoraClient::SIPoraClient"); }
int SIPoraClient::Attach(void* /*listener*/) { return 0; }
int SIPoraClient::Connect(int /*port*/, const char* /*user*/, const char* /*password*/) { return kNotDone; }
int SIPoraClient::Start(const std::string& /*eventName*/, const char* /*user*/, const char* /*password*/) {
  return kNotDone;
}
int SIPoraClient::MakeCall(const char* /*destAddress*/, int /*addressId*/) { return kNotDone; }
int SIPoraClient::Answer(int /*lineInstance*/, int /*callRef*/) { return kNotDone; }
int SIPoraClient::Drop(int /*lineInstance*/, int /*callRef*/) { return kNotDone; }
int SIPoraClient::Hold(int /*lineInstance*/, int /*callRef*/) { return kNotDone; }
int SIPoraClient::Unhold(int /*lineInstance*/, int /*callRef*/) { return kNotDone; }
int SIPoraClient::Forward(const char* /*number*/, int /*lineInstance*/) { return kNotDone; }
int SIPoraClient::Pickup(const char* /*number*/, int /*lineInstance*/) { return kNotDone; }
int SIPoraClient::Transfer() { return kNotDone; }
int SIPoraClient::Conference() { return kNotDone; }
