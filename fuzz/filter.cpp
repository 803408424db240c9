// The whole filter through ENTRYPOINT, as a host replays an action: small images (6 to 1000
// pixels wide, 3 or 4 planes, 8 or 16 bits) and fuzzed settings text, the settings reaching
// the module as the descriptor's text values. Property: every instruction-set level this
// machine can force gives the same result, the same bytes and the same record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "simd/CpuFeatures.h"
#include "plugin/EntryPoint.h"
#include "hostside/HostSession.h"
#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"

namespace {

struct Outcome {
    ps::int16 result;
    std::vector<std::uint8_t> output;
    std::optional<hostside::Descriptor> recorded;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const ps::int32 width = 6 + in.u16() % 995;
    // Wide rows stay short, so that a case takes milliseconds.
    const ps::int32 height = 6 + in.byte() % (width > 200 ? 10 : 40);
    const std::uint8_t format = in.byte();
    const ps::int16 planes = (format & 1) ? 4 : 3;
    const int bits = (format & 2) ? 16 : 8;
    const std::uint8_t pattern = in.byte();
    std::uint32_t seed = in.u32() | 1;

    // The fuzzed text through the store: every scripting key's value as the store reads it.
    std::string text = in.rest();
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    TextSettings store;
    store.setText(text.c_str());
    hostside::Descriptor replay;
    for (const char* key : scriptingOrder()) {
        char value[256] = {};
        if (store.getString(key, value, 254, nullptr) == 1)
            replay.push_back(hostside::textEntry(findSetting(key)->scriptCode, value));
    }

    // Noise, flat areas or ramps, so that every step finds something to do.
    hostside::HostSession first(&ENTRYPOINT);
    first.setImage(width, height, planes, bits);
    const std::uint32_t top = bits == 16 ? 32768 : 255;
    for (ps::int32 y = 0; y < height; ++y)
        for (ps::int32 x = 0; x < width; ++x)
            for (int p = 0; p < planes; ++p) {
                seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                std::uint32_t v = 0;
                switch (pattern % 4) {
                    case 0:
                        v = seed % (top + 1);
                        break;
                    case 1:
                        v = ((x / 8 + y / 8 + p) & 1) ? top : seed % 16;
                        break;
                    case 2:
                        v = std::uint32_t(x * (top + 1) / width);
                        break;
                    default:
                        v = (seed & 0xf00) ? top / 2 : seed % (top + 1);
                        break;
                }
                first.setInputSample(x, y, p, v);
            }
    const std::vector<std::uint8_t> input(first.inputData(), first.inputData() + first.imageBytes());

    auto runAt = [&](simd::Level level) {
        simd::forceLevel(level);
        hostside::HostSession s(&ENTRYPOINT);
        s.setImage(width, height, planes, bits);
        std::memcpy(s.inputData(), input.data(), input.size());
        s.setReplayDescriptor(replay);
        Outcome o;
        o.result = s.run();
        o.output.assign(s.outputData(), s.outputData() + s.imageBytes());
        o.recorded = s.recordedDescriptor();
        return o;
    };
    const simd::Level best = simd::detectedLevel();
    const Outcome reference = runAt(simd::Level::Scalar);
    for (simd::Level level : {simd::Level::Sse2, simd::Level::Avx2}) {
        if (static_cast<int>(level) > static_cast<int>(best)) break;
        const Outcome o = runAt(level);
        const std::string where = std::string(simd::levelName(level)) + " against scalar, " + std::to_string(width) +
                                  " x " + std::to_string(height) + ", " + std::to_string(planes) + " planes, " +
                                  std::to_string(bits) + " bits";
        if (o.result != reference.result) fuzz::violated("result differs: " + where);
        if (o.recorded != reference.recorded) fuzz::violated("record differs: " + where);
        if (o.output != reference.output) {
            std::size_t i = 0;
            while (o.output[i] == reference.output[i]) ++i;
            fuzz::violated("output differs at byte " + std::to_string(i) + ": " + where);
        }
    }
    simd::clearForcedLevel();
    return 0;
}
