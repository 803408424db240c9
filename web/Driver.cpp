// The page's driver: the C functions the Web Worker calls. A photo goes through the filter
// exactly as `lumadrift apply` takes it (cli::applyOne: the same readers and writers, the
// same settings assembly, the module's ENTRYPOINT through the host side), only on the files
// of emscripten's in-memory file system. The previews skip the files: the open photo stays
// decoded here and goes through the same filter and output shaping, straight to the canvas's
// pixels. Messages go to stderr, which the worker collects.
#include <emscripten/emscripten.h>

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/ApplyRun.h"
#include "cli/Codecs.h"
#include "cli/Metadata.h"
#include "host/WorkerPool.h"
#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"
#include "hostsettings/SettingsAssembly.h"
#include "simd/CpuFeatures.h"
#include "settings/SettingsTable.h"

// The bar of the page: phase 0 read, 1 filter, 2 write.
EM_JS(void, ld_report_progress, (int phase, double done, double total), {
    if (Module["onProgress"]) Module["onProgress"](phase, done, total);
});

// Whether a newer change waits for the pass under way (the page's flag; never without one).
EM_JS(int, ld_newer_pending, (), { return Module["newerPending"] && Module["newerPending"]() ? 1 : 0; });

namespace {

// The pixels of the last ld_decode, as 8-bit RGBA for a canvas, turned as the photo's
// orientation says (width and height are the turned picture's).
struct Display {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
    int bits = 0, channels = 0;
    bool grey = false;
    int orientation = 1;
} display;

// The open photo as read, for the previews (its name for their messages), and the module
// they run, loaded once.
struct Photo {
    cli::Image image;
    std::string name;
    int orientation = 1;
    bool open = false;
} photo;
std::unique_ptr<hostside::Module> module;

// The EXIF Orientation of a photo (1-8), else a TIFF's own tag, else 1: how a viewer turns it.
int orientationOf(const std::string& path, cli::Image& img) {
    try {
        cli::gatherMetadata(path, img);
        if (!img.exif.empty()) {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, img.exif.data(), std::uint32_t(img.exif.size()));
            const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (it != exif.end() && it->count() > 0) {
                const long v = it->toLong();
                return v >= 1 && v <= 8 ? int(v) : 1;
            }
        }
    } catch (const std::exception&) {
        // Metadata that cannot be read turns nothing; apply reports it where it matters.
    }
    return img.orientation >= 1 && img.orientation <= 8 ? img.orientation : 1;
}

// The stored w x h pixels as shown under `orientation`: display pixel (x, y) is the stored
// pixel this answers. 5-8 swap width and height.
void turn(std::vector<std::uint8_t>& rgba, std::uint32_t& w, std::uint32_t& h, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    const bool swap = orientation >= 5;
    const std::uint32_t dw = swap ? h : w, dh = swap ? w : h;
    std::vector<std::uint8_t> out(rgba.size());
    for (std::uint32_t y = 0; y < dh; ++y)
        for (std::uint32_t x = 0; x < dw; ++x) {
            std::uint32_t sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y, sy = x;
                    break;
                case 6:
                    sx = y, sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y, sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y, sy = x;
                    break;
            }
            std::memcpy(&out[(std::size_t(y) * dw + x) * 4], &rgba[(std::size_t(sy) * w + sx) * 4], 4);
        }
    rgba.swap(out);
    w = dw;
    h = dh;
}

// The image's samples as the canvas shows them: 8-bit RGBA, 16-bit samples rounded to the
// nearest 8-bit value, grey repeated, opaque without alpha; then turned by `orientation`.
void show(const cli::Image& img, int orientation) {
    display.width = img.width;
    display.height = img.height;
    display.bits = img.bits;
    display.channels = img.channels;
    display.grey = img.greyInput;
    display.orientation = orientation;
    const std::size_t pixels = std::size_t(img.width) * img.height;
    display.rgba.resize(pixels * 4);
    const int ch = img.channels;
    const bool alpha = ch == 2 || ch == 4, colour = ch >= 3;
    const auto eight = [&img](std::size_t s) {
        return img.bits == 8 ? img.samples8[s] : std::uint8_t((img.samples16[s] * 255u + 32767u) / 65535u);
    };
    std::uint8_t* out = display.rgba.data();
    for (std::size_t i = 0, s = 0; i < pixels; ++i, s += ch, out += 4) {
        out[0] = eight(s);
        out[1] = colour ? eight(s + 1) : out[0];
        out[2] = colour ? eight(s + 2) : out[0];
        out[3] = alpha ? eight(s + ch - 1) : 255;
    }
    turn(display.rgba, display.width, display.height, display.orientation);
}

std::string returned;  // the text of the last function that answers one

hostsettings::SettingsSteps presetSteps(const char* presetPath) {
    hostsettings::SettingsSteps steps;
    if (presetPath && *presetPath) steps.push_back({true, presetPath});
    return steps;
}

// The run's settings as main() assembles them: warnings on stderr, errors answered 2.
bool assemble(const char* presetPath, hostsettings::RunSettings& settings) {
    std::vector<std::string> warnings;
    try {
        settings = hostsettings::RunSettings::assemble(presetSteps(presetPath), &warnings);
    } catch (const hostsettings::SettingsError& e) {
        std::fprintf(stderr, "lumadrift: %s\n", e.what());
        return false;
    }
    for (const auto& w : warnings) std::fprintf(stderr, "lumadrift: warning: %s\n", w.c_str());
    return true;
}

// A run of `lumadrift apply in out --overwrite` with the preset's settings; false (the reason
// on stderr) when they cannot be assembled.
bool jobFor(const char* presetPath, const char* in, const char* out, cli::ApplyJob& job) {
    hostsettings::RunSettings settings;
    if (!assemble(presetPath, settings)) return false;
    job.input = in;
    job.output = out;
    job.modulePath = "lumadrift";
    job.settings = settings.descriptor();
    job.overwrite = true;
    job.quiet = false;
    job.onProgress = [](cli::Phase phase, std::int64_t done, std::int64_t total) {
        ld_report_progress(int(phase), double(done), double(total));
        if (ld_newer_pending()) hostside::HostSession::requestAbort();
    };
    return true;
}

// A run a newer change has made useless stops as on Ctrl-C: the progress reports (often
// enough to look) raise the abort request, the module's next abort poll answers yes and
// nothing is written or shown.
template <class Run>
int stoppable(Run run) {
    hostside::HostSession::clearAbortRequest();
    const int status = run();
    hostside::HostSession::clearAbortRequest();
    std::fflush(stderr);
    return status;
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        if (static_cast<unsigned char>(*p) >= 0x20) out += *p;
    }
    return out + "\"";
}

std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

extern "C" {

// `lumadrift apply <in> <out> [--preset <preset>] [--quality <quality>] [--record <record>]
// --overwrite`: the exit status (0 done, 1 failed, 2 bad settings). quality < 0: not given;
// an empty preset or record: none.
EMSCRIPTEN_KEEPALIVE int ld_apply(const char* in, const char* out, const char* presetPath, int quality,
                                  const char* recordPath) {
    cli::ApplyJob job;
    if (!jobFor(presetPath, in, out, job)) return 2;
    if (quality >= 0) {
        job.writeOptions.jpegQuality = quality;
        job.writeOptions.jpegQualityGiven = true;
    }
    if (recordPath && *recordPath) job.recordPath = recordPath;
    return stoppable([&job] { return cli::applyOne(job); });
}

// The open photo through the filter as ld_apply would write it (the settings of the preset,
// the output in the photo's own depth and channels), shown in ld_pixels without a file: the
// same exit status, and the pixels the file would hold.
EMSCRIPTEN_KEEPALIVE int ld_preview(const char* presetPath) {
    display = Display{};
    if (!photo.open) {
        std::fprintf(stderr, "lumadrift: no photo is open\n");
        std::fflush(stderr);
        return 1;
    }
    cli::ApplyJob job;
    if (!jobFor(presetPath, photo.name.c_str(), photo.name.c_str(), job)) return 2;
    return stoppable([&job] {
        try {
            if (!module) {
                std::string why;
                module = hostside::Module::load(job.modulePath, &why);
                if (!module) {
                    std::fprintf(stderr, "lumadrift: %s: cannot load the filter module: %s\n", job.modulePath.c_str(),
                                 why.c_str());
                    return 1;
                }
            }
            cli::Image result = photo.image;  // the photo stays for the next change
            const int status = cli::filterInMemory(job, *module, result);
            if (status == 0) show(result, photo.orientation);
            return status;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "lumadrift: %s: not enough memory to filter the image\n", photo.name.c_str());
            display = Display{};
            return 1;
        }
    });
}

// `lumadrift settings [--preset <preset>]`: the settings text a run starts from; empty when
// the preset cannot be read (the reason on stderr).
EMSCRIPTEN_KEEPALIVE const char* ld_settings_text(const char* presetPath) {
    hostsettings::RunSettings settings;
    returned = assemble(presetPath, settings) ? settings.text() : std::string();
    std::fflush(stderr);
    return returned.c_str();
}

// The settings table as JSON, for the page's controls: [{key, type, default, min, max,
// tick, scale, decimals, description}...].
EMSCRIPTEN_KEEPALIVE const char* ld_settings_table() {
    returned = "[";
    const auto table = settingsTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SettingDef& d = table[i];
        returned += std::string(i ? ",\n" : "") + "{\"key\":" + quoted(d.key) +
                    ",\"type\":" + (d.type == SettingType::Real ? "\"real\"" : "\"integer\"") +
                    ",\"default\":" + number(d.defaultValue) + ",\"min\":" + number(d.pageMin) +
                    ",\"max\":" + number(d.pageMax) + ",\"tick\":" + std::to_string(d.pageTick) +
                    ",\"scale\":" + std::to_string(d.pageScale) + ",\"decimals\":" + std::to_string(d.labelDecimals) +
                    ",\"inDefaults\":" + (d.inDefaults ? "true" : "false") +
                    ",\"description\":" + quoted(d.description) + "}";
    }
    returned += "]";
    return returned.c_str();
}

// Reads an image file for display (8-bit RGBA in ld_pixels, turned by `orientation`, or by
// the file's own when it is 0) and, when `keep` is not 0, keeps it as the photo the previews
// run on (the one before stays when the file cannot be read); its pixels stay as stored, as
// the filter and the downloaded file have them. 0 done, 1 failed (the reason on stderr).
EMSCRIPTEN_KEEPALIVE int ld_decode(const char* path, int keep, int orientation) {
    display = Display{};
    try {
        cli::Image img = cli::readImage(path);
        show(img, orientation >= 1 && orientation <= 8 ? orientation : orientationOf(path, img));
        if (keep) {
            photo = Photo{};
            photo.image = std::move(img);
            photo.name = path;
            photo.orientation = display.orientation;
            photo.open = true;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "lumadrift: %s: not enough memory to read the image\n", path);
        display = Display{};
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumadrift: %s: %s\n", path, e.what());
        display = Display{};
        return 1;
    }
    return 0;
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* ld_pixels() { return display.rgba.data(); }
EMSCRIPTEN_KEEPALIVE int ld_width() { return int(display.width); }
EMSCRIPTEN_KEEPALIVE int ld_height() { return int(display.height); }
EMSCRIPTEN_KEEPALIVE int ld_bits() { return display.bits; }
EMSCRIPTEN_KEEPALIVE int ld_channels() { return display.channels; }
EMSCRIPTEN_KEEPALIVE int ld_grey() { return display.grey ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int ld_orientation() { return display.orientation; }
EMSCRIPTEN_KEEPALIVE void ld_release() { display = Display{}; }

// The vector code the loops use ("sse2": wasm SIMD) and forcing the straightforward loops
// (the tests compare both).
// The threads a pass may use, the calling one included (1 in the one-thread build).
EMSCRIPTEN_KEEPALIVE int ld_threads() { return int(WorkerPool::defaultThreads()); }

EMSCRIPTEN_KEEPALIVE const char* ld_simd_level() { return simd::levelName(simd::activeLevel()); }
EMSCRIPTEN_KEEPALIVE void ld_force_scalar(int on) {
    if (on)
        simd::forceLevel(simd::Level::Scalar);
    else
        simd::clearForcedLevel();
}

}  // extern "C"
