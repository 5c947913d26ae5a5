// The small progress window of the two local services: it starts and stops them at the program's start and end
// and shows, one line at a time, how the tray window's log-in and line query get on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/message_window.h"

class IXKULanguage;
namespace xku {
class ResourcePack;
}

constexpr uint32_t MY_SERVICES_TIMER = 2005;
constexpr int kServicesTimerPeriodMs = 1000;

class CServicesInfo : public platform::ui::MessageWindow {
 public:
  static constexpr uint32_t kTemplateId = 331;
  static constexpr uint32_t kResultField = 1074;
  static constexpr uint32_t kStatusLine = 1075;
  // Results of startServices and stopServices.
  enum Result : int { kAllDone = 0, kSipServerFailed = 1, kCallControllerFailed = 2, kBothFailed = 3 };

  explicit CServicesInfo(HWND parent = HWND{});
  ~CServicesInfo() override;

  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }
  // The window from dialog 331 of the module; false without one or when it cannot be made.
  bool Create(xku::ResourcePack* module);

  int startServices();
  int stopServices(bool force);
  void Close();

  // Progress reports: the status line and the result field.
  void connectingToSIP(const char* name);
  void connectedToSIP(const char* name);
  void Error(const char* status, const char* result);
  void sendLineQuery(const char* phone);
  void gotLines(const char* phone);
  void noLine(const char* phone);
  void disconnectedFromSIP(const char* name);
  void sendSubscription(const char* phone);
  void subscriptionAuthorized(const char* phone);
  void subscriptionDenied(const char* phone);
  void publisherConnected(const char* name);
  void publisherDisconnected(const char* name);
  void MAPIConnected();
  void MAPIDisconnected();
  void sendDirQuery(const char* phone);

  // What the two fields show (empty without a window).
  std::u16string StatusText() const;
  std::u16string ResultText() const;
  bool ServicesAutomatic() const { return m_servicesAutomatic; }

  struct ServiceTexts;

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_servicesMap; }

 private:
  bool OnInitDialog();
  void OnTimer(WPARAM id);
  std::u16string Text(uint32_t id, const char16_t* fallback) const;
  void SetStatus(const std::u16string& text);
  void SetResult(const std::u16string& text);
  // Text 30167, " [", the phone name and "]", held to the line's buffer.
  std::u16string PhoneLine(const char* phone) const;
  std::u16string PublisherName(const char* name) const;
  // One service's start or stop with its texts; true when done.
  bool StartOne(const std::string& service, const ServiceTexts& texts);
  bool StopOne(const std::string& service, const ServiceTexts& texts);

  platform::ui::MessageMap m_servicesMap;
  HWND m_parent;
  bool m_servicesAutomatic = false;
  IXKULanguage* m_pLanguage = nullptr;
};
