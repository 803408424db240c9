#include "hostside/ModuleLoader.h"

namespace hostside {

// Intercepted boxes of every module in the process; the replacement function that feeds
// this list is a plain function without user data.
std::vector<ModuleMessage>& interceptedMessages() {
    static std::vector<ModuleMessage> messages;
    return messages;
}

std::vector<ModuleMessage> Module::takeMessages() {
    std::vector<ModuleMessage> out;
    out.swap(interceptedMessages());
    return out;
}

}  // namespace hostside
