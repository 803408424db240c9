/*
 * Runs the filter module once over a block of samples and reports failures as messages for the
 * user. runPass checks the size, loads the module, widens grey to RGB, hands samples and settings
 * to a host session, runs it, and copies the colours back over a copy of the input. Grey input is
 * then narrowed again if the result allows. Module and session live for one pass, and the module
 * must outlive the session built on its entry point.
 */
#include "gimp/FilterPass.h"

#include <cstring>
#include <new>

#include "hostside/SampleMapping.h"
#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"

namespace lumagimp {

namespace {

std::string resultText(ps::int16 r) {
    switch (r) {
        case ps::memFullErr:
            return "Lumadrift ran out of memory.";
        case ps::userCanceledErr:
            return "Lumadrift refused the image or was cancelled.";
        case ps::filterBadParameters:
            return "Lumadrift rejected its settings.";
        default:
            return "Lumadrift failed (result " + std::to_string(r) + ").";
    }
}

// Needs 1 or 2 channels in. Grey + alpha (10, 200) becomes (10, 10, 10, 200): the alpha moves from
// index 1 to index 3.
template <class T>
void expand(const std::vector<T>& src, std::vector<T>& dst, int inCh, std::size_t pixels) {
    const int outCh = inCh + 2;
    dst.resize(pixels * std::size_t(outCh));
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* s = &src[p * std::size_t(inCh)];
        T* d = &dst[p * std::size_t(outCh)];
        d[0] = d[1] = d[2] = s[0];
        if (inCh == 2) d[3] = s[1];
    }
}

// Narrows v in place, in two loops: the first only checks, so a false return leaves every sample
// untouched. One pixel such as (10, 10, 11) refuses the whole block.
template <class T>
bool collapse(std::vector<T>& v, int inCh, std::size_t pixels) {
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* s = &v[p * std::size_t(inCh)];
        if (s[0] != s[1] || s[0] != s[2]) return false;
    }
    const int outCh = inCh - 2;
    // Writing never overtakes reading, since outCh is smaller than inCh: with 4 channels in, pixel
    // 1 is read from index 4 and written at index 2. Going backward would overwrite pixels not yet
    // read.
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* s = &v[p * std::size_t(inCh)];
        T* d = &v[p * std::size_t(outCh)];
        const T g = s[0], a = inCh == 4 ? s[3] : T(0);
        d[0] = g;
        if (outCh == 2) d[1] = a;
    }
    v.resize(pixels * std::size_t(outCh));
    return true;
}

}  // namespace

std::string tooSmallMessage(int width, int height) {
    return "Lumadrift needs at least " + std::to_string(minimumSide) + " x " + std::to_string(minimumSide) +
           " pixels; the area to filter is " + std::to_string(width) + " x " + std::to_string(height) + ".";
}

Pixels expandGrey(const Pixels& grey) {
    Pixels rgb;
    rgb.width = grey.width;
    rgb.height = grey.height;
    rgb.bits = grey.bits;
    rgb.channels = grey.channels + 2;
    const std::size_t n = std::size_t(grey.width) * std::size_t(grey.height);
    if (grey.bits == 8)
        expand(grey.s8, rgb.s8, grey.channels, n);
    else
        expand(grey.s16, rgb.s16, grey.channels, n);
    return rgb;
}

bool collapseToGrey(Pixels& rgb) {
    const std::size_t n = std::size_t(rgb.width) * std::size_t(rgb.height);
    const bool grey = rgb.bits == 8 ? collapse(rgb.s8, rgb.channels, n) : collapse(rgb.s16, rgb.channels, n);
    // Changed only on success, so that channels and the vector's size stay in step.
    if (grey) rgb.channels -= 2;
    return grey;
}

PassOutcome runPass(const std::string& modulePath, const Pixels& given, const hostsettings::DescriptorValues& settings,
                    Pixels& out, const PassProgress& progress) {
    PassOutcome outcome;
    if (given.width < minimumSide || given.height < minimumSide) {
        outcome.message = tooSmallMessage(given.width, given.height);
        return outcome;
    }
    std::string why;
    auto module = hostside::Module::load(modulePath, &why);
    if (!module) {
        outcome.message = "Lumadrift cannot load its filter module " + modulePath + ": " + why;
        return outcome;
    }
    try {
        const bool grey = given.channels < 3;
        Pixels expanded;
        if (grey) expanded = expandGrey(given);
        const Pixels& in = grey ? expanded : given;
        const int ch = in.channels;
        const std::size_t n = in.sampleCount();
        // Sizes the output and supplies the alpha that the copy-back skips. A failure after this
        // leaves the input's samples in out, so callers must go by ok.
        out = in;

        hostside::HostSession session(module->entry());
        session.setImage(in.width, in.height, ps::int16(ch), in.bits);
        if (in.bits == 8) {
            std::memcpy(session.inputData(), in.s8.data(), n);
        } else {
            auto* dst = reinterpret_cast<std::uint16_t*>(session.inputData());
            for (std::size_t i = 0; i < n; ++i) dst[i] = hostside::fileToHost(in.s16[i]);
        }
        hostside::Descriptor replay;
        for (const auto& [code, value] : settings) replay.push_back(hostside::textEntry(code, value));
        session.setReplayDescriptor(replay);
        session.setPlayInfo(ps::plugInDialogDontDisplay);
        if (progress) session.setProgressListener(progress);
        const ps::int16 result = session.run();
        if (result != ps::noErr) {
            outcome.message = resultText(result);
            return outcome;
        }
        // Alpha stays the input's, whatever came back; 16-bit samples the module left alone
        // keep their own value.
        if (in.bits == 8) {
            const std::uint8_t* back = session.outputData();
            // With 4 channels, i % 4 == 3 is alpha, as at index 7; with 3 channels index 3 is the
            // second pixel's red, so ch == 3 bypasses the test.
            for (std::size_t i = 0; i < n; ++i)
                if (ch == 3 || i % 4 != 3) out.s8[i] = back[i];
        } else {
            // The values sent are read again from the session's input, so that writeBack can weigh
            // the original sample, what was sent and what came back.
            const auto* sent = reinterpret_cast<const std::uint16_t*>(session.inputData());
            const auto* back = reinterpret_cast<const std::uint16_t*>(session.outputData());
            for (std::size_t i = 0; i < n; ++i)
                if (ch == 3 || i % 4 != 3) out.s16[i] = hostside::writeBack(in.s16[i], sent[i], back[i]);
        }
    } catch (const std::bad_alloc&) {
        // This handler stands first because bad_alloc is itself a std::exception, which the
        // general handler would catch.
        outcome.message = "Lumadrift ran out of memory for an area of " + std::to_string(given.width) + " x " +
                          std::to_string(given.height) + " pixels.";
        return outcome;
    } catch (const std::exception& e) {
        outcome.message = std::string("Lumadrift failed: ") + e.what();
        return outcome;
    }
    // Only grey input is narrowed: an RGB image whose result happens to be grey stays RGB.
    if (given.channels < 3) collapseToGrey(out);
    outcome.ok = true;
    return outcome;
}

}  // namespace lumagimp
