/*
 * Loads and saves the user's options, among them the dial rules, the priority list, the ring files
 * and the voice mail login, as values of one registry section. Loading takes the location that has
 * this section, while saving goes to the machine location. The lists are stored as numbered values
 * with a count, so both sides must agree on the first number: 1 for dial rules and ring files, 0
 * for priorities. Saving also tidies the caller's object: it drops empty dial rules, sorts the
 * rest and renews their count.
 */
#include <algorithm>
#include <locale>
#include <string>

#include "callcontroller/settings/Location.h"
#include "callcontroller/settings/OptionsDlg.h"
#include "callcontroller/settings/Settings.h"
#include "platform/crypt/crypt.h"

using namespace platform;

namespace {

constexpr const char* kOptionsSection = "Options";

// Dial rules sort by their match digits without case, in the user's collation.
bool MatchLess(const std::unique_ptr<TDialPlanInfo>& a, const std::unique_ptr<TDialPlanInfo>& b) {
  // Built once, at the first comparison. Asking for the user's locale throws if the environment
  // names one the system lacks, and the classic one then takes its place.
  static const std::locale user = [] {
    try {
      return std::locale("");
    } catch (const std::exception&) {
      return std::locale::classic();
    }
  }();
  auto lower = [](std::string s) {
    // The cast matters for characters above 127: where char is signed they would be negative,
    // which tolower does not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string x = lower(a->Match), y = lower(b->Match);
  const auto& collate = std::use_facet<std::collate<char>>(user);
  return collate.compare(x.data(), x.data() + x.size(), y.data(), y.data() + y.size()) < 0;
}

void ReadVoiceMailLogin(const TRegistry& reg, std::string& login) {
  std::vector<uint8_t> blob, plain;
  // The binary form comes first. If it exists but can't be unsealed, the login stays as it was and
  // the text form is not tried.
  if (reg.ReadBinary("VMLogin", blob)) {
    if (UnprotectData(blob, plain)) login.assign(plain.begin(), plain.end());
    return;
  }
  reg.ReadString("VMLogin", login);  // stored in the clear by earlier versions; sealed at the next save
}

}  // namespace

void TOptionsDlg::LoadOptions(TSetupOptions& o) {
  TRegistryEx reg;
  // Chosen by the options section itself, so the options can come from a different place than the
  // settings that LoadSettings reads.
  SettingsLocation where = ChooseLocation(kOptionsSection, reg.Security);
  // If the section can't be opened the options keep what they held, lists included.
  if (!OpenSection(reg, where, kOptionsSection)) return;

  reg.ReadString("PhoneNumber", o.PhoneNumber);
  reg.ReadString("PhoneNumFormat", o.PhoneNumFormat);
  reg.ReadString("SoundFile", o.SoundFile);
  reg.ReadString("VMPhone", o.VMPhone);
  ReadVoiceMailLogin(reg, o.VMLogin);
  reg.ReadString("AreaCode", o.AreaCode);
  reg.ReadString("OfficeCode", o.OfficeCode);
  reg.ReadString("OutsideLine", o.OutsideLine);
  reg.ReadString("LongDistance", o.LongDistance);
  reg.ReadInteger("StandardTransConf", o.StandardTransConf);
  reg.ReadInteger("DirRefreshInterval", o.DirRefreshInterval);
  reg.ReadInteger("RingOption", o.RingOption);
  reg.ReadInteger("MinLongDistance", o.MinLongDistance);
  // Ties each stored name to its field. An absent value leaves the field as it was, so the
  // defaults of the object count.
  const std::pair<const char*, bool*> flags[] = {
      {"AutoConference", &o.AutoConference},     {"EnBlockDialing", &o.EnBlockDialing},
      {"AutoTransfer", &o.AutoTransfer},         {"AutoMinimize", &o.AutoMinimize},
      {"AutoRestore", &o.AutoRestore},           {"DirLookup", &o.DirLookup},
      {"IncomingFlash", &o.IncomingFlash},       {"IncomingSound", &o.IncomingSound},
      {"IncomingDetails", &o.IncomingDetails},   {"IncomingSyncLog", &o.IncomingSyncLog},
      {"OutPreferPrimary", &o.OutPreferPrimary}, {"PriorityForwarding", &o.PriorityForwarding},
      {"PriorityHandling", &o.PriorityHandling}, {"LogIncoming", &o.LogIncoming},
      {"LogOutgoing", &o.LogOutgoing},
  };
  for (const auto& [name, field] : flags) reg.ReadBool(name, *field);

  // Set to 0 first, so that an absent count means no rules rather than the number from an earlier
  // load.
  o.DialPlanCount = 0;
  reg.ReadInteger("DialPlanCount", o.DialPlanCount);
  o.DialPlan.clear();
  for (int i = 1; i <= o.DialPlanCount; ++i) {
    // A new rule for each number, so a missing value keeps the rule's own default and takes
    // nothing from the rule before it.
    auto rule = std::make_unique<TDialPlanInfo>();
    reg.ReadString(Numbered("DialMatch", i), rule->Match);
    reg.ReadInteger(Numbered("DialDel", i), rule->Delete);
    reg.ReadString(Numbered("DialPrefix", i), rule->Prefix);
    reg.ReadString(Numbered("DialName", i), rule->Name);
    o.DialPlan.push_back(std::move(rule));
  }

  o.Priorities.clear();
  // Without a stored count the list still gets its default number of entries, each with default
  // contents where nothing is stored. A stored 0 gives an empty list.
  int32_t count = kDefaultPriorityCount;
  reg.ReadInteger("PriorityCount", count);
  for (int i = 0; i < count; ++i) {
    TPriorityEntry entry;
    reg.ReadInteger(Numbered("Priority", i), entry.Action);
    reg.ReadString(Numbered("PriorityExt", i), entry.Parameter);
    o.Priorities.push_back(std::move(entry));
  }

  for (int i = 1; i <= kRingFileCount; ++i) {
    // Cleared before the read, as an absent value would otherwise leave the old file name in
    // place. "RingFile1" goes to index 0.
    o.RingFiles[i - 1].clear();
    reg.ReadString(Numbered("RingFile", i), o.RingFiles[i - 1]);
  }
}

// Takes the options by a changeable reference because the dial rules are put in order in place. If
// the section can't be opened it returns before that, with the object unchanged.
void TOptionsDlg::SaveOptions(TSetupOptions& o) {
  TRegistry reg;
  if (!OpenSection(reg, MachineLocation(), kOptionsSection)) return;

  reg.WriteBool("AutoConference", o.AutoConference);
  reg.WriteBool("AutoTransfer", o.AutoTransfer);
  reg.WriteBool("AutoMinimize", o.AutoMinimize);
  reg.WriteBool("AutoRestore", o.AutoRestore);
  reg.WriteBool("DirLookup", o.DirLookup);
  reg.WriteInteger("DirRefreshInterval", o.DirRefreshInterval);
  reg.WriteBool("IncomingFlash", o.IncomingFlash);
  reg.WriteBool("IncomingSound", o.IncomingSound);
  reg.WriteBool("EnBlockDialing", o.EnBlockDialing);
  reg.WriteBool("IncomingDetails", o.IncomingDetails);
  reg.WriteBool("IncomingSyncLog", o.IncomingSyncLog);
  reg.WriteBool("OutPreferPrimary", o.OutPreferPrimary);
  reg.WriteString("PhoneNumber", o.PhoneNumber);
  reg.WriteString("PhoneNumFormat", o.PhoneNumFormat);
  reg.WriteInteger("RingOption", o.RingOption);
  reg.WriteString("SoundFile", o.SoundFile);
  reg.WriteString("VMPhone", o.VMPhone);
  // The login digits never lie in the clear: when they cannot be sealed the stored value stays as it was.
  std::vector<uint8_t> sealed;
  // Stored as binary, the form that ReadVoiceMailLogin looks for first.
  if (ProtectData(o.VMLogin, sealed)) reg.WriteBinary("VMLogin", sealed);
  reg.WriteString("AreaCode", o.AreaCode);
  reg.WriteString("OfficeCode", o.OfficeCode);
  reg.WriteString("OutsideLine", o.OutsideLine);
  reg.WriteString("LongDistance", o.LongDistance);
  reg.WriteInteger("MinLongDistance", o.MinLongDistance);

  // Must come before the sort, because MatchLess and the loop below follow the pointers without a
  // check.
  std::erase(o.DialPlan, nullptr);
  // Rules whose match digits compare equal keep their order, so saving again does not shuffle
  // them.
  std::stable_sort(o.DialPlan.begin(), o.DialPlan.end(), MatchLess);
  // Taken from the list after the clean-up, whatever the field held before. Three rules with one
  // empty pointer give 2.
  o.DialPlanCount = static_cast<int32_t>(o.DialPlan.size());
  for (int i = 1; i <= o.DialPlanCount; ++i) {
    const TDialPlanInfo& rule = *o.DialPlan[i - 1];
    reg.WriteString(Numbered("DialMatch", i), rule.Match);
    reg.WriteInteger(Numbered("DialDel", i), rule.Delete);
    reg.WriteString(Numbered("DialPrefix", i), rule.Prefix);
    // An unnamed rule writes no name value.
    if (!rule.Name.empty()) reg.WriteString(Numbered("DialName", i), rule.Name);
  }
  reg.WriteInteger("DialPlanCount", o.DialPlanCount);

  // Numbered from 0 as LoadOptions reads them, so the first entry is "Priority0" with
  // "PriorityExt0".
  for (size_t i = 0; i < o.Priorities.size(); ++i) {
    reg.WriteInteger(Numbered("Priority", static_cast<int>(i)), o.Priorities[i].Action);
    reg.WriteString(Numbered("PriorityExt", static_cast<int>(i)), o.Priorities[i].Parameter);
  }
  reg.WriteInteger("PriorityCount", static_cast<int32_t>(o.Priorities.size()));

  // The number of ring files is fixed, so no count is stored, and an unused place is written as an
  // empty text.
  for (int i = 1; i <= kRingFileCount; ++i) reg.WriteString(Numbered("RingFile", i), o.RingFiles[i - 1]);
  reg.WriteBool("LogIncoming", o.LogIncoming);
  reg.WriteBool("LogOutgoing", o.LogOutgoing);
  reg.WriteBool("PriorityHandling", o.PriorityHandling);
  reg.WriteBool("PriorityForwarding", o.PriorityForwarding);
}
