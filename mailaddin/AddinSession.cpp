// The add-in's hub session, line model, call actions, languages, dial box and problem report meet the command
// bar here. Not built yet: each takes its call and does nothing, so that the bar and its events work without
// them.
#include "addincommon/AddinLog.h"
#include "mailaddin/Addin.h"

namespace mailaddin {

void CAddin::ClearPhoneLines(bool) {}
void CAddin::RefreshButtonStatus(bool, int, int, int, int) {}
void CAddin::LoadAvailableLanguages() {}
void CAddin::CreateSIPObjs() {}
void CAddin::StartSipReconnectThread(bool) {}
void CAddin::StopSipReconnectThread() { m_recoveryThread.RequestStop(); }
void CAddin::UnsubscribeAll(bool) {}
void CAddin::ClearListenerReferences() {}
void CAddin::CloseHubSession() {}
void CAddin::EmailLogFile() { LogInfo("CAddin::EmailLogFile - the problem report is not built yet"); }
void CAddin::OnClickButtonDial() {}
void CAddin::OnClickButtonHangUp() {}
void CAddin::OnClickButtonHold() {}
void CAddin::OnClickButtonResume() {}
void CAddin::OnClickButtonAnswer() {}
void CAddin::OnClickButtonPhoneSupport() {}
void CAddin::OnClickButtonOptions() {}
void CAddin::OnClickButtonReconnect() {}
void CAddin::OnClickButtonReloadPhoneLines() {}
void CAddin::OnClickButtonAboutLanguages(const Ptr<ICommandBarControl>&) {}
void CAddin::OnPhoneLineBoxSelect() {}
void CAddin::PrepareDialBox() {}
void CAddin::AttachDialBox() {}

}  // namespace mailaddin
