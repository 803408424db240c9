/*
 * Turns the words of a command line into one Options record, and builds the usage text with the
 * settings keys in it. parseOptions works in two stages: one pass over the words fills in options
 * and sets file names aside, then the checks after it settle the command and choose between a
 * single run and a batch. Checks that involve several options wait for the second stage, because
 * options may stand in any order. A mistake in either stage throws UsageError, so the caller gets
 * a finished Options or none. Presets and Key=Value texts are only collected here, in their order;
 * no preset is opened.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cstdlib>

#include "cli/Codecs.h"
#include "cli/System.h"
#include "lumadrift_version.h"
#include "settings/SettingsTable.h"

namespace cli {

namespace {

// Both bounds are included. The option name is passed in so that the message shows it as it was
// typed, "-j" or "--jobs".
int parseCount(const std::string& option, const std::string& v, int lo, int hi) {
    char* end = nullptr;
    // strtol leaves end at the first character it cannot use: for "12x" that is the x, for "12"
    // the terminating zero.
    long n = std::strtol(v.c_str(), &end, 10);
    // The empty text needs its own test: it too leaves end on a terminating zero and would pass as
    // 0, which --compression allows. A number too big for a long comes back as the largest or
    // smallest long and fails the range test.
    if (v.empty() || *end || n < lo || n > hi)
        throw UsageError(option + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + v + "\"");
    // The narrowing loses nothing, since n now lies between two ints.
    return int(n);
}

}  // namespace

// The key list is built from settingsTable() at each call, so a key added to the table appears
// here by itself. The option descriptions are plain text: a bound changed in parseOptions, such as
// the 64 of --threads, has to be changed here too.
std::string helpText() {
    std::string keys;
    std::string line = "   ";
    for (const auto& d : settingsTable()) {
        // The 1 is the space before the key. A line of 70 characters still takes a key of 7 (70 +
        // 1 + 7 = 78), while a key of 8 starts a new line.
        if (line.size() + 1 + std::string(d.key).size() > 78) {
            keys += line + "\n";
            line = "   ";
        }
        line += std::string(" ") + d.key;
    }
    // The loop stores a line only when the next key does not fit, so the last one is still pending
    // here.
    keys += line + "\n";
    return "Usage:\n"
           "  lumadrift apply INPUT OUTPUT [--overwrite | --in-place | --skip-existing]\n"
           "                  [--preset FILE.ldp] [--set Key=Value]... [--record FILE] [--depth 8|16]\n"
           "                  [--flatten[=COLOUR]] [--quality N] [--compression N] [--lossless]\n"
           "                  [--page N] [--auto-orient] [--quiet]\n"
           "  lumadrift apply INPUT|FOLDER... [--out-dir DIR] [--name TEMPLATE] [--recursive] [-j N]\n"
           "                  [--format EXT] [the options above but --record]\n"
           "  lumadrift apply FILE... --in-place [the options above but --record]\n"
           "  lumadrift apply - OUTPUT | INPUT - --format EXT   (standard input or output)\n"
           "  lumadrift settings [--list] [--preset FILE] [--set Key=Value]...\n"
           "  lumadrift --help | --version\n"
           "\n"
           "Runs the Lumadrift filter " LUMADRIFT_PRODUCT_VERSION_TEXT
           " on photographs: lifts shadows, holds back highlights, sharpens.\n"
           "Options may stand before or after the command.\n"
           "\n"
           "Options:\n"
           "  -p, --preset FILE  apply the settings text in FILE (as the presets window saves it; a\n"
           "                     regular file of at most 1 MB); an unknown key or a value outside its\n"
           "                     range is warned about and passed on as it is\n"
           "  -s, --set Key=Value\n"
           "                     set one key (refused outside its range); --preset and --set repeat and\n"
           "                     apply in the order given, later ones winning\n"
           "  --list             settings: every key with its type, range, default and meaning\n"
           "  --record FILE      after the run, write the settings the filter recorded (a preset); its\n"
           "                     folder is checked first, and a failure writes neither it nor the image\n"
           "  --overwrite        replace an OUTPUT that exists (in a batch: any existing output)\n"
           "  --skip-existing    leave every OUTPUT that exists as it is and write only the missing ones\n"
           "                     (a second run over a batch finishes what an interrupted one left;\n"
           "                     outputs are renamed into place complete, so one that exists is whole)\n"
           "  --in-place         write each result over its INPUT: apply FILE... --in-place (no\n"
           "                     OUTPUT); the file is replaced by a new one with its mode, owner and\n"
           "                     group, and a symbolic link is followed. A file with other hard links\n"
           "                     is written over instead, once the result is complete, so that every\n"
           "                     name of it shows the result\n"
           "  --out-dir DIR      batch: write the outputs into DIR (created with its parents)\n"
           "  --name TEMPLATE    batch: output file name from {stem} (input name without extension),\n"
           "                     {ext} (output extension) and {name}; default {stem}.{ext}. Without\n"
           "                     --out-dir each output goes beside its input\n"
           "  -r, --recursive    batch: FOLDER inputs include their sub-folders, mirrored under DIR\n"
           "                     (without it a FOLDER gives the images directly in it)\n"
           "  --format EXT       outputs as " +
           std::string(outputFormatWords()) +
           "\n                     (a batch, or OUTPUT -)\n"
           "  -j, --jobs N       batch: filter N files at a time, one process each (default: one per\n"
           "                     processor available to this process, or as many as leave each\n"
           "                     file --threads of them)\n"
           "  --threads N        threads per file, 1 to 64 (default: every processor available to\n"
           "                     this process; in a batch the processors shared among the files at\n"
           "                     once). Unless both -j and --threads are given, files at once times\n"
           "                     threads per file stay within the processors. The result is the same\n"
           "                     at any count\n"
           "  --depth 8|16       write samples of this depth (default: the input's)\n"
           "  --flatten[=COLOUR]\n"
           "                     composite the alpha over COLOUR (white, black, #rrggbb or R,G,B;\n"
           "                     default white) and write no alpha\n"
           "  --page N           filter page N (from 1) of a TIFF of several pages alone; without\n"
           "                     it every page is filtered with the same settings and a TIFF output\n"
           "                     holds them all, in their order (other formats hold one page and are\n"
           "                     refused for such a file). A file of one page has only page 1\n"
           "  --quality N        JPEG output quality, 1 to 100 (default 95), chroma 4:4:4 from 90 up and\n"
           "                     4:2:0 below; without it a JPEG input keeps its chroma sampling.\n"
           "                     For WebP, lossy at N; without it WebP is written lossless, or\n"
           "                     from a lossy WebP input lossy at about the input's quality.\n"
           "                     Refused when an output is neither JPEG nor WebP\n"
           "  --lossless         WebP output lossless even from a lossy WebP input. Refused beside\n"
           "                     --quality, or when an output is not WebP\n"
           "  --compression N    zlib level, 0 (none) to 9 (smallest, slowest), of PNG output, and of\n"
           "                     TIFF output, which it makes Deflate (0: uncompressed). Lossless at\n"
           "                     every level. Without it PNG is written fast at about the size of\n"
           "                     level 6, TIFF as its input was, else LZW. Refused when an output\n"
           "                     is neither PNG nor TIFF\n"
           "  --auto-orient      turn the pixels upright as the EXIF (or XMP, or TIFF) orientation\n"
           "                     says, before filtering, so that the result is the one of a picture\n"
           "                     turned upright first; the output states orientation 1 (as stored)\n"
           "  --module PATH      the filter module to load (default: beside this program, or\n"
           "                     $LUMADRIFT_MODULE)\n"
           "  -q, --quiet        no progress bar, notes or warnings, only errors\n"
           "  -h, --help         this text;  -V, --version  the version\n"
           "\n"
           "Formats: PNG (1- to 16-bit grey, RGB, palette, with or without alpha), TIFF (8/16-bit RGB,\n"
           "RGBA, grey; none, LZW, Deflate), JPEG (8-bit colour or grey), WebP (8-bit RGB or RGBA, still\n"
           "images; lossless, or lossy with --quality), PPM, PGM and PAM (8/16-bit), PBM. The Windows\n"
           "lumadrift.exe has the same formats and metadata and writes the same bytes.\n"
           "The filter works on RGB; a grey input whose result is still grey (every pixel with equal\n"
           "samples) is written as grey (.pgm takes only such a result, .pbm only a black and white\n"
           "one); a palette PNG whose result has at most 256 colours stays a palette PNG. The\n"
           "output's format follows its extension; its depth and alpha follow the input unless\n"
           "--depth or --flatten say otherwise. An OUTPUT that is a symbolic link is written\n"
           "through: its target is replaced and the link stays. Outputs are\n"
           "written to a temporary file beside them and renamed into place; Ctrl-C leaves nothing behind.\n"
           "Metadata: EXIF (orientation, GPS), XMP, IPTC, the ICC profile and the resolution are kept\n"
           "wherever the output format holds them, PNG colour chunks (gamma, chromaticities, sRGB)\n"
           "and text into PNG; orientation stays a tag and the pixels are not turned (unless\n"
           "--auto-orient). What could not be carried over is named in one note per file (not with\n"
           "--quiet), and so is a result with every pixel of its input: the default settings change\n"
           "nothing, every strength starting at 0.\n"
           "\n"
           "Examples:\n"
           "  lumadrift apply photo.jpg out.jpg --set ShadowAmount=30 --set ShSharpAmount=100\n"
           "  lumadrift apply *.tif --out-dir done/ -j 2 --preset mine.ldp\n"
           "  lumadrift apply shots/ --out-dir web/ --recursive --format webp --quality 85\n"
           "  lumadrift settings --preset mine.ldp --set Saturation=10 > mine2.ldp\n"
           "\n"
           "Environment:\n"
           "  LUMADRIFT_MODULE   the filter module to load when --module names none\n"
           "\n"
           "Exit status: 0 every file written, 1 a file failed, 2 a mistake on the command line or in\n"
           "the settings, 130 interrupted (Ctrl-C, SIGTERM or SIGHUP).\n"
           "\n"
           "Settings keys (lumadrift settings --list describes them):\n" +
           keys;
}

namespace {

// "#rrggbb", "rrggbb", "white", "black" or "R,G,B" (0..255 each).
std::array<int, 3> parseColour(const std::string& v) {
    // The names match in lower case only; "White" falls through to the number reading and is
    // refused there.
    if (v == "white") return {255, 255, 255};
    if (v == "black") return {0, 0, 0};
    // The # is dropped for the hex reading alone. The R,G,B reading below goes back to v, so
    // "#10,20,30" is refused, and so is the short form "#fff".
    const std::string hex = !v.empty() && v[0] == '#' ? v.substr(1) : v;
    // Length and digits are checked before the conversion, so strtol cannot stop early or
    // overflow: six hex digits need 24 bits. A decimal triple never gets in here because of its
    // commas.
    if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        const long n = std::strtol(hex.c_str(), nullptr, 16);
        // "#ff8000" is 16744448: shifted by 16 it gives 255, shifted by 8 it gives 65408, whose
        // low byte is 128, and its own low byte is 0.
        return {int(n >> 16) & 255, int(n >> 8) & 255, int(n) & 255};
    }
    std::array<int, 3> c{};
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t comma = v.find(',', at);
        // The part runs to the next comma, or to the end of the text when there is none. After a
        // trailing comma, at equals the size of v, which substr accepts, and the part is empty.
        const std::string part = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* endp = nullptr;
        const long n = std::strtol(part.c_str(), &endp, 10);
        // The last comparison demands a comma after the first two numbers and none after the
        // third: "10,20" fails at k = 1 and "10,20,30,40" at k = 2. An empty part, as in "10,,30",
        // fails as well.
        if (part.empty() || *endp || n < 0 || n > 255 || (k < 2) == (comma == std::string::npos))
            throw UsageError("--flatten takes a colour: white, black, #rrggbb or R,G,B; not \"" + v + "\"");
        c[std::size_t(k)] = int(n);
        // After the third number comma is npos and this wraps round to 0, which is never used
        // because the loop ends there.
        at = comma + 1;
    }
    return c;
}

// Run as soon as --name is read, so a bad template is refused before any file is touched. A
// template without fields, the empty one included, fails the test for distinct names.
void checkTemplate(const std::string& t) {
    bool names = false;
    // Each opening brace must start a known field; there is no way to escape one for use in a file
    // name. A closing brace on its own passes as plain text.
    for (std::size_t at = t.find('{'); at != std::string::npos; at = t.find('{', at + 1)) {
        const auto close = t.find('}', at);
        // A brace that is never closed yields the empty field and is refused with the same message
        // as "{}".
        const std::string field = close == std::string::npos ? "" : t.substr(at + 1, close - at - 1);
        if (field != "stem" && field != "ext" && field != "name")
            throw UsageError("--name: \"" + t + "\" has an unknown field; use {stem}, {ext} and {name}");
        // The extension does not tell inputs apart: "out.{ext}" would give two photos written as
        // PNG the same name. So {stem} or {name} must occur at least once.
        names = names || field != "ext";
    }
    if (!names) throw UsageError("--name: \"" + t + "\" gives every output the same name; use {stem} or {name}");
    // Both kinds of slash are refused on every platform, so a template means the same everywhere.
    if (t.find('/') != std::string::npos || t.find('\\') != std::string::npos)
        throw UsageError("--name: \"" + t + "\" names a file, not a folder (use --out-dir for the folder)");
}

}  // namespace

// The args must not include the program name, since the first word that is no option is taken as
// the command. Parsing looks at the disk only for --in-place, which needs to know whether names
// exist and whether two of them are one file.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    if (args.empty()) throw UsageError("no command given");
    std::optional<std::string> command;
    bool help = false, version = false;
    std::vector<std::string> applyOnly;  // options given that only apply takes
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" stands for standard input or output and counts as a file name. After "--"
        // everything does, even "-x.jpg", except that the first word still becomes the command if
        // none was seen before.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            // The first word is the command, wherever the options stand.
            if (!command)
                command = a;
            else
                positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (a.rfind("--", 0) == 0) {
            // Only the first equals sign splits the word, so "--set=Saturation=10" gives the
            // option "--set" and the value "Saturation=10".
            if (auto eq = a.find('='); eq != std::string::npos) {
                inlineValue = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        } else if (a.size() > 2 && a[0] == '-' && a[1] == 'j') {
            // "-j4" becomes "-j" with the value "4"; no other short option takes its value
            // attached. A bare "-j" has only two characters, skips this branch and takes the next
            // word.
            inlineValue = a.substr(2);
            a = "-j";
        }
        // Captures by reference, so taking the next word also moves the loop past it. Call it at
        // most once per option, or a second word is swallowed. An attached value wins even when it
        // is empty.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        // A branch that takes no value has to clear this. Otherwise a word like "--quiet=yes"
        // would drop its "yes" silently instead of being refused after the chain.
        bool takesValue = true;
        if (a == "--help" || a == "-h") {
            help = true;
            takesValue = false;
        } else if (a == "--version" || a == "-V") {
            version = true;
            takesValue = false;
        } else if (a == "--set" || a == "-s") {
            // When the value was a word of its own, i now stands on it, so args[i + 1] below is
            // the word after: "--set Saturation 10" is answered with the suggestion
            // "Saturation=10". A following word that starts with a dash is taken for an option and
            // gets no suggestion.
            const std::string v = value();
            // "--set Key Value" would leave the value among the files and be refused as such.
            if (v.find('=') == std::string::npos && i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0)
                throw UsageError(a + " " + v + ": expected Key=Value (write " + a + " " + v + "=" + args[i + 1] + ")");
            // Presets and single keys share one list because later ones win over earlier ones,
            // whichever kind they are. The flag is true for a preset file and false for a
            // Key=Value text.
            o.steps.push_back({false, v});
        } else if (a == "--preset" || a == "-p") {
            o.steps.push_back({true, value()});
        } else if (a == "--list") {
            o.listSettings = true;
            takesValue = false;
        } else if (a == "--record") {
            o.record = value();
        } else if (a == "--out-dir" || a == "-o") {
            o.outDir = value();
        } else if (a == "--name") {
            o.nameTemplate = value();
            checkTemplate(*o.nameTemplate);
        } else if (a == "--recursive" || a == "-r") {
            o.recursive = true;
            takesValue = false;
        } else if (a == "--format") {
            o.outFormat = value();
            // Makes ".png" and "png" the same. Whether such a format exists is not tested here.
            if (!o.outFormat->empty() && (*o.outFormat)[0] == '.') o.outFormat->erase(0, 1);
        } else if (a == "-j" || a == "--jobs") {
            o.jobs = parseCount(a, value(), 1, 256);
            // The flag is needed because the count itself may be filled in at the end, from the
            // number of processors.
            o.jobsGiven = true;
        } else if (a == "--threads") {
            o.threads = parseCount(a, value(), 1, 64);
            o.threadsGiven = true;
        } else if (a == "--depth") {
            const std::string v = value();
            if (v != "8" && v != "16") throw UsageError("--depth takes 8 or 16, not \"" + v + "\"");
            o.depth = std::atoi(v.c_str());
        } else if (a == "--flatten") {
            // The colour is optional, so it only comes as --flatten=COLOUR.
            o.flatten = parseColour(inlineValue ? *inlineValue : "white");
            inlineValue.reset();
        } else if (a == "--quality") {
            o.jpegQuality = parseCount(a, value(), 1, 100);
            // Tells an explicit 95 from the default 95: without the option a JPEG input keeps its
            // chroma sampling and WebP is not written at a chosen quality.
            o.qualityGiven = true;
        } else if (a == "--page") {
            o.page = parseCount(a, value(), 1, 1000);
        } else if (a == "--compression") {
            o.compression = parseCount(a, value(), 0, 9);
        } else if (a == "--lossless") {
            o.lossless = true;
            takesValue = false;
        } else if (a == "--overwrite") {
            o.overwrite = true;
            takesValue = false;
        } else if (a == "--in-place") {
            o.inPlace = true;
            takesValue = false;
        } else if (a == "--skip-existing") {
            o.skipExisting = true;
            takesValue = false;
        } else if (a == "--auto-orient") {
            o.autoOrient = true;
            takesValue = false;
        } else if (a == "--module") {
            o.module = value();
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
            takesValue = false;
        } else {
            // No branch has called value(), so i has not moved and args[i] is the word as typed,
            // with any "=value" that was cut from a.
            throw UsageError("unknown option \"" + args[i] + "\"");
        }
        if (!takesValue && inlineValue) throw UsageError(a + " takes no value");
        // The options listed here are those allowed beside the settings command, with help and
        // version. A new option counts as belonging to apply unless it is added to this list. The
        // stored name has no value attached: "-j4" is kept as "-j".
        if (a != "--help" && a != "-h" && a != "--version" && a != "-V" && a != "--set" && a != "-s" &&
            a != "--preset" && a != "-p" && a != "--module" && a != "--quiet" && a != "-q" && a != "--list")
            applyOnly.push_back(a);
    }
    // Decided after the whole pass, so "apply --help" shows the help wherever the option stands,
    // yet an unknown option beside it is still an error. Help wins over version. The word "--help"
    // can be the command only after "--".
    if (help || (command && (*command == "help" || *command == "--help"))) {
        o.command = Command::Help;
        return o;
    }
    if (version || (command && *command == "version")) {
        o.command = Command::Version;
        return o;
    }
    // Reached when the line holds options alone, such as "--quiet".
    if (!command) throw UsageError("no command given (apply or settings)");
    if (*command == "apply")
        o.command = Command::Apply;
    else if (*command == "settings")
        o.command = Command::Settings;
    else
        throw UsageError("unknown command \"" + *command + "\" (apply or settings)");

    if (o.command == Command::Settings) {
        if (!applyOnly.empty()) throw UsageError(applyOnly.front() + " belongs to the apply command");
        if (!positional.empty()) throw UsageError("settings takes no file names (\"" + positional[0] + "\")");
        // --list describes the keys themselves: a --set or --preset beside it would go unread.
        if (o.listSettings && !o.steps.empty())
            throw UsageError(std::string(o.steps.front().preset ? "--preset" : "--set") +
                             " does not apply to --list, which describes every key (drop --list to see the "
                             "settings they make)");
        return o;
    }
    // The settings command has returned by now; everything from here on concerns apply.
    if (o.listSettings) throw UsageError("--list belongs to the settings command");
    if (o.skipExisting && (o.overwrite || o.inPlace))
        throw UsageError(std::string("--skip-existing keeps every existing output, and ") +
                         (o.overwrite ? "--overwrite replaces it" : "--in-place writes over inputs, which all exist") +
                         " (give one or the other)");
    if (o.inPlace) {
        // Every name is an input, each replaced by its result; a name that is no file is an
        // output meant, and writing elsewhere contradicts --in-place.
        if (o.outDir || o.nameTemplate || o.outFormat)
            throw UsageError(std::string("--in-place replaces each input; ") +
                             (o.outDir         ? "--out-dir"
                              : o.nameTemplate ? "--name"
                                               : "--format") +
                             " names other outputs (give one or the other)");
        // A "-" is let through here and left to the checks on standard input and output further
        // down.
        for (const auto& p : positional)
            if (p != "-" && !sys::pathExists(p))
                throw UsageError("--in-place replaces each input, and " + p +
                                 " does not exist (to write a new file, drop --in-place)");
        // Two names may differ and still lead to one file; treated as a batch, that file would be
        // filtered twice.
        const bool sameTwice = positional.size() == 2 && sys::sameFile(positional[0], positional[1]);
        // One input becomes the pair INPUT OUTPUT with equal names, which the single run below
        // expects. For "a.jpg" the list turns into "a.jpg", "a.jpg", and the equal names keep the
        // next test from taking it for two inputs.
        if (positional.size() == 1 || sameTwice) positional.resize(1), positional.push_back(positional[0]);
    }
    // Two names are normally INPUT and OUTPUT; with --in-place two different ones are both inputs,
    // hence a batch. This must follow the rewriting above, which makes the names equal for a
    // single file. Several names with none of these options are no batch and are refused below.
    const bool batch = o.outDir || o.nameTemplate || o.recursive || (o.inPlace && positional.size() > 2) ||
                       (o.inPlace && positional.size() == 2 && positional[0] != positional[1]);
    if (batch) {
        if (positional.empty()) throw UsageError("a batch needs at least one input file or folder");
        if (o.record) throw UsageError("--record takes a single run (apply INPUT OUTPUT)");
        for (const auto& p : positional)
            if (p == "-") throw UsageError("standard input (-) takes a single run (apply - OUTPUT --format EXT)");
        o.inputs = positional;
    } else {
        if (positional.size() != 2)
            throw UsageError(positional.size() < 2
                                 ? "apply needs INPUT and OUTPUT (or INPUT... --out-dir DIR)"
                                 : "apply takes INPUT and OUTPUT; for several inputs use --out-dir DIR");
        // The smallest count -j accepts is 1, so anything but 0 means that it was given.
        if (o.jobs != 0) throw UsageError("-j belongs to a batch (--out-dir DIR)");
        // This test and the next make sure the format has exactly one source: the extension for a
        // named file, --format for standard output, which has no name to take it from.
        if (o.outFormat && positional[1] != "-")
            throw UsageError(
                "--format belongs to a batch or to standard output (-); a single output's "
                "extension names its format");
        if (!o.outFormat && positional[1] == "-")
            throw UsageError(std::string("standard output (-) needs the format named: --format ") +
                             outputFormatWords());
        if (positional[1] == "-" && (o.overwrite || o.inPlace || o.skipExisting))
            throw UsageError(
                "standard output (-) is never an existing file; --overwrite, --in-place and --skip-existing do not "
                "apply");
        o.inputs = {positional[0]};
        // Set for a single run only; a batch leaves output as it was and carries its names in
        // inputs.
        o.output = positional[1];
    }
    // Files at once times threads per file within the processors, unless both are given.
    const int processors = sys::availableProcessors();
    // A single run keeps jobs at 0 and threads as given or at its default.
    if (batch) {
        // With 8 processors and --threads 3, 8 / 3 gives 2 files at once. The lower limit of 1
        // matters when a file is given more threads than there are processors. With neither option
        // there is one file per processor.
        if (!o.jobsGiven) o.jobs = o.threadsGiven ? std::max(1, processors / o.threads) : processors;
        // Has to come after jobs is settled, since it divides by it; the processor count must
        // therefore be at least 1. With 8 processors, -j 3 gives 2 threads per file, -j 16 gives 1
        // instead of 0, and neither option gives 8 files with 1 thread each.
        if (!o.threadsGiven) o.threads = std::max(1, processors / o.jobs);
    }
    return o;
}

}  // namespace cli
