// Line discovery: register a phone on a connection of its own, read its lines, report them and unregister,
// all on the calling thread.
#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "phoneproto/LankoReceived.h"
#include "phoneproto/LankoStationMessages.h"
#include "phoneproto/ZvLankoTapi.h"

namespace {

using DiscoveryReceived = LankoReceived<3000>;

// The smaller callback seen as the larger one; errors are not passed on.
class LinesInfoAdapter final : public ILinesInfoEx {
 public:
  // The pointer is used without a null check, so it must not be null; both exported functions that
  // build an adapter branch off before this when the caller gave no callback.
  explicit LinesInfoAdapter(ILinesInfo* info) : info_(info) {}
  void fire_RouterConnected(ILankoLines* lines) override { info_->fire_RouterConnected(lines); }
  void fire_FoundRouter() override { info_->fire_FoundRouter(); }
  void fire_Connected() override { info_->fire_Connected(); }
  void fire_FoundLine(int instance, const char* number, const char* name) override {
    info_->fire_FoundLine(instance, number, name);
  }
  // A user of the smaller callback learns of a failure just from the false result of the exported
  // function; code and text end here.
  void fire_LinesError(int, const char*) override {}
  int Reserved(int) override { return 0; }

 private:
  ILinesInfo* info_;
};

// Translates the per-line callback that GetLinesInfo expects into the user's callback. It accepts
// a null target, so ReportLines can pass it on without asking whether a callback exists.
class FoundLineForwarder final : public IFoundLineInfo {
 public:
  explicit FoundLineForwarder(ILinesInfoEx* info) : info_(info) {}
  void OnFoundLine(int instance, const char* number, const char* name) override {
    if (!info_) return;
    LANKO_TRACE(5, "fire_FoundLine(..)");
    info_->fire_FoundLine(instance, number, name);
  }

 private:
  ILinesInfoEx* info_;
};

// One discovery: the connection, the callback and the common steps of both variants.
class Discovery {
 public:
  Discovery(int port, ILinesInfoEx* info) : socket_(static_cast<uint16_t>(port), ""), info_(info) {}

  // The text is traced even without a callback. The pointer handed to the callback belongs to the
  // caller's string and is valid just for the duration of the call.
  void Error(int code, const std::string& text) {
    LANKO_TRACE(1, text);
    if (info_) info_->fire_LinesError(code, text.c_str());
  }

  // Must succeed before any other step: it also fills localAddress_ and localPort_, which later
  // messages carry. A null server name becomes the empty text, because a std::string must not be
  // built from null.
  bool Connect(const char* server) {
    if (!socket_.Connect({}, server ? server : "")) {
      Error(6, "Socket connection : error");
      return false;
    }
    LANKO_TRACE(5, "fire_FoundRouter(..)");
    if (info_) info_->fire_FoundRouter();
    // The local end is read after connecting, since the system settles address and port with the
    // connection.
    socket_.LocalAddress(localAddress_, localPort_);
    LANKO_TRACE(3, "Socket local address reported as " + platform::Ipv4Text(localAddress_) + ":" +
                       std::to_string(localPort_));
    return true;
  }

  void SendIpPort() {
    WrapperIpPortMessage ipPort;
    // htons puts the high byte first in memory: port 5060 is 0x13C4 and is stored as 13 C4 on any
    // host. Before Connect the port would still be 0.
    ipPort.payload().StationIpPort = htons(localPort_);
    LANKO_SEND(socket_, ipPort);
  }

  // The answer to the registration in hand: true for a RegisterAck; the errors are reported.
  bool Registered(bool readFailed) {
    // The rejection is tested before the acknowledgement because it brings its own text, which is
    // passed on as error 8. After a failed read the buffer may not hold an answer to this request,
    // so it is not looked at.
    if (!readFailed && in_.Is(RegisterRejectMessage::kId)) {
      Error(8, in_.TextAfterId(32));
      return false;
    }
    RegisterAckMessage ack;
    // Covers a failed read, a message of another kind and an empty buffer alike. After a failed
    // read in ZvGetLankoLinesEx the user therefore gets error 2 first and then error 7.
    if (readFailed || !in_.As(ack)) {
      Error(7, "Error : can not get RegisterAckMessage.");
      return false;
    }
    return true;
  }

  // The button template in hand turned into the lines and reported.
  bool ReportLines(int* lineCount) {
    if (!in_.Is(ButtonTemplateMessage::kId)) {
      Error(7, "Error : don't get the message ButtonTemplateMessage => missing line info");
      return false;
    }
    std::vector<LankoLineStatus> lines;
    std::vector<LankoSpeedDialLinesStatus> speedDials;
    FoundLineForwarder found(info_);
    // Needs the socket besides the template in hand, and a false result is reported as a read
    // error. Lines go to the user one by one through the forwarder, before the complete list is
    // reported below.
    if (!ZvLankoTapi::GetLinesInfo(socket_, in_.data, in_.length, lines, speedDials, &found, false, nullptr)) {
      Error(2, "Read Socket Error");
      return false;
    }
    // This is the one place that writes the count, so on a failed discovery the caller's variable
    // keeps its old value.
    if (lineCount) *lineCount = static_cast<int>(lines.size());
    LANKO_TRACE(5, "fire_RouterConnected(..)");
    if (info_) {
      // The view refers to the local vector, and both are gone when this function returns; the
      // pointer given to the callback is good just during that call.
      LankoLines<LankoLineStatus> view(lines);
      info_->fire_RouterConnected(&view);
    }
    return true;
  }

  // Every path that reached a RegisterAck ends here.
  bool Finish(bool result) {
    // Unregistering needs the open connection, so it has to come before Close. The result is
    // passed through unchanged, which lets callers end with one return statement.
    ZvLankoTapi::UnregisterAndWait(socket_, 20);
    socket_.Close();
    return result;
  }

  LankoSocket socket_;
  ILinesInfoEx* info_;
  // One buffer serves all waits, so a message has to be evaluated before the next wait replaces
  // it.
  DiscoveryReceived in_;
  uint8_t localAddress_[4] = {};
  uint16_t localPort_ = 0;
};

}  // namespace

extern "C" {

// Asks for a token first, then registers, then requests the button template. Before the
// RegisterAck a failure just closes the socket; after it, each exit goes through Finish so that
// the server is told.
ZV_LANKO_EXPORT bool ZvGetLankoLinesEx(const char* server, int port, const char* userName, const char* password,
                                       int* lineCount, ILinesInfoEx* info) {
  Discovery d(port, info);
  if (!d.Connect(server)) return false;
  d.SendIpPort();
  LANKO_SEND(d.socket_, WrapperRegisterTokenReqMessage(userName ? userName : ""));
  if (!LANKO_WAIT(d.in_, d.socket_, 3000)) {
    d.Error(2, "Read Socket Error after send RegisterTokenReqMessage");
    d.socket_.Close();
    return false;
  }
  LANKO_SEND(d.socket_, WrapperRegisterMessage(password ? password : "", 3));
  bool readFailed = false;
  // A RegisterTokenAck answers the token request and not the registration, so it is skipped like
  // an empty buffer. After the first wait at most 11 more follow; if no real answer has come by
  // then, Registered reports error 7.
  for (int waits = 0; (d.in_.Empty() || d.in_.Is(LankoId::RegisterTokenAck)) && waits < 11; ++waits) {
    if (!LANKO_WAIT(d.in_, d.socket_, 3000)) {
      d.Error(2, "Read Socket Error after send RegisterMessage");
      readFailed = true;
      break;
    }
  }
  if (!d.Registered(readFailed)) {
    d.socket_.Close();
    return false;
  }
  LANKO_SEND(d.socket_, LankoEmptyMessage(LankoId::ButtonTemplateReqMessage));
  // Empties the buffer so that the RegisterAck still in it cannot be taken for the answer to the
  // template request.
  d.in_.length = 0;
  // The first wait is free; only the further ones count towards the limit.
  bool read = LANKO_WAIT(d.in_, d.socket_, 3000);
  // Unrelated messages are skipped, but not without limit: an empty wait costs 4 and a message
  // costs 1. Five empty waits reach 20 (4, 8, 12, 16, 20), as do twenty messages, or two empty
  // waits with twelve messages. When the limit ends the loop, ReportLines rejects what is in hand
  // with error 7.
  for (int count = 0; read && count < 20 && (d.in_.Empty() || ZvLankoTapi::IsInterfereMessage(d.in_.Id()));) {
    read = LANKO_WAIT(d.in_, d.socket_, 3000);
    count += d.in_.Empty() ? 4 : 1;
  }
  if (!read) {
    d.Error(2, "Read Socket Error after send ButtonTemplateReqMessage");
    return d.Finish(false);
  }
  return d.Finish(d.ReportLines(lineCount));
}

// Registers as a phone would: alarm, registration and port go out together without a token
// request, and then each answer gets a single wait. Nothing is skipped here, so a message of
// another kind in place of the expected RegisterAck or button template ends the discovery.
ZV_LANKO_EXPORT bool ZvGetLankoLines4SimulatePhoneEx(const char* server, int port, const char* userName,
                                                     int* lineCount, ILinesInfoEx* info) {
  Discovery d(port, info);
  if (!d.Connect(server)) return false;
  const std::string name = userName ? userName : "";
  WrapperAlarmMessage alarm;
  alarm.payload().AlarmSeverity = 2;
  // snprintf cuts an overlong name to the array and still writes the closing NUL. The name SEP1
  // gives "25: Name=SEP1 Load=TSP v2.4 Last=Initialized".
  std::snprintf(alarm.payload().DisplayMsg, sizeof alarm.payload().DisplayMsg,
                "25: Name=%s Load=%s Last=Initialized", name.c_str(), "TSP v2.4");
  // The four address bytes are copied in the order in which Connect stored them, with no
  // conversion of byte order.
  std::memcpy(alarm.payload().Parm2, d.localAddress_, 4);
  LANKO_SEND(d.socket_, alarm);
  WrapperRegisterMessage registration(name, 3);
  std::memcpy(registration.payload().IpAddress, d.localAddress_, 4);
  registration.payload().DeviceType = 7;
  LANKO_SEND(d.socket_, registration);
  d.SendIpPort();
  const bool readFailed = !LANKO_WAIT(d.in_, d.socket_, 5000);
  if (readFailed) {
    d.Error(2, "Expect RegisterAckMessage but read Socket Error");
    d.socket_.Close();
    return false;
  }
  if (!d.Registered(false)) {
    d.socket_.Close();
    return false;
  }
  LANKO_TRACE(5, "fire_Connected()");
  // This variant alone reports the accepted registration as an event of its own; ZvGetLankoLinesEx
  // goes on without it.
  if (info) info->fire_Connected();
  if (!LANKO_WAIT(d.in_, d.socket_, 5000)) {
    d.Error(2, "Expect CapabilitiesReqMessage but read Socket Error");
    return d.Finish(false);
  }
  // The capabilities are sent just when asked for. Another message at this point is dropped and
  // the sequence goes on.
  if (d.in_.Is(LankoId::CapabilitiesReqMessage)) {
    static constexpr int32_t kCodes[] = {4, 2, 12, 0};
    // The message comes back as a pointer that this function has to free; the unique_ptr does so
    // at the end of the block, after the send.
    std::unique_ptr<WrapperCapabilitiesResMessage> capabilities(BuildCapabilitiesRes(kCodes));
    LANKO_SEND(d.socket_, *capabilities);
  }
  LANKO_SEND(d.socket_, LankoEmptyMessage(LankoId::VersionReqMessage));
  // The result is ignored on purpose of the sequence: the version is not used, and a broken
  // connection shows up at the checked wait below.
  LANKO_WAIT(d.in_, d.socket_, 5000);
  WrapperHeadsetStatusMessage headset;
  headset.payload().HeadsetMode = 2;
  LANKO_SEND(d.socket_, headset);
  LANKO_SEND(d.socket_, LankoEmptyMessage(LankoId::ButtonTemplateReqMessage));
  if (!LANKO_WAIT(d.in_, d.socket_, 5000)) {
    d.Error(2, "Expect ButtonTemplateMessage but read Socket Error");
    return d.Finish(false);
  }
  return d.Finish(d.ReportLines(lineCount));
}

ZV_LANKO_EXPORT bool ZvGetLankoLines(const char* server, int port, const char* userName, const char* password,
                                     int* lineCount, ILinesInfo* info) {
  // Without a callback no adapter is built, because a non-null adapter would pass the null checks
  // of Discovery and then call through a null pointer.
  if (!info) return ZvGetLankoLinesEx(server, port, userName, password, lineCount, nullptr);
  // The adapter may live on the stack because discovery runs on this thread and is over when the
  // call returns.
  LinesInfoAdapter adapter(info);
  return ZvGetLankoLinesEx(server, port, userName, password, lineCount, &adapter);
}

ZV_LANKO_EXPORT bool ZvGetLankoLines4SimulatePhone(const char* server, int port, const char* userName,
                                                   int* lineCount, ILinesInfo* info) {
  // As in ZvGetLankoLines, a missing callback has to stay null all the way down.
  if (!info) return ZvGetLankoLines4SimulatePhoneEx(server, port, userName, lineCount, nullptr);
  LinesInfoAdapter adapter(info);
  return ZvGetLankoLines4SimulatePhoneEx(server, port, userName, lineCount, &adapter);
}
}
