// The build version of a bundle, as the system compares builds: the whole "CFBundleVersion"
// when it is short (under 6 characters, such as "5.0.1"), else its part before the first ".".
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>

namespace plat {
class Bundle;
}

// The build version of the bundle's Info.plist; none without a "CFBundleVersion" string.
std::optional<std::string> KX_buildVersion(const plat::Bundle& bundle);
// The same rule for a value read elsewhere.
std::optional<std::string> KX_buildVersionOfValue(const plat::Value& version);
