// Loading the block from "xku.xml" and saving it there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <tinyxml.h>

#include "config/Blowfish.h"
#include "config/CipherKey.h"
#include "config/ConfigBlock.h"
#include "config/SmallServices.h"
#include "config/Trace.h"
#include "config/XkuConfig.h"

using xku::BlockLock;
using xku::ConfigBlock;
using xku::CopyText;
using xku::Trace;

namespace {

constexpr char kRightsNotice[] = " Copyright (C) Kestrin Systems. All rights reserved. ";

// ---- reading ------------------------------------------------------------------------------------------------

// A section's children: only when its first child node is an element (a leading comment or text hides them all).
template <typename Visit>
void ForEachChild(TiXmlElement* section, Visit visit) {
  if (section == nullptr) return;
  TiXmlNode* first = section->FirstChild();
  for (TiXmlElement* e = first ? first->ToElement() : nullptr; e != nullptr; e = e->NextSiblingElement()) visit(e);
}

bool Named(const TiXmlElement* e, const char* name) { return std::strcmp(e->Value(), name) == 0; }

// The text of an element's first child when that child is a text node; null otherwise.
const char* TextOf(const TiXmlElement* e) {
  const TiXmlNode* child = e->FirstChild();
  return child && child->ToText() ? child->Value() : nullptr;
}

// Calls set with a flag attribute (1 when its decimal value is above 0) when the attribute is present.
template <typename Set>
void ReadFlag(const TiXmlElement* e, const char* name, Set set) {
  if (const char* value = e->Attribute(name)) set(xku::ParseDecimal(value) > 0 ? 1 : 0);
}

template <typename Set>
void ReadInt(const TiXmlElement* e, const char* name, Set set) {
  if (const char* value = e->Attribute(name)) set(xku::ParseDecimal(value));
}

// ---- writing ------------------------------------------------------------------------------------------------

TiXmlElement* Add(TiXmlNode* parent, const char* name) {
  return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

// An element with a value: an empty value gets no text node, which load reads as "no text".
void AddText(TiXmlNode* parent, const char* name, const char* value) {
  TiXmlElement* e = Add(parent, name);
  if (value && *value) e->LinkEndChild(new TiXmlText(value));
}

void SetFlag(TiXmlElement* e, const char* name, uint8_t value) { e->SetAttribute(name, value ? 1 : 0); }

constexpr char kTempSuffix[] = ".XXXXXX";

// Temp files of saves that died before their rename. Saves run one at a time under the block's lock, so
// any temp file found by the running save was left by a dead one.
void RemoveStaleTemps(const std::filesystem::path& target) {
  std::error_code error;
  const std::string prefix = target.filename().string() + ".";
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + sizeof kTempSuffix - 2 && name.compare(0, prefix.size(), prefix) == 0 &&
        entry.is_regular_file(error)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

// Writes the file whole or not at all: a temp file beside it, flushed to disk, then renamed over it.
bool WriteAtomically(const std::string& path, const std::string& content) {
  const std::filesystem::path target(path);
  RemoveStaleTemps(target);
  std::string temp = path + kTempSuffix;
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Settings with passwords: owner and group only; a replaced file keeps its owner and group rights.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 0660) | 0600 : 0600;
  bool ok = ::fchmod(fd, mode) == 0;
  size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

bool XkuConfig::save(const char* path) {
  CSingleLock hold(&lock_, true);
  try {
    if (path == nullptr) {
      Trace("<<XkuUtils>>XkuConfig::save error: filename empty\n");
      return false;
    }
    // Saves of all processes are serialised on the block's lock, which also keeps the block still while
    // it is copied.
    BlockLock block(shared_);
    const ConfigBlock& b = B();
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlComment(kRightsNotice));
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = Add(&doc, b.rootName);
    root->SetAttribute("version", b.configVersion);

    TiXmlElement* contact = Add(root, "Contact");
    AddText(contact, "name", b.contactName);
    AddText(contact, "company", b.contactCompany);
    AddText(contact, "department", b.contactDepartment);
    AddText(contact, "businessphone", b.contactBusinessPhone);
    AddText(contact, "businessphone2", b.contactBusinessPhone2);
    AddText(contact, "mobilephone", b.contactMobilePhone);
    AddText(contact, "homephone", b.contactHomePhone);
    AddText(contact, "email", b.contactEmail);
    AddText(contact, "sms", b.contactSms);
    AddText(contact, "im", b.contactIm);
    AddText(contact, "voicemail", b.contactVoicemail);

    TiXmlElement* servers = Add(root, "Servers");
    TiXmlElement* sip = Add(servers, "sip");
    AddText(sip, "sipaddress", b.sipAddress);
    AddText(sip, "sipport", b.sipPort);
    TiXmlElement* account = Add(servers, "sipaccount");
    AddText(account, "siploginname", b.sipLoginName);
    AddText(account, "sippassword", b.sipPasswordEncrypted);
    TiXmlElement* config = Add(servers, "config");
    SetFlag(config, "servermode", b.serverMode);
    SetFlag(config, "localtapi", b.localTapi);
    TiXmlElement* smtp = Add(servers, "smtp");
    AddText(smtp, "smtpaddress", b.smtpAddress);
    AddText(smtp, "smtpport", b.smtpPort);
    AddText(smtp, "smtpaccount", b.smtpAccount);
    AddText(smtp, "smtppassword", b.smtpPasswordEncrypted);
    TiXmlElement* cc = Add(servers, "callcontroller");
    AddText(cc, "ccaddress", b.callControllerAddress);
    AddText(cc, "ccport", b.callControllerPort);
    TiXmlElement* webxml = Add(servers, "webxml");
    AddText(webxml, "webxmladdress", b.webXmlAddress);
    AddText(webxml, "webxmlport", b.webXmlPort);

    TiXmlElement* mapi = Add(root, "Mapi");
    mapi->SetAttribute("option", b.mapiOption);
    SetFlag(mapi, "enabled", b.mapiEnabled);
    AddText(mapi, "mapiprofile", b.mapiProfile);
    AddText(mapi, "mapipassword", b.mapiPasswordEncrypted);

    TiXmlElement* services = Add(root, "Services");
    SetFlag(services, "automatic", b.servicesAutomatic);
    AddText(Add(services, "sipservice"), "sipname", b.sipServiceName);
    AddText(Add(services, "callcontrollerservice"), "ccname", b.callControllerServiceName);

    TiXmlElement* options = Add(root, "Options");
    SetFlag(options, "autostart", b.optionsAutostart);
    TiXmlElement* display = Add(options, "display");
    SetFlag(display, "incomingcall", b.displayIncomingCall);
    SetFlag(display, "outgoingcall", b.displayOutgoingCall);
    SetFlag(display, "minimizeondisconnect", b.displayMinimizeOnDisconnect);
    SetFlag(display, "directorylookup", b.displayDirectoryLookup);
    SetFlag(display, "outlooklookup", b.displayOutlookLookup);
    display->SetAttribute("balloontimeout", b.balloonTimeout);
    SetFlag(display, "updateAvailability", b.updateAvailability);
    display->SetAttribute("idleTime", b.idleTime);
    display->SetAttribute("idleStatus", b.idleStatus);
    Add(options, "quicksearch")->SetAttribute("autoprefixlength", b.autoPrefixLength);
    TiXmlElement* recovery = Add(options, "autorecovery");
    SetFlag(recovery, "enable", b.autoRecoveryEnable);
    recovery->SetAttribute("pollinginterval", b.autoRecoveryPollingInterval);
    TiXmlElement* calendar = Add(options, "calendar");
    SetFlag(calendar, "calendarSync", b.calendarSync);
    calendar->SetAttribute("pollinginterval", b.calendarPollingInterval);

    TiXmlElement* debug = Add(root, "Debug");
    SetFlag(debug, "writelog", b.writeLog);
    debug->SetAttribute("level", b.debugLogLevel);
    debug->SetAttribute("path", b.installPath);

    TiXmlElement* about = Add(root, "About");
    AddText(about, "Copyright", b.copyright);
    TiXmlElement* support = Add(about, "Support");
    support->SetAttribute("phone", b.supportPhone);
    support->SetAttribute("email", b.supportEmail);
    AddText(about, "HomePage", b.homePage);
    AddText(about, "ReportProblemEmail", b.reportProblemEmail);
    AddText(about, "FeedbackEmail", b.feedbackEmail);

    TiXmlElement* localization = Add(root, "Localization");
    TiXmlElement* language = Add(localization, "CurrentLanguage");
    language->SetAttribute("langName", b.languageName);
    language->SetAttribute("langId", b.languageId);
    language->SetAttribute("langCode", b.languageCode);
    Add(localization, "LanguagePacks")->SetAttribute("path", b.languagePacksPath);

    TiXmlElement* settings = Add(root, "Settings");
    AddText(settings, "IEToolbarSettings", b.ieToolbarSettings);
    AddText(settings, "IESidebarSettings", b.ieSidebarSettings);
    AddText(settings, "OLToolbarSettings", b.olToolbarSettings);
    AddText(settings, "OLViewSettings", b.olViewSettings);

    TiXmlElement* hotkeys = Add(root, "Hotkeys");
    AddText(hotkeys, "Popup", b.popupHotkey);
    AddText(hotkeys, "Toolbars", b.toolbarsHotkey);
    AddText(hotkeys, "Sidebars", b.sidebarsHotkey);

    Trace("<<XkuUtils>>XkuConfig::save to file:%s\n", path);
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return WriteAtomically(path, printer.Str());
  } catch (const std::exception&) {
    Trace("<<XkuUtils>>XkuConfig::save exception\n");
    return false;
  }
}

bool XkuConfig::load(const char* path) {
  CSingleLock hold(&lock_, true);
  try {
    Trace("<<XkuUtils>>XkuConfig::load file:%s\n", path ? path : "(null)");
    if (path == nullptr) {
      Trace("<<XkuUtils>>load - no file name\n");
      return false;
    }
    TiXmlDocument doc;
    if (!doc.LoadFile(path)) {
      Trace("<<XkuUtils>>XkuConfig::load - LoadFile fails - can't open file\n");
      return false;
    }
    TiXmlElement* root = doc.FirstChildElement();
    if (root == nullptr) {
      Trace("<<XkuUtils>>XkuConfig::load Root node not found - quit\n");
      return false;
    }
    // The whole load is one change of the block for every other process.
    BlockLock block(shared_);
    SetRootName(root->Value());
    LoadSections(root);
    Trace("<<XkuUtils>>load - ok\n");
    return true;
  } catch (const std::exception&) {
    Trace("<<XkuUtils>>load - exception\n");
    return false;
  }
}

void XkuConfig::LoadSections(TiXmlElement* root) {
  struct Section {
    const char* name;
    void (XkuConfig::*read)(TiXmlElement*);
    const char* failure;
  };
  static const Section kSections[] = {
      {"Contact", &XkuConfig::LoadContact, "<<XkuUtils>>read Contact exception\n"},
      {"Servers", &XkuConfig::LoadServers, "<<XkuUtils>>read Servers exception\n"},
      {"Services", &XkuConfig::LoadServices, "<<XkuUtils>>read Services exception\n"},
      {"Mapi", &XkuConfig::LoadMapi, "<<XkuUtils>>read MAPI exception\n"},
      {"Options", &XkuConfig::LoadOptions, "<<XkuUtils>>read Options exception\n"},
      {"Debug", &XkuConfig::LoadDebug, "<<XkuUtils>>read Debug exception\n"},
      {"About", &XkuConfig::LoadAbout, "<<XkuUtils>>read About exception\n"},
      {"Localization", &XkuConfig::LoadLocalization, "<<XkuUtils>>read Localization exception\n"},
      {"Settings", &XkuConfig::LoadSettings, "<<XkuUtils>>read Settings exception\n"},
      {"Hotkeys", &XkuConfig::LoadHotkeys, "<<XkuUtils>>read HOTKEYS_ELEMENT exception\n"},
  };
  for (const Section& section : kSections) {
    TiXmlElement* element = root->FirstChildElement(section.name);
    if (element == nullptr) continue;
    try {
      (this->*section.read)(element);
    } catch (const std::exception&) {
      Trace("%s", section.failure);
    }
  }
}

void XkuConfig::LoadContact(TiXmlElement* section) {
  struct Field {
    const char* name;
    void (XkuConfig::*set)(const char*);
  };
  static const Field kFields[] = {
      {"name", &XkuConfig::SetContactName},
      {"company", &XkuConfig::SetContactCompany},
      {"department", &XkuConfig::SetContactDepartment},
      {"businessphone", &XkuConfig::SetContactBusinessPhone},
      {"businessphone2", &XkuConfig::SetContactBusinessPhone2},
      {"mobilephone", &XkuConfig::SetContactMobilePhone},
      {"homephone", &XkuConfig::SetContactHomePhone},
      {"email", &XkuConfig::SetContactEmail},
      {"sms", &XkuConfig::SetContactSms},
      {"im", &XkuConfig::SetContactIm},
      {"voicemail", &XkuConfig::SetContactVoicemail},
  };
  ForEachChild(section, [&](TiXmlElement* e) {
    for (const Field& field : kFields) {
      if (Named(e, field.name)) {
        if (const char* text = TextOf(e)) (this->*field.set)(text);
      }
    }
  });
}

void XkuConfig::LoadServers(TiXmlElement* section) {
  ForEachChild(section, [&](TiXmlElement* group) {
    if (Named(group, "sip")) {
      ForEachChild(group, [&](TiXmlElement* e) {
        const char* text = TextOf(e);
        if (Named(e, "sipaddress") && text) SetSipAddress(text);
        if (Named(e, "sipport") && text) SetSipPort(text);
      });
    } else if (Named(group, "sipaccount")) {
      ForEachChild(group, [&](TiXmlElement* e) {
        if (Named(e, "siploginname")) {
          if (const char* text = TextOf(e)) SetSipLoginName(text);
        } else if (Named(e, "sippassword")) {
          LoadPassword(e, SipSlot());
        }
      });
    } else if (Named(group, "config")) {
      ReadFlag(group, "servermode", [&](int v) { SetServerMode(v); });
      ReadFlag(group, "localtapi", [&](int v) { SetLocalTapi(v); });
    } else if (Named(group, "smtp")) {
      ReadFlag(group, "smtpenable", [&](int v) { SetSmtpEnable(v); });
      ReadFlag(group, "smtpauthentication", [&](int v) { SetSmtpAuthentication(v); });
      ForEachChild(group, [&](TiXmlElement* e) {
        const char* text = TextOf(e);
        if (Named(e, "smtpaddress") && text) SetSmtpAddress(text);
        if (Named(e, "smtpport") && text) SetSmtpPort(text);
        if (Named(e, "smtpaccount") && text) SetSmtpAccount(text);
        if (Named(e, "smtppassword")) LoadPassword(e, SmtpSlot());
      });
    } else if (Named(group, "callcontroller")) {
      ForEachChild(group, [&](TiXmlElement* e) {
        const char* text = TextOf(e);
        if (Named(e, "ccaddress") && text) SetCallControllerAddress(text);
        if (Named(e, "ccport") && text) SetCallControllerPort(text);
      });
    } else if (Named(group, "webxml")) {
      ForEachChild(group, [&](TiXmlElement* e) {
        const char* text = TextOf(e);
        if (Named(e, "webxmladdress") && text) SetWebXmlAddress(text);
        if (Named(e, "webxmlport") && text) SetWebXmlPort(text);
      });
    }
  });
}

void XkuConfig::LoadServices(TiXmlElement* section) {
  ReadFlag(section, "automatic", [&](int v) { B().servicesAutomatic = static_cast<uint8_t>(v); });
  ForEachChild(section, [&](TiXmlElement* group) {
    ForEachChild(group, [&](TiXmlElement* e) {
      const char* text = TextOf(e);
      if (text == nullptr) return;
      if (Named(group, "sipservice") && Named(e, "sipname")) SetSipServiceName(text);
      if (Named(group, "callcontrollerservice") && Named(e, "ccname")) SetCallControllerServiceName(text);
    });
  });
}

void XkuConfig::LoadMapi(TiXmlElement* section) {
  ReadInt(section, "option", [&](int v) { SetMapiOption(v); });
  ReadFlag(section, "enabled", [&](int v) { SetMapiEnabled(v); });
  ForEachChild(section, [&](TiXmlElement* e) {
    if (Named(e, "mapiprofile")) SetMapiProfile(TextOf(e));
    if (Named(e, "mapipassword")) LoadPassword(e, MapiSlot());
  });
}

void XkuConfig::LoadOptions(TiXmlElement* section) {
  ReadFlag(section, "autostart", [&](int v) { B().optionsAutostart = static_cast<uint8_t>(v); });
  ForEachChild(section, [&](TiXmlElement* e) {
    if (Named(e, "display")) {
      ReadFlag(e, "incomingcall", [&](int v) { SetDisplayIncomingCall(v); });
      ReadFlag(e, "outgoingcall", [&](int v) { SetDisplayOutgoingCall(v); });
      ReadFlag(e, "minimizeondisconnect", [&](int v) { SetDisplayMinimizeOnDisconnect(v); });
      ReadFlag(e, "directorylookup", [&](int v) { SetDisplayDirectoryLookup(v); });
      ReadFlag(e, "outlooklookup", [&](int v) { SetDisplayOutlookLookup(v); });
      ReadInt(e, "balloontimeout", [&](int v) { SetBalloonTimeout(v); });
      ReadFlag(e, "updateAvailability", [&](int v) { SetUpdateAvailability(v); });
      ReadInt(e, "idleTime", [&](int v) { SetIdleTime(v); });
      if (const char* status = e->Attribute("idleStatus")) SetIdleStatus(status);
    } else if (Named(e, "quicksearch")) {
      ReadInt(e, "autoprefixlength", [&](int v) { SetAutoPrefixLength(v); });
    } else if (Named(e, "autorecovery")) {
      ReadFlag(e, "enable", [&](int v) { SetAutoRecoveryEnable(v); });
      ReadInt(e, "pollinginterval", [&](int v) { SetAutoRecoveryPollingInterval(v); });
    } else if (Named(e, "calendar")) {
      ReadFlag(e, "calendarSync", [&](int v) { SetCalendarSync(v); });
      ReadInt(e, "pollinginterval", [&](int v) { SetCalendarPollingInterval(v); });
    }
  });
}

void XkuConfig::LoadDebug(TiXmlElement* section) {
  ReadFlag(section, "writelog", [&](int v) { SetWriteLog(v); });
  ReadInt(section, "level", [&](int v) { SetDebugLogLevel(v); });
  const char* path = section->Attribute("path");
  // A cut folder would name another one: an overlong path is not taken.
  if (path && *path && std::strlen(path) < sizeof B().installPath) CopyText(B().installPath, path);
}

void XkuConfig::LoadAbout(TiXmlElement* section) {
  ForEachChild(section, [&](TiXmlElement* e) {
    if (Named(e, "Copyright")) SetCopyright(TextOf(e));
    if (Named(e, "Support")) {
      SetSupportPhone(e->Attribute("phone"));
      SetSupportEmail(e->Attribute("email"));
    }
    if (Named(e, "HomePage")) SetHomePage(TextOf(e));
    if (Named(e, "ReportProblemEmail")) SetReportProblemEmail(TextOf(e));
    if (Named(e, "FeedbackEmail")) SetFeedbackEmail(TextOf(e));
  });
}

void XkuConfig::LoadLocalization(TiXmlElement* section) {
  ForEachChild(section, [&](TiXmlElement* e) {
    if (Named(e, "CurrentLanguage")) {
      SetLanguageName(e->Attribute("langName"), true);
      ReadInt(e, "langId", [&](int v) { SetLanguageId(v, true); });
      SetLanguageCode(e->Attribute("langCode"), true);
    } else if (Named(e, "LanguagePacks")) {
      SetLanguagePacksPath(e->Attribute("path"));
    }
  });
}

void XkuConfig::LoadSettings(TiXmlElement* section) {
  ForEachChild(section, [&](TiXmlElement* e) {
    if (Named(e, "IEToolbarSettings")) SetIEToolbarSettings(TextOf(e));
    if (Named(e, "IESidebarSettings")) SetIESidebarSettings(TextOf(e));
    if (Named(e, "OLToolbarSettings")) SetOLToolbarSettings(TextOf(e));
    if (Named(e, "OLViewSettings")) SetOLViewSettings(TextOf(e));
  });
}

void XkuConfig::LoadHotkeys(TiXmlElement* section) {
  ForEachChild(section, [&](TiXmlElement* e) {
    if (Named(e, "Popup")) SetPopupHotkey(TextOf(e));
    if (Named(e, "Toolbars")) SetToolbarsHotkey(TextOf(e));
    if (Named(e, "Sidebars")) SetSidebarsHotkey(TextOf(e));
  });
}

void XkuConfig::LoadPassword(TiXmlElement* element, const PasswordSlot& slot) {
  const char* text = TextOf(element);
  if (text == nullptr) {
    CopyText(slot.plain, slot.plainWidth, "");
    CopyText(slot.encrypted, slot.encryptedWidth, "");
    return;
  }
  // The flag is a working field of load: whatever happens below, it is 1 again afterwards.
  struct Restore {
    uint8_t& flag;
    ~Restore() { flag = 1; }
  } restore{slot.readEncrypted};
  if (const char* flag = element->Attribute("isEncrypted")) {
    slot.readEncrypted = xku::ParseDecimal(flag) > 0 ? 1 : 0;
    if (&slot.readEncrypted == &B().sipReadEncrypted) {
      Trace("<<XkuUtils>>pIsEncrypted=");
      Trace("%s", flag);
      Trace("<<XkuUtils>>\n");
    }
  } else {
    Trace("%s", slot.missingFlagTrace);
  }
  if (slot.readEncrypted == 0) {
    SetPassword(slot, text);
    return;
  }
  const std::string plain = xku::BlowFishHexDecrypt(xku::CipherKey(), text);  // may throw: ends the section
  // Either text cut to its field would pair a password with another one's cipher: keep both as they were.
  if (std::strlen(text) >= slot.encryptedWidth || plain.size() >= slot.plainWidth) {
    Trace("<<XkuUtils>>XkuConfig::load - %s: password does not fit its field - kept\n", slot.setter);
    return;
  }
  CopyText(slot.encrypted, slot.encryptedWidth, text);
  CopyText(slot.plain, slot.plainWidth, plain.c_str());
}
