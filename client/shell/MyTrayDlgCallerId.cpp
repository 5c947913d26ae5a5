// The tray window's caller identification: what an offered, ringing, connected or held call shows.
#include "client/shell/MyTrayDlg.h"

void CMyTrayDlg::ProcessLineOffering(WPARAM wparam, LPARAM) {
  std::unique_ptr<CallInfoMessage> msg(reinterpret_cast<CallInfoMessage*>(wparam));
  (void)msg;
}

void CMyTrayDlg::ProcessLineRingBack(WPARAM wparam, LPARAM) {
  std::unique_ptr<CallInfoMessage> msg(reinterpret_cast<CallInfoMessage*>(wparam));
  (void)msg;
}

void CMyTrayDlg::requestNewInfo(CallInfoMessage* msg) {
  if (!msg) return;
  if (CBalloonHelp* balloon = FindCallBalloon(msg->call_id)) balloon->HideBalloon(true);
  searchCallIdentifierInformation(msg);
}

void CMyTrayDlg::searchCallIdentifierInformation(CallInfoMessage* msg) {
  if (msg) {
    std::unique_ptr<CallInfoMessage>& stored = m_callMessages[msg->call_id];
    if (stored.get() != msg) stored.reset(msg);
  }
  ProcessConfCallInfo(msg);
}

void CMyTrayDlg::ProcessCorporateDirQueryResult(WPARAM wparam, LPARAM) {
  delete reinterpret_cast<DirQueryResultMessage*>(wparam);
}

void CMyTrayDlg::ProcessPersonalDirQueryResult(WPARAM wparam, LPARAM) {
  delete reinterpret_cast<DirQueryResultMessage*>(wparam);
}

CBalloonHelp* CMyTrayDlg::popupBalloon(ContactInfo*, CCallInfo*) { return nullptr; }
