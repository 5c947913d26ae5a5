// The hub client a line uses in LocalMode 0 instead of the phone protocol client. This provider holds an empty
// one: every operation does nothing and answers kNotDone, so no call ever progresses in that mode.
#pragma once

#include <string>

class SIPoraClient {
 public:
  static constexpr int kNotDone = -12345;
  explicit SIPoraClient(const char* userName);
  int Attach(void* listener);
  int Connect(int port, const char* user, const char* password);
  int Start(const std::string& eventName, const char* user, const char* password);
  // The call operations of a line.
  int MakeCall(const char* destAddress, int addressId);
  int Answer(int lineInstance, int callRef);
  int Drop(int lineInstance, int callRef);
  int Hold(int lineInstance, int callRef);
  int Unhold(int lineInstance, int callRef);
  int Forward(const char* number, int lineInstance);
  int Pickup(const char* number, int lineInstance);
  int Transfer();
  int Conference();
};
