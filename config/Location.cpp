/*
 * Returns two constant texts by value; no telephony query is made.
 */
#include "config/Location.h"

namespace xku {

TapiLocation ReadTapiLocation() { return {"1", "111"}; }

}  // namespace xku
