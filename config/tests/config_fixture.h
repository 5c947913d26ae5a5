// Configuration objects owned by a test.
#pragma once

#include <memory>

#include "config/XkuUtils.h"

namespace xku_test {

struct Destroy {
  void operator()(IXKUUtils* object) const { DestroyUtilsObject(object); }
};
using Config = std::unique_ptr<IXKUUtils, Destroy>;

inline Config Create() { return Config(CreateUtilsObject()); }

}  // namespace xku_test
