// The "did you mean" of an unknown settings key.
#pragma once

#include <string>

namespace hostsettings {

// The known key nearest to a mistyped one (case, a letter or two); empty when none is near.
std::string nearestKey(const std::string& key);

}  // namespace hostsettings
