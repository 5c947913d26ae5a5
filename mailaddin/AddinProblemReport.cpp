// The problem report: a new mail in the mail client, shown at once and then filled in (the report-problem
// address, a subject with today's date, a form to complete with the versions of the system and the suite's
// modules) with an archive of the suite's logs and settings attached. The user sends it, never the add-in.
//
// The archive is packed from "_tmp" copies: the logs belong to other programs that may be writing them. The
// settings file goes in without its passwords, and the archive is readable by its owner only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "addincommon/AddinLog.h"
#include "config/XkuUtils.h"
#include "mailaddin/Addin.h"

namespace mailaddin {

using namespace platform::office;

namespace {

constexpr const char* kArchiveName = "XKUProblemReport.zip";
constexpr const char* kCopySuffix = "_tmp";

// The modules the body lists, in its order, with the blank that three of them carry before their version.
struct Module {
  const char* name;
  bool blank;
  std::string (*version)();
};
const Module kModules[] = {
    {"zvXKUToolbarIE.dll", true, &Configure::GetIEToolbarVersion},
    {"zvXKUAppsIE.dll", false, &Configure::GetIEExpbarVersion},
    {"zvXKUToolbarOutlook.dll", false, &Configure::GetOLToolbarVersion},
    {"zvXKUOutlookView.dll", false, &Configure::GetOLViewVersion},
    {"zvLSS.exe", true, &Configure::GetLSSVersion},
    {"zvSIPora.dll", true, &Configure::GetSIPoraVersion},
    {"zvSIP.dll", false, &Configure::GetSIPVersion},
    {"zvPopup.exe", false, &Configure::GetPopupVersion},
    {"xkuUtils.dll", false, &Configure::GetUtilsVersion},
    {"XkuDialPlan.dll", false, &Configure::GetDialPlanVersion},
    {"XkuMapi.dll", false, &Configure::GetMapiVersion},
    {"QDZVTLR.exe", false, &Configure::GetCallControllerVersion},
    {"zvXKULanguage.dll", false, &Configure::GetLanguageDllVersion},
};

// The part of a path after its last separator.
std::string BareName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The mail client's application as the version names read it; the reference goes with the last Release.
class OutlookVersionSource final : public IOutlookApplication {
 public:
  explicit OutlookVersionSource(Ptr<IApplication> application) : application_(std::move(application)) {}
  std::u16string Version() override { return application_ ? application_->Version() : std::u16string(); }
  void Release() override { delete this; }

 private:
  ~OutlookVersionSource() override = default;
  Ptr<IApplication> application_;
};

// Opens the archive file for the zip writer: made (or emptied) with the owner's rights only, never through a
// link put in its place.
voidpf ZCALLBACK OpenOwnerOnly(voidpf, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_CREATE) == 0) return nullptr;
  const int fd = ::open(static_cast<const char*>(filename), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "w+b");
  if (!file) ::close(fd);
  return file;
}

// A zip archive being written: made on construction, each entry deflated from a file, closed once.
class ZipArchive {
 public:
  explicit ZipArchive(const std::string& path) {
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = &OpenOwnerOnly;
    zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip_) throw std::runtime_error("cannot create the archive");
  }
  ~ZipArchive() {
    if (zip_) zipClose(zip_, nullptr);
  }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  void Add(const std::string& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    if (zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
      throw std::runtime_error("cannot add " + name);
    }
    char chunk[64 * 1024];
    bool ok = true;
    while (ok && in) {
      in.read(chunk, sizeof chunk);
      const std::streamsize n = in.gcount();
      if (n > 0) ok = zipWriteInFileInZip(zip_, chunk, static_cast<unsigned>(n)) == ZIP_OK;
    }
    ok = zipCloseFileInZip(zip_) == ZIP_OK && ok && in.eof();
    if (!ok) throw std::runtime_error("cannot write " + name);
  }

  void Close() {
    const int result = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (result != ZIP_OK) throw std::runtime_error("cannot close the archive");
  }

 private:
  zipFile zip_ = nullptr;
};

// The copy a source is packed from; false when there is none to pack. The settings file is copied without its
// passwords.
bool CopyForArchive(const std::string& source, const std::string& copy) {
  if (source == Configure::GetSettingsFilePath()) return CopySettingsWithoutPasswords(source.c_str(), copy.c_str());
  std::error_code error;
  return std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, error) &&
         !error;
}

// Removes the copy however its packing ends.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    std::error_code error;
    std::filesystem::remove(path, error);
  }
};

}  // namespace

std::vector<std::string> CAddin::ProblemReportSources() {
  return {Configure::GetIEToolbarLogFile(), Configure::GetIEExpbarLogFile(),   Configure::GetOLToolbarLogFile(),
          Configure::GetOLViewLogFile(),    Configure::GetSettingsFilePath(),  Configure::GetPopupLogFile(),
          Configure::GetDialPlanLogFile(),  Configure::GetMapiLogFile(),       Configure::GetLSSTraceLogFile(),
          Configure::GetLanguageLogFile(),  Configure::GetCallControllerLogFile()};
}

std::string CAddin::ProblemReportSubject(const std::tm& localDate) {
  return "Problem Report for XKU Toolbar " + std::to_string(localDate.tm_mon + 1) + "/" +
         std::to_string(localDate.tm_mday) + "/" + std::to_string(localDate.tm_year + 1900);
}

std::string CAddin::ModuleVersionsText(const std::vector<std::string>& versions) {
  std::string text;
  for (size_t i = 0; i < std::size(kModules); ++i) {
    if (i > 0) text += "), ";
    text += kModules[i].name;
    if (kModules[i].blank) text += ' ';
    text += '(';
    if (i < versions.size()) text += versions[i];
  }
  return text + ")";
}

std::string CAddin::ProblemReportBody(const std::string& osVersion, const std::string& ieVersion,
                                      const std::string& outlookVersion, const std::vector<std::string>& versions) {
  std::string body =
      "This Report Problem form can be used to report a problem with the Kestrin Parleon Office product to the "
      "Kestrin development team.";
  body += "\n\n Please add the number of your support case to the subject of this mail, and send a copy of it to "
          "your Kestrin support contact.";
  body += " This mail is for information only: it does not open a support case.";
  body += "\n\n-\tProblem Description: [Please enter detail of the problem that you are reporting]";
  body += "\n\n\n-\tSteps for recreating the problem: [Please list the steps to recreate the problem]";
  body += "\n\n\n-\tYour contact information: [Name, Company, Phone]";
  body += "\n\n\n-\tDo you have an open support case on this issue? If so, please give its service request (case) "
          "number:";
  body += "\n\n\nIn addition to the attachments, other information that we have collected:\n";
  body += "\n-\tOS Version: " + osVersion;
  body += "\n-\tIE Version: " + ieVersion;
  body += "\n-\tOutlook Version: " + outlookVersion;
  body += "\n-\tXKU modules' version: " + ModuleVersionsText(versions);
  body += "\n\nYour suggestions are very important to the XKU development team.";
  body += "\nThank you";
  body += "\n\n\n NOTE: Submitted information to this group will be used by the development team to improve the "
          "product. Kestrin may contact you in return for additional information or suggestion to work around the "
          "issue reported.";
  body += "\n Customers with a support contract may also open a support case by the usual procedure documented on "
          "the Kestrin support web site (https://support.kestrin.example). This tool does not open a new support "
          "case, and no one is bound to contact you about this report.";
  return body;
}

void CAddin::ZipFiles(CAddin* addin, const std::string& archivePath, const std::vector<std::string>& sources) {
  try {
    LogDebug("ZipFiles begins");
    LogDebug("ZipFiles - create an empty zip file - %s", archivePath.c_str());
    ZipArchive archive(archivePath);
    if (addin) addin->m_bProblemReportMade = true;
    for (const std::string& source : sources) {
      if (source.empty()) continue;
      RemoveOnExit copy{source + kCopySuffix};
      if (!CopyForArchive(source, copy.path)) continue;
      const std::string name = BareName(source);
      archive.Add(copy.path, name);
      LogDebug("ZipFiles - add file: %s - alias:%s", copy.path.c_str(), name.c_str());
    }
    LogDebug("ZipFiles - stops");
    archive.Close();
    LogDebug("ZipFiles ends");
  } catch (...) {
    LogDebug("ZipFiles exception");
  }
}

void CAddin::EmailLogFile() {
  LogDebug("CAddin::EmailLogFile");
  if (!m_pConfigure) {
    LogError("CAddin::EmailLogFile - config object NULL - quit");
    return;
  }
  try {
    Ptr<IMailItem> mail;
    if (m_spApp) mail = platform::com::Query<IMailItem>(m_spApp->CreateItem(kMailItemType).get());
    if (!mail) {
      LogError("Can't create new Email");
      return;
    }
    // The window opens first; what follows appears in it as it is set.
    mail->Display();

    std::tm today{};
    if (m_localDate) {
      today = m_localDate();
    } else {
      const std::time_t now = std::time(nullptr);
      localtime_r(&now, &today);
    }
    mail->SetSubject(Utf16(ProblemReportSubject(today)));

    std::vector<std::string> versions;
    for (const Module& module : kModules) versions.push_back(module.version());
    mail->SetBody(Utf16(ProblemReportBody(Configure::GetWindowsVersion(), Configure::GetIEVersion(),
                                          Configure::GetOutlookVersion(new OutlookVersionSource(m_spApp)), versions)));

    const char* address = m_pXkuCfg ? m_pXkuCfg->GetReportProblemEmail() : nullptr;
    mail->SetTo(Utf16(address ? address : ""));

    Ptr<IAttachments> attachments = mail->Attachments();
    const std::string archive = Configure::GetTraceLogFolder() + kArchiveName;
    ZipFiles(this, archive, ProblemReportSources());
    AttachFileToMail(attachments, archive, kArchiveName);
  } catch (...) {
    LogFatal("EmailLogFile exception");
  }
}

}  // namespace mailaddin
