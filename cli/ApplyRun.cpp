#include "cli/ApplyRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"
#include "cli/Metadata.h"
#include "cli/ProgressBar.h"
#include "cli/SampleMapping.h"
#include "cli/System.h"

namespace cli {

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
    for (std::size_t i = 0; i < img.samples16.size(); ++i) dst[i] = fileToHost(img.samples16[i]);
}

// The module's output into the image. Alpha stays the input's, whatever came back.
void takeOutput(Image& img, const hostside::HostSession& s) {
    const int ch = img.channels;
    const std::size_t n = img.sampleCount();
    if (img.bits == 8) {
        // The input is the file's samples unchanged; alpha comes from there.
        const std::uint8_t* out = s.outputData();
        const std::uint8_t* in = s.inputData();
        img.samples8.resize(n);
        for (std::size_t i = 0; i < n; ++i) img.samples8[i] = (ch == 3 || i % 4 != 3) ? out[i] : in[i];
        return;
    }
    const auto* sent = reinterpret_cast<const std::uint16_t*>(s.inputData());
    const auto* back = reinterpret_cast<const std::uint16_t*>(s.outputData());
    for (std::size_t i = 0; i < n; ++i)
        if (ch == 3 || i % 4 != 3) img.samples16[i] = writeBack(img.samples16[i], sent[i], back[i]);
}

// Test seam: a pause in every progress report of the phases named in
// LUMADRIFT_TEST_DELAY_PHASES (read, filter, write; default filter) makes a run long enough
// to interrupt there.
struct TestDelay {
    int ms = 0;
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
    if (std::fclose(f) != 0 || !ok) throw ImageError(std::strerror(errno));
}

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

private:
    std::string destination_, path_;
};

}  // namespace

std::string overwriteRefusal(const std::string& input, const std::string& output, bool overwrite, bool inPlace) {
    const std::string target = sys::resolveLinks(output);
    if (!sys::pathExists(target)) return {};
    if (sys::sameFile(target, input))
        return inPlace ? std::string() : "is the input; give --in-place to write the result over it";
    return overwrite ? std::string() : "exists; give --overwrite to replace it";
}

namespace {

// Copies between a stream and a file, a block at a time, stopping at an interrupt.
void copyStream(std::FILE* from, std::FILE* to) {
    std::vector<char> block(1 << 16);
    for (;;) {
        if (sys::interrupted()) throw InterruptedError();
        const std::size_t n = std::fread(block.data(), 1, block.size(), from);
        if (n && std::fwrite(block.data(), 1, n, to) != n) throw ImageError(std::strerror(errno));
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
    return ((ec ? std::filesystem::path(".") : dir) / name).string();
}

}  // namespace

int applyOne(const ApplyJob& job) {
    const bool toStdout = job.output == "-";
    const auto format =
        toStdout ? formatForExtension("x." + job.outFormat.value_or("")) : formatForExtension(job.output);
    if (!format) {
        report(job.output, "unknown output format (name it .png, .tif, .jpg, .ppm or .pam)");
        return 1;
    }
    if (!formatAvailable(*format)) {
        report(job.output,
               std::string(formatName(*format)) + " files are not supported by this build (PPM and PAM only)");
        return 1;
    }
    // A link is written through: its target is replaced and the link stays.
    // Standard output gets the file once it is complete, from a temporary one.
    const std::string target = toStdout ? tempPlace("lumadrift-stdout") : sys::resolveLinks(job.output);
    if (!toStdout && sys::isDirectory(target)) {
        report(job.output, "is a directory");
        return 1;
    }
    if (const std::string why =
            toStdout ? std::string() : overwriteRefusal(job.input, job.output, job.overwrite, job.inPlace);
        !why.empty()) {
        report(job.output, why + "; nothing written");
        return 1;
    }
    std::string recordTarget;
    if (job.recordPath) {
        recordTarget = sys::resolveLinks(*job.recordPath);
        std::string why;
        if (sys::isDirectory(recordTarget)) {
            report(*job.recordPath, "is a directory; nothing written");
            return 1;
        }
        if (!sys::canCreateIn(recordTarget, &why)) {
            report(*job.recordPath, why + "; nothing written");
            return 1;
        }
    }

    const TestDelay delay;
    ProgressBar bar(!job.quiet && sys::stderrIsTerminal(), sys::baseName(job.input));
    Image img;
    // Standard input is read into a file first: the readers look at the start twice.
    std::optional<TempFile> spool;
    std::string inputPath = job.input;
    try {
        if (job.input == "-") {
            sys::setBinaryStdio();
            spool.emplace(tempPlace("lumadrift-stdin"));
            std::FILE* f = std::fopen(spool->path().c_str(), "wb");
            if (!f) throw ImageError(std::strerror(errno));
            try {
                copyStream(stdin, f);
            } catch (...) {
                std::fclose(f);
                throw;
            }
            if (std::fclose(f) != 0) throw ImageError(std::strerror(errno));
            inputPath = spool->path();
        }
        img = readImage(inputPath, rowProgress(bar, delay, job, Phase::Read));
        // What will be written: the choices of the output change depth and alpha.
        Image shape;
        shape.bits = job.writeOptions.depth.value_or(img.bits);
        shape.channels = job.writeOptions.flatten ? 3 : img.channels;
        checkWritable(shape, *format);
#ifdef LUMADRIFT_IMAGE_LIBRARIES
        gatherMetadata(inputPath, img);
#endif
    } catch (const InterruptedError&) {
        bar.finish();
        report(job.input, "interrupted; nothing written");
        return interruptedStatus;
    } catch (const ImageError& e) {
        bar.finish();
        report(img.width ? job.output : job.input, e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        bar.finish();
        report(job.input, "not enough memory to read the image");
        return 1;
    } catch (const std::exception& e) {
        bar.finish();
        report(job.input, e.what());
        return 1;
    }
    if (sys::interrupted()) {
        bar.finish();
        report(job.input, "interrupted; nothing written");
        return interruptedStatus;
    }

    std::string why;
    auto module = hostside::Module::load(job.modulePath, &why);
    if (!module) {
        bar.finish();
        report(job.modulePath, "cannot load the filter module: " + why);
        return 1;
    }
    module->interceptMessageBoxes(true);

    try {
        DescriptorValues recorded;
        bool haveRecord = false;
        {
            hostside::HostSession session(module->entry());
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
                bar.finish();
                if (result == ps::userCanceledErr && (img.width < 6 || img.height < 6))
                    report(job.input, "image of " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                                          " pixels refused by the filter");
                else
                    report(job.input, resultText(result));
                return 1;
            }
            takeOutput(img, session);
            if (session.recordedDescriptor()) {
                haveRecord = true;
                for (const auto& e : *session.recordedDescriptor()) recorded.emplace_back(e.key, e.value);
            }
        }  // the host buffers go before the file is written
        if (job.writeOptions.flatten) flattenOnto(img, *job.writeOptions.flatten);
        if (job.writeOptions.depth) convertDepth(img, *job.writeOptions.depth);
        toGreyIfGrey(img);
        if (job.recordPath && !haveRecord) {
            bar.finish();
            report(*job.recordPath, "the filter recorded no settings; nothing written");
            return 1;
        }

        // Both files are written in full beside their destinations before either is renamed
        // into place, so a failure of either leaves neither.
        std::optional<TempFile> imageTemp, recordTemp;
        try {
            imageTemp.emplace(target);
            WriteOptions options = job.writeOptions;
            options.onRow = rowProgress(bar, delay, job, Phase::Write);
            writeImage(imageTemp->path(), img, *format, options);
        } catch (const ImageError& e) {
            bar.finish();
            report(job.output, std::string(e.what()) + "; nothing written");
            return 1;
        }
        if (job.recordPath) {
            try {
                recordTemp.emplace(recordTarget);
                writeText(recordTemp->path(), recordedText(recorded));
            } catch (const ImageError& e) {
                bar.finish();
                report(*job.recordPath, std::string(e.what()) + "; nothing written");
                return 1;
            }
        }
        if (sys::interrupted()) throw InterruptedError();
        try {
            if (recordTemp) recordTemp->commit();
        } catch (const ImageError& e) {
            bar.finish();
            report(*job.recordPath, std::string(e.what()) + "; nothing written");
            return 1;
        }
        try {
            if (toStdout) {
                sys::setBinaryStdio();
                copyFile(imageTemp->path(), stdout);
            } else {
                imageTemp->commit();
            }
        } catch (const ImageError& e) {
            if (job.recordPath) sys::removeFile(recordTarget);
            bar.finish();
            report(job.output, std::string(e.what()) + "; nothing written");
            return 1;
        }
        bar.finish();
        if (!job.quiet) {
            std::string lost;
            for (const auto& what : metadataNotCarried(img, *format)) lost += (lost.empty() ? "" : ", ") + what;
            if (!lost.empty())
                report(job.output, std::string("note: ") + formatName(*format) + " cannot hold the input's " + lost +
                                       "; not carried over");
        }
    } catch (const InterruptedError&) {
        bar.finish();
        report(job.input, "interrupted; nothing written");
        return interruptedStatus;
    } catch (const std::bad_alloc&) {
        bar.finish();
        report(job.input, "not enough memory to filter the image");
        return 1;
    } catch (const std::exception& e) {
        bar.finish();
        report(job.input, e.what());
        return 1;
    }
    return 0;
}

}  // namespace cli
