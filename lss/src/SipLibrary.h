// The hub's way to the outside SIP library: its factories and process-wide functions behind one interface, so
// that the hub and its tracker can run on another back-end (tests use a scripted one). The objects a back-end
// hands out are those of zvsip/ZvSip.h, each given back with its own Release.
#pragma once

#include <functional>

#include "lss/src/zvsip/ZvSip.h"

class ISipLibrary {
 public:
  virtual ~ISipLibrary() = default;
  virtual int SetCompatibilityVersion(const char* token) = 0;
  virtual IZvSipLog* CreateLog() = 0;
  virtual int GetHostIp(char* buffer, int size) = 0;
  virtual bool GetMacAddressInUse(char* buffer, int size) = 0;
  virtual const char* SetPreferredMacAddresses(const char* const* macAddresses) = 0;
  virtual bool IsPortAvailForUA(int port) = 0;
  virtual IZvSipUserAgent* CreateSipUserAgent() = 0;
  virtual IZvSipEvent* CreateSipEvent(const char* name) = 0;
  virtual IZvSipPayload* CreateSipPayload(int bodySize) = 0;
  virtual IZvSipString* MakeString(const char* text) = 0;
  virtual const char* GetEnumStatusText(int status) = 0;
};

// The default back-end: the zvSIP library on libre.
ISipLibrary& LibreSipLibrary();

// The first UDP port from the "LSS SIP UDP port" setting on that the library can bind an agent to; -1 when no
// port up to 65535 is free.
int FindFreeUdpPort(ISipLibrary& sip);
// The same search from the port first on.
int FindFreeUdpPort(ISipLibrary& sip, int first);

// A port found free may be bound by another program before the agent binds it. Starts agent on port, else on
// the next free ports, at most kAgentStartTries in all; identify gives the agent its identity for the port it is
// to start on. The port the agent was started on, or -1 (identity refused, start failed for another reason, or
// no port left).
constexpr int kAgentStartTries = 8;
int StartOnFreeUdpPort(ISipLibrary& sip, IZvSipUserAgent& agent, int port, const std::function<bool(int)>& identify);
