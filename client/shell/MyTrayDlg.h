// The tray window. It holds, so far, the state that its hub client's listeners read and write from the client's
// read thread: the connection flags, the CSeqs of the requests they answer, the table of tracked requests and
// the window handle the listeners post to.
#pragma once

#include <atomic>
#include <map>

#include "client/messaging/PayloadText.h"
#include "client/support/Utils.h"
#include "platform/loop/window.h"

class CMyTrayDlg {
 public:
  static constexpr int kNoCSeq = -1;

  platform::WindowHandle GetSafeHwnd() const { return m_hWnd; }

  // Written by the listeners and the GUI thread.
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_reconnectPending{false};
  std::atomic<bool> m_callEventSubscribed{false};
  std::atomic<bool> m_lineReady{false};
  std::atomic<bool> m_lineQueryPending{false};
  // Written by the GUI thread when it sends the request, compared by the listeners; -1 while none is out.
  std::atomic<int> m_lineQueryCSeq{kNoCSeq};
  std::atomic<int> m_callEventCSeq{kNoCSeq};
  std::atomic<int> m_callEventUnsubscribeCSeq{kNoCSeq};
  // Requests awaiting their response by CSeq; every access on either thread holds m_sentRequestsLock.
  std::map<int, XKUMessage> m_sentRequests;
  utils::CriticalSection m_sentRequestsLock;

  platform::WindowHandle m_hWnd = 0;
};
