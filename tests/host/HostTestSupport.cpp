/*
 * Loads the module in main before the tests run and gives them its entry point, its messages, a
 * test image and settings helpers. A run that only lists tests returns before the load. Settings
 * are addressed by the script code found for their key, both when a descriptor is built and when a
 * recorded one is read.
 */
#include "HostTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "settings/SettingsTable.h"

namespace hosttest {

namespace {
std::unique_ptr<hostside::Module> module;
}

ps::PluginEntry moduleEntry() { return module ? module->entry() : nullptr; }

#ifdef _WIN32
// The result is dropped: messages pending from before this object are not its own.
MessageCapture::MessageCapture() { hostside::Module::takeMessages(); }
MessageCapture::~MessageCapture() = default;
std::vector<hostside::ModuleMessage> MessageCapture::take() { return hostside::Module::takeMessages(); }
#else
MessageCapture::MessageCapture() {
    // A writable array, since mkstemp replaces the X's in place.
    char name[] = "/tmp/hosttest-stderr-XXXXXX";
    const int fd = mkstemp(name);
    // path_ stays empty and savedFd_ stays -1, so the destructor has nothing to restore or remove.
    if (fd < 0) return;
    path_ = name;
    // Flushed before the switch, or text still buffered would land in the capture file.
    std::fflush(stderr);
    savedFd_ = dup(2);
    dup2(fd, 2);
    close(fd);
}
MessageCapture::~MessageCapture() {
    if (savedFd_ >= 0) {
        std::fflush(stderr);
        dup2(savedFd_, 2);
        close(savedFd_);
    }
    if (!path_.empty()) std::remove(path_.c_str());
}
// The module prints "Lumadrift: <text>" per message.
std::vector<hostside::ModuleMessage> MessageCapture::take() {
    std::fflush(stderr);
    std::vector<hostside::ModuleMessage> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
        // Only the first separator splits, so "Lumadrift: a: b" gives the text "a: b".
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            out.push_back({"", line, 0});
        else
            out.push_back({line.substr(0, colon), line.substr(colon + 2), 0});
    }
    return out;
}
#endif

void fillImage(hostside::HostSession& s) {
    for (ps::int32 y = 0; y < s.height(); ++y)
        for (ps::int32 x = 0; x < s.width(); ++x)
            for (int p = 0; p < s.planes(); ++p) {
                // For x=3, y=2, p=1: 111 + 106 + 71 = 288, so level 32.
                const std::uint32_t level = std::uint32_t(x * 37 + y * 53 + p * 71) % 256;
                std::uint32_t v = level;
                if (s.bitsPerSample() == 16) {
                    // The same sample becomes 32 * 128 + 22 = 4118. The largest result is 255 *
                    // 128 + 127 = 32767, so 32768 comes only from the next line.
                    v = (level << 7) | std::uint32_t(x * 5 + y * 3 + p) % 128;
                    if ((x + y) % 7 == 0) v = 32768;  // full white
                }
                s.setInputSample(x, y, p, v);
            }
}

std::vector<std::uint32_t> colourSamples(const hostside::HostSession& s, bool output) {
    std::vector<std::uint32_t> v;
    // Sample p of pixel (x, y) lands at (y * width + x) * 3 + p for input and output alike, so two
    // results compare index by index.
    for (ps::int32 y = 0; y < s.height(); ++y)
        for (ps::int32 x = 0; x < s.width(); ++x)
            for (int p = 0; p < 3; ++p) v.push_back(output ? s.outputSample(x, y, p) : s.inputSample(x, y, p));
    return v;
}

ps::uint32 code(const char* settingsKey) {
    const SettingDef* d = findSetting(settingsKey);
    // An unknown key gives 0, with no error raised here.
    return d ? d->scriptCode : 0;
}

hostside::Descriptor settingsDescriptor(std::initializer_list<std::pair<const char*, const char*>> values) {
    hostside::Descriptor d;
    for (auto& [key, value] : values) d.push_back(hostside::textEntry(code(key), value));
    return d;
}

std::string recorded(const hostside::HostSession& s, const char* settingsKey) {
    if (!s.recordedDescriptor()) return "<missing>";
    // The first entry with the key's code wins.
    for (const auto& e : *s.recordedDescriptor())
        if (e.key == code(settingsKey)) return e.value;
    return "<missing>";
}

}  // namespace hosttest

// The module path: LUMADRIFT_MODULE, else the first argument gtest leaves.
int main(int argc, char** argv) {
    // Removes the flags gtest recognizes, so argv[1] can be the module path afterwards.
    testing::InitGoogleTest(&argc, argv);
#ifdef GTEST_FLAG_GET
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // discovery needs no module
#else
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
#endif
    std::string path;
    if (const char* env = std::getenv("LUMADRIFT_MODULE")) path = env;
    // An argument replaces the environment's path when both are given.
    if (argc > 1) path = argv[1];
    if (path.empty()) {
        std::cerr << "usage: " << argv[0] << " MODULE (or LUMADRIFT_MODULE=MODULE)\n";
        return 2;
    }
    std::string error;
    hosttest::module = hostside::Module::load(path, &error);
    if (!hosttest::module) {
        std::cerr << error << "\n";
        return 2;
    }
#ifdef _WIN32
    // Message boxes are answered without a display; a module that shows none is fine too.
    if (!hosttest::module->interceptMessageBoxes(false)) std::cerr << "note: the module imports no MessageBoxA\n";
#endif
    return RUN_ALL_TESTS();
}
