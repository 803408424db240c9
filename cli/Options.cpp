#include "cli/Options.h"

#include <cstdlib>

#include "lumadrift_version.h"
#include "settings/SettingsTable.h"

namespace cli {

namespace {

int parseCount(const std::string& option, const std::string& v, int lo, int hi) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < lo || n > hi)
        throw UsageError(option + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + v + "\"");
    return int(n);
}

}  // namespace

std::string helpText() {
    std::string keys;
    std::string line = "   ";
    for (const auto& d : settingsTable()) {
        if (line.size() + 1 + std::string(d.key).size() > 78) {
            keys += line + "\n";
            line = "   ";
        }
        line += std::string(" ") + d.key;
    }
    keys += line + "\n";
    return "Usage:\n"
           "  lumadrift apply INPUT OUTPUT [--overwrite | --in-place] [--preset FILE.ldp] [--set Key=Value]...\n"
           "                  [--record FILE] [--quality N] [--quiet]\n"
           "  lumadrift apply INPUT... --out-dir DIR [-j N] [--format EXT] [--preset FILE] [--set Key=Value]...\n"
           "  lumadrift settings [--preset FILE] [--set Key=Value]...\n"
           "  lumadrift --help | --version\n"
           "\n"
           "Runs the Lumadrift filter " LUMADRIFT_PRODUCT_VERSION_TEXT
           " on photographs: lifts shadows, holds back highlights, sharpens.\n"
           "\n"
           "Options:\n"
           "  --preset FILE      start from the settings text in FILE (as the presets window saves it;\n"
           "                     a regular file of at most 1 MB)\n"
           "  --set Key=Value    then set one key; repeatable, applied in order\n"
           "  --record FILE      after the run, write the settings the filter recorded (a preset); its\n"
           "                     folder is checked first, and a failure writes neither it nor the image\n"
           "  --overwrite        replace an OUTPUT that exists (in a batch: any existing output)\n"
           "  --in-place         write the result over the INPUT itself\n"
           "  --out-dir DIR      batch: write each output as DIR/<input name>\n"
           "  --format EXT       batch: write outputs as png, tif, jpg, ppm or pam\n"
           "  -j, --jobs N       batch: filter N files at a time (one process each)\n"
           "  --quality N        JPEG output quality, 1 to 100 (default 95), chroma 4:4:4 from 90 up and\n"
           "                     4:2:0 below; without it a JPEG input keeps its chroma sampling.\n"
           "                     Refused when an output is not a JPEG\n"
           "  --module PATH      the filter module to load (default: beside this program, or\n"
           "                     $LUMADRIFT_MODULE)\n"
           "  -q, --quiet        no progress bar and no notes, only errors\n"
           "  -h, --help         this text;  -V, --version  the version\n"
           "\n"
           "Formats: PNG (8/16-bit RGB, RGBA, grey and palette read as RGB), TIFF (8/16-bit RGB, RGBA;\n"
           "none, LZW, Deflate), JPEG (8-bit), PPM and PAM (8/16-bit). The output's format follows its\n"
           "extension; its depth and alpha follow the input. An OUTPUT that is a symbolic link is\n"
           "written through: its target is replaced and the link stays. Outputs are written to a\n"
           "temporary file beside them and renamed into place; Ctrl-C leaves nothing behind.\n"
           "Metadata: EXIF (orientation, GPS), XMP, IPTC, the ICC profile and the resolution are kept\n"
           "wherever the output format holds them, PNG colour chunks (gamma, chromaticities, sRGB)\n"
           "and text into PNG; orientation stays a tag and the pixels are not turned. What could\n"
           "not be carried over is named in one note per file (not with --quiet).\n"
           "\n"
           "Settings keys (lumadrift settings prints the defaults):\n" +
           keys;
}

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    if (args.empty()) throw UsageError("no command given");
    std::size_t i = 0;
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        o.command = Command::Help;
        return o;
    }
    if (cmd == "--version" || cmd == "-V" || cmd == "version") {
        o.command = Command::Version;
        return o;
    }
    if (cmd == "apply")
        o.command = Command::Apply;
    else if (cmd == "settings")
        o.command = Command::Settings;
    else
        throw UsageError("unknown command \"" + cmd + "\"");
    ++i;

    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        std::string a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (a.rfind("--", 0) == 0) {
            if (auto eq = a.find('='); eq != std::string::npos) {
                inlineValue = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        } else if (a.size() > 2 && a[0] == '-' && a[1] == 'j') {
            inlineValue = a.substr(2);
            a = "-j";
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        auto applyOnly = [&] {
            if (o.command != Command::Apply) throw UsageError(a + " belongs to the apply command");
        };
        if (a == "--help" || a == "-h") {
            o.command = Command::Help;
            return o;
        } else if (a == "--set" || a == "-s") {
            o.sets.push_back(value());
        } else if (a == "--preset" || a == "-p") {
            if (o.preset) throw UsageError("--preset given twice");
            o.preset = value();
        } else if (a == "--record") {
            applyOnly();
            o.record = value();
        } else if (a == "--out-dir" || a == "-o") {
            applyOnly();
            o.outDir = value();
        } else if (a == "--format") {
            applyOnly();
            o.outFormat = value();
        } else if (a == "-j" || a == "--jobs") {
            applyOnly();
            o.jobs = parseCount(a, value(), 1, 256);
        } else if (a == "--quality") {
            applyOnly();
            o.jpegQuality = parseCount(a, value(), 1, 100);
            o.qualityGiven = true;
        } else if (a == "--overwrite") {
            applyOnly();
            o.overwrite = true;
        } else if (a == "--in-place") {
            applyOnly();
            o.inPlace = true;
        } else if (a == "--module") {
            o.module = value();
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else {
            throw UsageError("unknown option \"" + args[i] + "\"");
        }
        if (inlineValue && (a == "--quiet" || a == "--help" || a == "--overwrite" || a == "--in-place"))
            throw UsageError(a + " takes no value");
    }

    if (o.command == Command::Settings) {
        if (!positional.empty()) throw UsageError("settings takes no file names (\"" + positional[0] + "\")");
        return o;
    }
    if (o.outDir) {
        if (positional.empty()) throw UsageError("apply --out-dir needs at least one input file");
        if (o.record) throw UsageError("--record takes a single run (apply INPUT OUTPUT)");
        o.inputs = positional;
    } else {
        if (positional.size() != 2)
            throw UsageError(positional.size() < 2
                                 ? "apply needs INPUT and OUTPUT (or INPUT... --out-dir DIR)"
                                 : "apply takes INPUT and OUTPUT; for several inputs use --out-dir DIR");
        if (o.jobs != 1) throw UsageError("-j belongs to a batch (--out-dir DIR)");
        if (o.outFormat) throw UsageError("--format belongs to a batch; a single output's extension names its format");
        o.inputs = {positional[0]};
        o.output = positional[1];
    }
    return o;
}

}  // namespace cli
