// Shared by the host tests: the loaded module, message capture, test images and a few
// descriptor helpers; the recorded session comes with SessionRecorder.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"
#include "SessionRecorder.h"

namespace hosttest {

// The module under test, loaded once by main.
ps::PluginEntry moduleEntry();

// Messages the module showed while this object lived. On Windows they are the intercepted
// message boxes; on POSIX the module prints them on stderr, which is redirected here.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    std::vector<hostside::ModuleMessage> take();

private:
    int savedFd_ = -1;
    std::string path_;
};

// A deterministic image with some of every level; 16-bit samples carry low bits and a
// few full-white (32768) pixels.
void fillImage(hostside::HostSession& s);

// Every sample of the document's colour planes (not the transparency plane).
std::vector<std::uint32_t> colourSamples(const hostside::HostSession& s, bool output);

ps::uint32 code(const char* settingsKey);
hostside::Descriptor settingsDescriptor(std::initializer_list<std::pair<const char*, const char*>> values);
// Value recorded for a settings key, or "<missing>".
std::string recorded(const hostside::HostSession& s, const char* settingsKey);

}  // namespace hosttest
