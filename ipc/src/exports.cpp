// The exported factories. Objects are made here and freed by their own Release, so that host and library
// never free each other's memory.
#include <new>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraClient.h"
#include "ipc/src/SIPoraForkingNotifier.h"
#include "ipc/src/SIPoraLogImp.h"
#include "ipc/src/SIPoraMonitor.h"
#include "ipc/src/SIPoraResponseTracker.h"
#include "ipc/src/SIPoraServer.h"
#include "ipc/src/SIPoraValues.h"

extern "C" {

// As in the other factories, null comes back when there is no memory for the object itself, so the
// host has to test the result.
SIPORA_API ISIPoraPayload* CreateSIPoraPayload(int capacity) { return new (std::nothrow) SIPoraPayload(capacity); }

SIPORA_API ISIPoraEvent* CreateSIPoraEvent(const char* name) { return new (std::nothrow) SIPoraEvent(name); }

SIPORA_API ISIPoraUserAgent* CreateSIPoraUserAgent() { return new (std::nothrow) SIPoraUserAgent(); }

// A null agent is allowed and gives the same blank object as CreateSIPoraUserAgent: absent name
// and host, port 0, tag 0.
SIPORA_API ISIPoraUserAgent* CreateCopySIPoraUserAgent(ISIPoraUserAgent* agent) {
  auto* copy = new (std::nothrow) SIPoraUserAgent();
  if (copy && agent) copy->CopyFrom(agent);
  return copy;
}

SIPORA_API ISIPoraClient* CreateSIPoraClient(const char* name) { return new (std::nothrow) SIPoraClient(name); }

// The same class as above serves both factories; only the interface the host receives differs. The
// server and monitor pairs work alike.
SIPORA_API IExSIPoraClient* CreateExSIPoraClient(const char* name) { return new (std::nothrow) SIPoraClient(name); }

SIPORA_API ISIPoraServer* CreateSIPoraServer(const char* name) { return new (std::nothrow) SIPoraServer(name); }

SIPORA_API IExSIPoraServer* CreateExSIPoraServer(const char* name) {
  return new (std::nothrow) SIPoraServer(name);
}

SIPORA_API ISIPoraMonitor* CreateSIPoraMonitor() { return new (std::nothrow) SIPoraMonitor(); }

SIPORA_API IExSIPoraMonitor* CreateExSIPoraMonitor() { return new (std::nothrow) SIPoraMonitor(); }

// The sender is passed on to the notifier as it is, with no null check here.
SIPORA_API ISIPoraForkingNotifier* CreateSIPoraForkingNotifier(ISIPora* sender) {
  return new (std::nothrow) SIPoraForkingNotifier(sender);
}

SIPORA_API ISIPoraResponseTracker* CreateSIPoraResponseTracker(ISIPoraResponseListener* listener) {
  return new (std::nothrow) SIPoraResponseTracker(listener);
}

// Clients are never handed this object, yet their calls are traced to the file it opens, as the
// boundary tests show.
SIPORA_API ISIPoraLog* CreateSiporaLog() { return new (std::nothrow) SIPoraLogImp(); }
}
