#include "cli/ApplyRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"
#include "cli/Metadata.h"
#include "cli/Orientation.h"
#include "cli/ProgressBar.h"
#include "hostside/SampleMapping.h"
#include "cli/System.h"
#include "hostsettings/Utf8Path.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsTable.h"

namespace cli {

using hostsettings::utf8Path;
using hostsettings::utf8String;

namespace {

void report(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "lumadrift: %s: %s\n", file.c_str(), reason.c_str());
}

std::string resultText(ps::int16 r) {
    switch (r) {
        case ps::memFullErr:
            return "the filter ran out of memory (-108)";
        case ps::userCanceledErr:
            return "the filter refused the image or was cancelled (-128)";
        case ps::filterBadParameters:
            return "the filter rejected its parameters (-30100)";
        default:
            return "the filter failed (result " + std::to_string(r) + ")";
    }
}

// The document as the host hands it over: the file's samples, 16-bit ones in host range.
// 8-bit samples then live only in the session's input (the file's copy is released), so
// that the module's buffers come on top of two copies of the image, not three.
void fillInput(Image& img, hostside::HostSession& s) {
    if (img.bits == 8) {
        std::memcpy(s.inputData(), img.samples8.data(), img.samples8.size());
        std::vector<std::uint8_t>().swap(img.samples8);
        return;
    }
    auto* dst = reinterpret_cast<std::uint16_t*>(s.inputData());
    for (std::size_t i = 0; i < img.samples16.size(); ++i) dst[i] = hostside::fileToHost(img.samples16[i]);
}

// Whether the module gave back every colour sample as it was sent.
bool colourUnchanged(const hostside::HostSession& s, const Image& img) {
    const std::size_t n = img.sampleCount(), bytes = img.bits / 8;
    if (img.channels == 3) return std::memcmp(s.outputData(), s.inputData(), n * bytes) == 0;
    for (std::size_t i = 0; i < n; i += 4)
        if (std::memcmp(s.outputData() + i * bytes, s.inputData() + i * bytes, 3 * bytes) != 0) return false;
    return true;
}

// The module's output into the image. Alpha stays the input's, whatever came back.
void takeOutput(Image& img, const hostside::HostSession& s) {
    const int ch = img.channels;
    const std::size_t n = img.sampleCount();
    if (img.bits == 8) {
        // The input is the file's samples unchanged; alpha comes from there.
        // Copied whole (no zeroing first, no test per sample: this is a pass over every byte
        // of the largest images), then the alpha put back.
        const std::uint8_t* out = s.outputData();
        const std::uint8_t* in = s.inputData();
        img.samples8.assign(out, out + n);
        if (ch == 4)
            for (std::size_t i = 3; i < n; i += 4) img.samples8[i] = in[i];
        return;
    }
    const auto* sent = reinterpret_cast<const std::uint16_t*>(s.inputData());
    const auto* back = reinterpret_cast<const std::uint16_t*>(s.outputData());
    for (std::size_t i = 0; i < n; ++i)
        if (ch == 3 || i % 4 != 3) img.samples16[i] = hostside::writeBack(img.samples16[i], sent[i], back[i]);
}

// Test seam: a pause in every progress report of the phases named in
// LUMADRIFT_TEST_DELAY_PHASES (read, filter, write; default filter) makes a run long enough
// to interrupt there.
struct TestDelay {
    int ms = 0;
    // Indexed by the numeric value of Phase, so the order read, filter, write has to match that
    // enum.
    bool phase[3] = {false, true, false};
    TestDelay() {
        if (const char* v = std::getenv("LUMADRIFT_TEST_PROGRESS_DELAY_MS")) ms = std::atoi(v);
        if (const char* p = std::getenv("LUMADRIFT_TEST_DELAY_PHASES")) {
            const std::string names = p;
            phase[0] = names.find("read") != std::string::npos;
            phase[1] = names.find("filter") != std::string::npos;
            phase[2] = names.find("write") != std::string::npos;
        }
    }
    void pause(Phase p) const {
        if (ms > 0 && phase[int(p)]) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

// Progress of reading or writing rows: the bar, the test pause, and the interrupt, which
// ends the phase within a row.
RowProgress rowProgress(ProgressBar& bar, const TestDelay& delay, const ApplyJob& job, Phase phase) {
    return [&bar, &delay, &job, phase](std::uint32_t row, std::uint32_t rows) {
        bar.update(phase, row, rows);
        if (job.onProgress) job.onProgress(phase, row, rows);
        delay.pause(phase);
        if (sys::interrupted()) throw InterruptedError();
    };
}

void writeText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw ImageError(std::strerror(errno));
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // because buffered text may fail only then.
    if (std::fclose(f) != 0 || !ok) throw ImageError(std::strerror(errno));
}

// Writing over a destination failed after it was touched: the message says what is where.
class PartlyWritten : public ImageError {
public:
    using ImageError::ImageError;
};

// A temporary file beside a destination that is removed unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(const std::string& destination) : destination_(destination) {
        path_ = sys::createTempFileBeside(destination);
        if (path_.empty()) throw ImageError(std::string("cannot create a file beside it: ") + std::strerror(errno));
    }
    ~TempFile() {
        if (!path_.empty()) sys::removeFile(path_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    void commit() {
        std::string why;
        if (!sys::replaceFile(path_, destination_, &why)) throw ImageError("cannot rename into place: " + why);
        path_.clear();
    }
    // The complete file written over the destination itself, which keeps its other hard links.
    void commitOver() {
        std::string why;
        bool touched = false;
        if (sys::copyOver(path_, destination_, &why, &touched)) {
            path_.clear();
            return;
        }
        if (!touched) throw ImageError(why);
        const std::string kept = path_;
        path_.clear();  // the complete result, kept for the user
        throw PartlyWritten(why + "; it is left partly written, and the complete result is in " + kept);
    }

private:
    std::string destination_, path_;
};

}  // namespace

std::string overwriteRefusal(const std::string& input, const std::string& output, bool overwrite, bool inPlace) {
    const std::string target = sys::resolveLinks(output);
    if (!sys::pathExists(target)) return {};
    if (sys::sameFile(target, input))
        return inPlace ? std::string() : "is the input; give --in-place to write the result over it";
    return overwrite ? std::string() : "exists; give --overwrite to replace it or --skip-existing to keep it";
}

namespace {

// Copies between a stream and a file, a block at a time, stopping at an interrupt.
void copyStream(std::FILE* from, std::FILE* to) {
    std::vector<char> block(1 << 16);
    for (;;) {
        if (sys::interrupted()) throw InterruptedError();
        const std::size_t n = std::fread(block.data(), 1, block.size(), from);
        if (n && std::fwrite(block.data(), 1, n, to) != n) throw ImageError(std::strerror(errno));
        // A short block means end of file or a read error, told apart after the loop. A file of
        // exactly 65536 bytes takes a second read, which returns 0 and writes nothing.
        if (n < block.size()) break;
    }
    if (std::ferror(from) || std::fflush(to) != 0) throw ImageError(std::strerror(errno));
}

void copyFile(const std::string& from, std::FILE* to) {
    std::FILE* f = std::fopen(from.c_str(), "rb");
    if (!f) throw ImageError(std::strerror(errno));
    try {
        copyStream(f, to);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

std::string tempPlace(const char* name) {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    return utf8String((ec ? std::filesystem::path(".") : dir) / name);
}

}  // namespace

namespace {

// A run that cannot go on: the file to name, why, and the exit status. Not a std::exception,
// so the phases' own handlers let it through.
struct Stop {
    std::string file;
    std::string reason;
    int status = 1;
};

// Where the run writes, settled before anything is read.
struct Destinations {
    bool toStdout = false;
    FileFormat format{};
    std::string image;          // the output behind its links; a temporary file for standard output
    std::string record;         // the record behind its links, when one is asked for
    bool throughLinks = false;  // the input replaced in place has other hard links: written over
};

// The naming and overwrite rules: the output's format, its target and the record's.
Destinations destinationsOf(const ApplyJob& job) {
    Destinations d;
    d.toStdout = job.output == "-";
    const auto format =
        d.toStdout ? formatForExtension("x." + job.outFormat.value_or("")) : formatForExtension(job.output);
    if (!format && !d.toStdout && sys::isDirectory(job.output))
        throw Stop{job.output, "is a folder; to write into it, give --out-dir " + job.output};
    if (!format) throw Stop{job.output, std::string("unknown output format (name it ") + outputExtensions() + ")"};
    if (!formatAvailable(*format))
        throw Stop{job.output,
                   std::string(formatName(*format)) + " files are not supported by this build (PPM and PAM only)"};
    d.format = *format;
    // A link is written through: its target is replaced and the link stays.
    // Standard output gets the file once it is complete, from a temporary one.
    d.image = d.toStdout ? tempPlace("lumadrift-stdout") : sys::resolveLinks(job.output);
    if (!d.toStdout && sys::isDirectory(d.image)) throw Stop{job.output, "is a directory"};
    if (const std::string why =
            d.toStdout ? std::string() : overwriteRefusal(job.input, job.output, job.overwrite, job.inPlace);
        !why.empty())
        throw Stop{job.output, why + "; nothing written"};
    // Renaming a new file into place would leave the other names of a hard-linked input with
    // the old picture.
    d.throughLinks = !d.toStdout && job.inPlace && sys::sameFile(job.input, d.image) && sys::linkCount(d.image) > 1;
    if (job.recordPath) {
        d.record = sys::resolveLinks(*job.recordPath);
        std::string why;
        if (sys::isDirectory(d.record)) throw Stop{*job.recordPath, "is a directory; nothing written"};
        if (!sys::canCreateIn(d.record, &why)) throw Stop{*job.recordPath, why + "; nothing written"};
    }
    return d;
}

// Standard input into a temporary file: the readers look at the start twice.
void spoolStandardInput(const TempFile& spool) {
    sys::setBinaryStdio();
    std::FILE* f = std::fopen(spool.path().c_str(), "wb");
    if (!f) throw ImageError(std::strerror(errno));
    try {
        copyStream(stdin, f);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    if (std::fclose(f) != 0) throw ImageError(std::strerror(errno));
}

// Reading: the image and its metadata, checked against what the output can hold.
// Standard input stays in `spool` for the pages after the first.
Image readInput(const ApplyJob& job, FileFormat format, ProgressBar& bar, const TestDelay& delay, int page,
                std::optional<TempFile>& spool) {
    Image img;
    std::string inputPath = job.input;
    try {
        if (job.input == "-") {
            spool.emplace(tempPlace("lumadrift-stdin"));
            spoolStandardInput(*spool);
            inputPath = spool->path();
        }
        img = readImage(inputPath, rowProgress(bar, delay, job, Phase::Read), page);
        // Every page goes through the filter into one file: a format of one page cannot take them.
        if (img.pages > 1 && !job.page && format != FileFormat::Tiff)
            throw Stop{job.input, "has " + std::to_string(img.pages) + " pages, and " + formatName(format) +
                                      " holds one; nothing written (write TIFF to keep every page, or choose one "
                                      "with --page N)"};
        // What will be written: the choices of the output change depth and alpha.
        Image shape;
        shape.bits = job.writeOptions.depth.value_or(img.bits);
        shape.channels = job.writeOptions.flatten ? 3 : img.channels;
        // A grey input is taken for grey output here; a result of colour is refused where written.
        if (img.greyInput) shape.channels -= 2;
        checkWritable(shape, format, job.writeOptions.depth.has_value());
#ifdef LUMADRIFT_IMAGE_LIBRARIES
        try {
            gatherMetadata(inputPath, img);
        } catch (const ImageError& e) {
            throw Stop{job.input, e.what()};  // the input's fault, not the output's
        }
#endif
    } catch (const InterruptedError&) {
        throw Stop{job.input, "interrupted; nothing written", interruptedStatus};
    } catch (const ImageError& e) {
        throw Stop{img.width ? job.output : job.input, e.what()};
    } catch (const std::bad_alloc&) {
        throw Stop{job.input, "not enough memory to read the image"};
    } catch (const std::exception& e) {
        throw Stop{job.input, e.what()};
    }
    if (sys::interrupted()) throw Stop{job.input, "interrupted; nothing written", interruptedStatus};
    return img;
}

std::unique_ptr<hostside::Module> loadModule(const ApplyJob& job) {
    std::string why;
    auto module = hostside::Module::load(job.modulePath, &why);
    if (!module) throw Stop{job.modulePath, "cannot load the filter module: " + why};
    module->interceptMessageBoxes(true);
    return module;
}

// The session: the image through the module with the job's settings replayed and no dialog.
// The result replaces the image's samples; the settings the module recorded are returned.
// The host buffers are gone when this returns, before any file is written.
std::optional<hostsettings::DescriptorValues> filterImage(const ApplyJob& job, hostside::Module& module, Image& img,
                                                          ProgressBar& bar, const TestDelay& delay, bool* unchanged) {
    hostside::HostSession session(module.entry());
    session.setImage(ps::int32(img.width), ps::int32(img.height), ps::int16(img.channels), img.bits);
    fillInput(img, session);

    hostside::Descriptor replay;
    for (const auto& [code, value] : job.settings) replay.push_back(hostside::textEntry(code, value));
    session.setReplayDescriptor(replay);
    session.setPlayInfo(ps::plugInDialogDontDisplay);

    session.setProgressListener([&bar, &delay, &job](ps::int32 done, ps::int32 total) {
        bar.update(Phase::Filter, done, total);
        if (job.onProgress) job.onProgress(Phase::Filter, done, total);
        delay.pause(Phase::Filter);
    });
    const ps::int16 result = session.run();
    if (sys::interrupted()) throw InterruptedError();
    if (result != ps::noErr) {
        if (result == ps::userCanceledErr && (img.width < 6 || img.height < 6))
            throw Stop{job.input, "image of " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                                      " pixels refused by the filter"};
        throw Stop{job.input, resultText(result)};
    }
    // Only for the note, which --quiet does without.
    if (job.noteIfUnchanged && !job.quiet && *unchanged) *unchanged = colourUnchanged(session, img);
    takeOutput(img, session);
    if (!session.recordedDescriptor()) return std::nullopt;
    hostsettings::DescriptorValues recorded;
    for (const auto& e : *session.recordedDescriptor()) recorded.emplace_back(e.key, e.value);
    return recorded;
}

// The output choices, in their order: --flatten, --depth, then grey written as grey.
void shapeOutput(const ApplyJob& job, Image& img) {
    if (job.writeOptions.flatten) flattenOnto(img, *job.writeOptions.flatten);
    if (job.writeOptions.depth) convertDepth(img, *job.writeOptions.depth);
    toGreyIfGrey(img);
}

// The image and the record, each written in full into a temporary file beside its destination.
struct Staged {
    std::optional<TempFile> image, record;
};

void writeFiles(const ApplyJob& job, const Destinations& d, const Image& img,
                const std::optional<hostsettings::DescriptorValues>& recorded, ProgressBar& bar, const TestDelay& delay,
                Staged& staged) {
    try {
        staged.image.emplace(d.image);
        WriteOptions options = job.writeOptions;
        options.onRow = rowProgress(bar, delay, job, Phase::Write);
        writeImage(staged.image->path(), img, d.format, options);
    } catch (const ImageError& e) {
        throw Stop{job.output, std::string(e.what()) + "; nothing written"};
    }
    if (job.recordPath) {
        try {
            staged.record.emplace(d.record);
            writeText(staged.record->path(), hostsettings::recordedText(*recorded));
        } catch (const ImageError& e) {
            throw Stop{*job.recordPath, std::string(e.what()) + "; nothing written"};
        }
    }
}

// The pages after the first, each read, filtered with the same settings and added to the
// staged TIFF in turn, so that one page at a time is in memory.
void addPages(const ApplyJob& job, const std::string& inputPath, hostside::Module& module, int pages, ProgressBar& bar,
              const TestDelay& delay, Staged& staged, bool* unchanged) {
    for (int page = 1; page < pages; ++page) {
        Image img;
        try {
            img = readImage(inputPath, rowProgress(bar, delay, job, Phase::Read), page);
        } catch (const ImageError& e) {
            throw Stop{job.input, "page " + std::to_string(page + 1) + ": " + e.what()};
        }
        if (job.autoOrient) turnUpright(img);
        filterImage(job, module, img, bar, delay, unchanged);
        shapeOutput(job, img);
        try {
            WriteOptions options = job.writeOptions;
            options.onRow = rowProgress(bar, delay, job, Phase::Write);
            appendImagePage(staged.image->path(), img, options);
        } catch (const ImageError& e) {
            throw Stop{job.output, std::string(e.what()) + "; nothing written"};
        }
    }
}

// Renaming: both files are complete before either goes into place, so a failure of either
// leaves neither. The record goes first; it is taken back if the image cannot follow.
void commitFiles(const ApplyJob& job, const Destinations& d, Staged& staged) {
    if (sys::interrupted()) throw InterruptedError();
    try {
        if (staged.record) staged.record->commit();
    } catch (const ImageError& e) {
        throw Stop{*job.recordPath, std::string(e.what()) + "; nothing written"};
    }
    try {
        if (d.toStdout) {
            sys::setBinaryStdio();
            copyFile(staged.image->path(), stdout);
        } else if (d.throughLinks) {
            staged.image->commitOver();
        } else {
            staged.image->commit();
        }
    } catch (const PartlyWritten& e) {
        throw Stop{job.output, e.what()};
    } catch (const ImageError& e) {
        if (job.recordPath) sys::removeFile(d.record);
        throw Stop{job.output, std::string(e.what()) + "; nothing written"};
    }
}

void noteMetadataNotCarried(const ApplyJob& job, const Image& img, FileFormat format) {
    std::string lost;
    for (const auto& what : metadataNotCarried(img, format)) lost += (lost.empty() ? "" : ", ") + what;
    if (!lost.empty())
        report(job.output,
               std::string("note: ") + formatName(format) + " cannot hold the input's " + lost + "; not carried over");
    if (!img.metadataUnread.empty())
        report(job.input, "note: its EXIF, XMP and IPTC could not be read in full (" + img.metadataUnread +
                              "); what the image reader found itself is carried over");
}

// A value of the run's settings as a number, by its table entry; the default when the run
// gives none.
double settingValue(const ApplyJob& job, const char* key) {
    const SettingDef* def = findSetting(key);
    for (const auto& [code, value] : job.settings)
        if (code == def->scriptCode) return std::strtod(value.c_str(), nullptr);
    return def->defaultValue;
}

// The output looks like the input because it is the input's pixels: say why, and what
// would change them. Both passes switched off is a conversion asked for, and goes unsaid.
void noteNothingChanged(const ApplyJob& job) {
    if (settingValue(job, keys::DynamicEnable) == 0 && settingValue(job, keys::SharpEnable) == 0) return;
    bool defaults = true;
    for (const auto& [code, value] : job.settings)
        for (const auto& def : settingsTable())
            if (def.scriptCode == code && std::strtod(value.c_str(), nullptr) != def.defaultValue) defaults = false;
    const std::string why = defaults ? "the default settings change nothing (every strength starts at 0)"
                                     : "these settings are too weak for this picture, or on a pass switched off";
    report(job.output, "note: every pixel is as it was in the input: " + why + "; --set " + keys::ShadowAmount.name() +
                           "=30 lifts the shadows, " + keys::HilightAmount.name() + "=30 holds back the highlights, " +
                           keys::ShSharpAmount.name() + "=100 sharpens");
}

}  // namespace

int applyOne(const ApplyJob& job) {
    Destinations d;
    try {
        d = destinationsOf(job);
    } catch (const Stop& s) {
        report(s.file, s.reason);
        return s.status;
    }

    const TestDelay delay;
    ProgressBar bar(!job.quiet && sys::stderrIsTerminal(), sys::baseName(job.input));
    std::unique_ptr<hostside::Module> module;  // loaded until the run has reported
    try {
        std::optional<TempFile> spool;
        Image img = readInput(job, d.format, bar, delay, job.page ? *job.page - 1 : 0, spool);
        module = loadModule(job);
        try {
            // Before the filter: its result is then the one of a picture turned upright first.
            if (job.autoOrient) turnUpright(img);
            bool unchanged = true;  // every page's colour samples as they were sent
            const auto recorded = filterImage(job, *module, img, bar, delay, &unchanged);
            shapeOutput(job, img);
            if (job.recordPath && !recorded)
                throw Stop{*job.recordPath, "the filter recorded no settings; nothing written"};
            Staged staged;
            writeFiles(job, d, img, recorded, bar, delay, staged);
            if (!job.page)
                addPages(job, spool ? spool->path() : job.input, *module, img.pages, bar, delay, staged, &unchanged);
            commitFiles(job, d, staged);
            bar.finish();
            if (!job.quiet) noteMetadataNotCarried(job, img, d.format);
            if (job.noteIfUnchanged && !job.quiet && unchanged) noteNothingChanged(job);
        } catch (const InterruptedError&) {
            throw Stop{job.input, "interrupted; nothing written", interruptedStatus};
        } catch (const std::bad_alloc&) {
            throw Stop{job.input, "not enough memory to filter the image"};
        } catch (const std::exception& e) {
            throw Stop{job.input, e.what()};
        }
    } catch (const Stop& s) {
        bar.finish();
        report(s.file, s.reason);
        return s.status;
    }
    return 0;
}

int filterInMemory(const ApplyJob& job, hostside::Module& module, Image& img) {
    const TestDelay delay;
    ProgressBar bar(false, sys::baseName(job.input));
    try {
        bool unchanged = false;
        filterImage(job, module, img, bar, delay, &unchanged);
        shapeOutput(job, img);
    } catch (const Stop& s) {
        report(s.file, s.reason);
        return s.status;
    } catch (const InterruptedError&) {
        report(job.input, "interrupted");
        return interruptedStatus;
    } catch (const std::bad_alloc&) {
        report(job.input, "not enough memory to filter the image");
        return 1;
    } catch (const std::exception& e) {
        report(job.input, e.what());
        return 1;
    }
    return 0;
}

}  // namespace cli
