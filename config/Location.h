// The telephony location of the machine (country and city code), read by the first configuration object.
#pragma once

#include <string>

namespace xku {

struct TapiLocation {
  std::string countryCode;
  std::string cityCode;
};

// The one place that asks telephony for the current location. There is no telephony layer to ask yet, so it
// answers the values that the block holds when the query fails: country "1", city "111".
TapiLocation ReadTapiLocation();

}  // namespace xku
