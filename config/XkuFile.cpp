// Loading the block from "xku.xml" and saving it there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string_view>
#include <type_traits>
#include <string>
#include <tinyxml.h>

#include "config/Blowfish.h"
#include "config/CipherKey.h"
#include "config/ConfigBlock.h"
#include "config/ProductRegistry.h"
#include "config/SmallServices.h"
#include "config/Trace.h"
#include "config/XkuConfig.h"
#include "config/XkuUtils.h"

using xku::BlockLock;
using xku::ConfigBlock;
using xku::CopyText;
using xku::FieldText;
using xku::Trace;

namespace xku {

// How one value of the block is kept in the file and taken back from it.
enum class Kind {
  Text,         // text of a child element; an element without text leaves the value alone
  TextOrEmpty,  // text of a child element; an element without text empties the value
  Password,     // text of a child element, the enciphered form; read through the password's slot
  Flag,         // attribute written 0 or 1, read as 1 when its decimal value is above 0
  Number,       // decimal attribute; a missing one leaves the value alone
  Attribute,    // text attribute; a missing one empties the value
  AttributeIfPresent,  // text attribute; a missing one leaves the value alone
  Folder,       // text attribute naming a folder: taken only when present, not empty and whole
};

// One value of the block in the file. Attributes belong to the element at path; the other kinds are child
// elements of it. Every value is saved unless it is loadOnly.
struct XmlField {
  const char* path;  // elements below the root, "/" between levels
  const char* name;  // child element or attribute
  Kind kind;
  size_t offset;     // the value in the block
  size_t width;
  const char* registryName = nullptr;  // load also writes the value to the product's registry key
  bool loadOnly = false;
};

}  // namespace xku

// ---- the file's layout ----------------------------------------------------------------------------------

namespace {

using xku::Kind;
using xku::XmlField;

constexpr char kRightsNotice[] = " Copyright (C) Kestrin Systems. All rights reserved. ";

#define XKU_AT(field) offsetof(ConfigBlock, field), sizeof(ConfigBlock::field)

// In the order save writes them.
constexpr XmlField kFields[] = {
    {"Contact", "name", Kind::Text, XKU_AT(contactName)},
    {"Contact", "company", Kind::Text, XKU_AT(contactCompany)},
    {"Contact", "department", Kind::Text, XKU_AT(contactDepartment)},
    {"Contact", "businessphone", Kind::Text, XKU_AT(contactBusinessPhone)},
    {"Contact", "businessphone2", Kind::Text, XKU_AT(contactBusinessPhone2)},
    {"Contact", "mobilephone", Kind::Text, XKU_AT(contactMobilePhone)},
    {"Contact", "homephone", Kind::Text, XKU_AT(contactHomePhone)},
    {"Contact", "email", Kind::Text, XKU_AT(contactEmail)},
    {"Contact", "sms", Kind::Text, XKU_AT(contactSms)},
    {"Contact", "im", Kind::Text, XKU_AT(contactIm)},
    {"Contact", "voicemail", Kind::Text, XKU_AT(contactVoicemail)},

    {"Servers/sip", "sipaddress", Kind::Text, XKU_AT(sipAddress)},
    {"Servers/sip", "sipport", Kind::Text, XKU_AT(sipPort)},
    {"Servers/sipaccount", "siploginname", Kind::Text, XKU_AT(sipLoginName)},
    {"Servers/sipaccount", "sippassword", Kind::Password, XKU_AT(sipPasswordEncrypted)},
    {"Servers/config", "servermode", Kind::Flag, XKU_AT(serverMode)},
    {"Servers/config", "localtapi", Kind::Flag, XKU_AT(localTapi)},
    {"Servers/smtp", "smtpenable", Kind::Flag, XKU_AT(smtpEnable), nullptr, true},
    {"Servers/smtp", "smtpauthentication", Kind::Flag, XKU_AT(smtpAuthentication), nullptr, true},
    {"Servers/smtp", "smtpaddress", Kind::Text, XKU_AT(smtpAddress)},
    {"Servers/smtp", "smtpport", Kind::Text, XKU_AT(smtpPort)},
    {"Servers/smtp", "smtpaccount", Kind::Text, XKU_AT(smtpAccount)},
    {"Servers/smtp", "smtppassword", Kind::Password, XKU_AT(smtpPasswordEncrypted)},
    {"Servers/callcontroller", "ccaddress", Kind::Text, XKU_AT(callControllerAddress)},
    {"Servers/callcontroller", "ccport", Kind::Text, XKU_AT(callControllerPort)},
    {"Servers/webxml", "webxmladdress", Kind::Text, XKU_AT(webXmlAddress)},
    {"Servers/webxml", "webxmlport", Kind::Text, XKU_AT(webXmlPort)},

    {"Mapi", "option", Kind::Number, XKU_AT(mapiOption)},
    {"Mapi", "enabled", Kind::Flag, XKU_AT(mapiEnabled)},
    {"Mapi", "mapiprofile", Kind::TextOrEmpty, XKU_AT(mapiProfile)},
    {"Mapi", "mapipassword", Kind::Password, XKU_AT(mapiPasswordEncrypted)},

    {"Services", "automatic", Kind::Flag, XKU_AT(servicesAutomatic)},
    {"Services/sipservice", "sipname", Kind::Text, XKU_AT(sipServiceName)},
    {"Services/callcontrollerservice", "ccname", Kind::Text, XKU_AT(callControllerServiceName)},

    {"Options", "autostart", Kind::Flag, XKU_AT(optionsAutostart)},
    {"Options/display", "incomingcall", Kind::Flag, XKU_AT(displayIncomingCall)},
    {"Options/display", "outgoingcall", Kind::Flag, XKU_AT(displayOutgoingCall)},
    {"Options/display", "minimizeondisconnect", Kind::Flag, XKU_AT(displayMinimizeOnDisconnect)},
    {"Options/display", "directorylookup", Kind::Flag, XKU_AT(displayDirectoryLookup)},
    {"Options/display", "outlooklookup", Kind::Flag, XKU_AT(displayOutlookLookup)},
    {"Options/display", "balloontimeout", Kind::Number, XKU_AT(balloonTimeout)},
    {"Options/display", "updateAvailability", Kind::Flag, XKU_AT(updateAvailability)},
    {"Options/display", "idleTime", Kind::Number, XKU_AT(idleTime)},
    {"Options/display", "idleStatus", Kind::AttributeIfPresent, XKU_AT(idleStatus)},
    {"Options/quicksearch", "autoprefixlength", Kind::Number, XKU_AT(autoPrefixLength)},
    {"Options/autorecovery", "enable", Kind::Flag, XKU_AT(autoRecoveryEnable)},
    {"Options/autorecovery", "pollinginterval", Kind::Number, XKU_AT(autoRecoveryPollingInterval)},
    {"Options/calendar", "calendarSync", Kind::Flag, XKU_AT(calendarSync)},
    {"Options/calendar", "pollinginterval", Kind::Number, XKU_AT(calendarPollingInterval)},

    {"Debug", "writelog", Kind::Flag, XKU_AT(writeLog)},
    {"Debug", "level", Kind::Number, XKU_AT(debugLogLevel)},
    {"Debug", "path", Kind::Folder, XKU_AT(installPath)},

    {"About", "Copyright", Kind::TextOrEmpty, XKU_AT(copyright)},
    {"About/Support", "phone", Kind::Attribute, XKU_AT(supportPhone)},
    {"About/Support", "email", Kind::Attribute, XKU_AT(supportEmail)},
    {"About", "HomePage", Kind::TextOrEmpty, XKU_AT(homePage)},
    {"About", "ReportProblemEmail", Kind::TextOrEmpty, XKU_AT(reportProblemEmail)},
    {"About", "FeedbackEmail", Kind::TextOrEmpty, XKU_AT(feedbackEmail)},

    {"Localization/CurrentLanguage", "langName", Kind::Attribute, XKU_AT(languageName), "LanguageEnglishName"},
    {"Localization/CurrentLanguage", "langId", Kind::Number, XKU_AT(languageId), "LanguageID"},
    {"Localization/CurrentLanguage", "langCode", Kind::Attribute, XKU_AT(languageCode), "LanguageCode"},
    {"Localization/LanguagePacks", "path", Kind::Attribute, XKU_AT(languagePacksPath)},

    {"Settings", "IEToolbarSettings", Kind::TextOrEmpty, XKU_AT(ieToolbarSettings)},
    {"Settings", "IESidebarSettings", Kind::TextOrEmpty, XKU_AT(ieSidebarSettings)},
    {"Settings", "OLToolbarSettings", Kind::TextOrEmpty, XKU_AT(olToolbarSettings)},
    {"Settings", "OLViewSettings", Kind::TextOrEmpty, XKU_AT(olViewSettings)},

    {"Hotkeys", "Popup", Kind::TextOrEmpty, XKU_AT(popupHotkey)},
    {"Hotkeys", "Toolbars", Kind::TextOrEmpty, XKU_AT(toolbarsHotkey)},
    {"Hotkeys", "Sidebars", Kind::TextOrEmpty, XKU_AT(sidebarsHotkey)},
};

#undef XKU_AT

constexpr bool IsAttribute(Kind kind) {
  return kind != Kind::Text && kind != Kind::TextOrEmpty && kind != Kind::Password;
}

// Flags are bytes and numbers 32-bit words in the block; a table line that names another field would
// read or write beside it.
constexpr bool WidthsFitKinds() {
  for (const XmlField& f : kFields) {
    if (f.kind == Kind::Flag && f.width != sizeof(uint8_t)) return false;
    if (f.kind == Kind::Number && f.width != sizeof(int32_t)) return false;
    if (f.kind != Kind::Flag && f.kind != Kind::Number && f.width < 2) return false;
  }
  return true;
}
static_assert(WidthsFitKinds());

// A value's field in the block, const when the block is.
template <class T, class Block>
auto* FieldAt(Block& b, const XmlField& f) {
  constexpr bool kConst = std::is_const_v<Block>;
  using Byte = std::conditional_t<kConst, const char, char>;
  return reinterpret_cast<std::conditional_t<kConst, const T, T>*>(reinterpret_cast<Byte*>(&b) + f.offset);
}

// Whether an element of the layout lies at path (some value sits at it or below it).
bool IsElementPath(std::string_view path) {
  for (const XmlField& f : kFields) {
    const std::string_view at(f.path);
    if (at == path || (at.size() > path.size() && at.compare(0, path.size(), path) == 0 && at[path.size()] == '/')) {
      return true;
    }
  }
  return false;
}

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

// Every saved value of the block below root, each element made where its first value is written.
void AddFields(TiXmlElement* root, const ConfigBlock& b) {
  std::map<std::string, TiXmlElement*, std::less<>> elements;
  const auto elementAt = [&](std::string_view path) {
    TiXmlElement* parent = root;
    for (size_t end = 0; end != std::string_view::npos;) {
      end = path.find('/', end + 1);
      const std::string_view prefix = path.substr(0, end);
      auto found = elements.find(prefix);
      if (found == elements.end()) {
        const std::string_view name = prefix.substr(prefix.rfind('/') + 1);
        found = elements.emplace(std::string(prefix), Add(parent, std::string(name).c_str())).first;
      }
      parent = found->second;
    }
    return parent;
  };
  for (const XmlField& f : kFields) {
    if (f.loadOnly) continue;
    TiXmlElement* e = elementAt(f.path);
    switch (f.kind) {
      case Kind::Text:
      case Kind::TextOrEmpty:
      case Kind::Password:
        AddText(e, f.name, FieldText(FieldAt<char>(b, f), f.width).c_str());
        break;
      case Kind::Flag:
        SetFlag(e, f.name, *FieldAt<uint8_t>(b, f));
        break;
      case Kind::Number:
        e->SetAttribute(f.name, *FieldAt<int32_t>(b, f));
        break;
      case Kind::Attribute:
      case Kind::AttributeIfPresent:
      case Kind::Folder:
        e->SetAttribute(f.name, FieldText(FieldAt<char>(b, f), f.width).c_str());
        break;
    }
  }
}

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
    TiXmlElement* root = Add(&doc, FieldText(b.rootName).c_str());
    root->SetAttribute("version", FieldText(b.configVersion).c_str());

    AddFields(root, b);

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
    const char* failure;
  };
  static const Section kSections[] = {
      {"Contact", "<<XkuUtils>>read Contact exception\n"},
      {"Servers", "<<XkuUtils>>read Servers exception\n"},
      {"Services", "<<XkuUtils>>read Services exception\n"},
      {"Mapi", "<<XkuUtils>>read MAPI exception\n"},
      {"Options", "<<XkuUtils>>read Options exception\n"},
      {"Debug", "<<XkuUtils>>read Debug exception\n"},
      {"About", "<<XkuUtils>>read About exception\n"},
      {"Localization", "<<XkuUtils>>read Localization exception\n"},
      {"Settings", "<<XkuUtils>>read Settings exception\n"},
      {"Hotkeys", "<<XkuUtils>>read HOTKEYS_ELEMENT exception\n"},
  };
  for (const Section& section : kSections) {
    TiXmlElement* element = root->FirstChildElement(section.name);
    if (element == nullptr) continue;
    try {
      LoadElement(element, section.name);
    } catch (const std::exception&) {
      // A failed value ends the rest of its section, in the file's order.
      Trace("%s", section.failure);
    }
  }
}

// The element's attributes first, then its children in the file's order: a child is a value of path or an
// element of the layout below it (every element of that name, not only the first).
void XkuConfig::LoadElement(TiXmlElement* element, const std::string& path) {
  for (const XmlField& f : kFields) {
    if (IsAttribute(f.kind) && f.path == path) LoadField(f, element);
  }
  ForEachChild(element, [&](TiXmlElement* child) {
    for (const XmlField& f : kFields) {
      if (!IsAttribute(f.kind) && f.path == path && Named(child, f.name)) LoadField(f, child);
    }
    const std::string childPath = path + "/" + child->Value();
    if (IsElementPath(childPath)) LoadElement(child, childPath);
  });
}

// One value from its element: the element itself for texts and passwords, the holder of the attribute else.
void XkuConfig::LoadField(const XmlField& f, TiXmlElement* e) {
  ConfigBlock& b = B();
  switch (f.kind) {
    case Kind::Text:
      if (const char* text = TextOf(e)) CopyText(FieldAt<char>(b, f), f.width, text);
      return;
    case Kind::TextOrEmpty:
      CopyText(FieldAt<char>(b, f), f.width, TextOf(e));
      return;
    case Kind::Password:
      for (const PasswordSlot& slot : {SipSlot(), SmtpSlot(), MapiSlot()}) {
        if (slot.encrypted == FieldAt<char>(b, f)) LoadPassword(e, slot);
      }
      return;
    case Kind::Flag:
      if (const char* value = e->Attribute(f.name)) *FieldAt<uint8_t>(b, f) = xku::ParseDecimal(value) > 0 ? 1 : 0;
      return;
    case Kind::Number:
      if (const char* value = e->Attribute(f.name)) {
        *FieldAt<int32_t>(b, f) = xku::ParseDecimal(value);
        if (f.registryName) xku::WriteProductNumber(f.registryName, static_cast<uint32_t>(*FieldAt<int32_t>(b, f)));
      }
      return;
    case Kind::Attribute: {
      const char* value = e->Attribute(f.name);
      CopyText(FieldAt<char>(b, f), f.width, value);
      if (f.registryName) xku::WriteProductString(f.registryName, value ? value : "");  // null counts as empty
      return;
    }
    case Kind::AttributeIfPresent:
      if (const char* value = e->Attribute(f.name)) CopyText(FieldAt<char>(b, f), f.width, value);
      return;
    case Kind::Folder: {
      // A cut folder would name another one: an overlong path is not taken.
      const char* value = e->Attribute(f.name);
      if (value && *value && std::strlen(value) < f.width) CopyText(FieldAt<char>(b, f), f.width, value);
      return;
    }
  }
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

namespace {

bool HoldsPassword(const TiXmlElement* e) {
  if (e->Attribute("isEncrypted")) return true;
  for (const XmlField& f : kFields) {
    if (f.kind == Kind::Password && Named(e, f.name)) return true;
  }
  return false;
}

// Every element of the tree, wherever it lies: a password copied into another section is still a password.
void BlankPasswords(TiXmlElement* e) {
  for (; e != nullptr; e = e->NextSiblingElement()) {
    if (HoldsPassword(e)) {
      e->Clear();
    } else {
      BlankPasswords(e->FirstChildElement());
    }
  }
}

}  // namespace

bool CopySettingsWithoutPasswords(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return false;
  try {
    TiXmlDocument doc;
    if (!doc.LoadFile(source) || doc.RootElement() == nullptr) return false;
    BlankPasswords(doc.RootElement());
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return WriteAtomically(target, printer.Str());
  } catch (const std::exception&) {
    Trace("<<XkuUtils>>CopySettingsWithoutPasswords exception\n");
    return false;
  }
}
