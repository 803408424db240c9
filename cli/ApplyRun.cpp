#include "cli/ApplyRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"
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
    case ps::memFullErr: return "the filter ran out of memory (-108)";
    case ps::userCanceledErr: return "the filter refused the image or was cancelled (-128)";
    case ps::filterBadParameters: return "the filter rejected its parameters (-30100)";
    default: return "the filter failed (result " + std::to_string(r) + ")";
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

// Test seam: a pause in every progress report makes a run long enough to interrupt.
int progressDelayMs() {
    const char* v = std::getenv("LUMADRIFT_TEST_PROGRESS_DELAY_MS");
    return v ? std::atoi(v) : 0;
}

}  // namespace

int applyOne(const ApplyJob& job) {
    const auto format = formatForExtension(job.output);
    if (!format) {
        report(job.output, "unknown output format (name it .png, .tif, .jpg, .ppm or .pam)");
        return 1;
    }
    if (!formatAvailable(*format)) {
        report(job.output, std::string(formatName(*format)) + " files are not supported by this build (PPM and PAM only)");
        return 1;
    }
    if (sys::isDirectory(job.output)) {
        report(job.output, "is a directory");
        return 1;
    }

    Image img;
    try {
        img = readImage(job.input);
        checkWritable(img, *format);
    } catch (const ImageError& e) {
        report(img.width ? job.output : job.input, e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        report(job.input, "not enough memory to read the image");
        return 1;
    } catch (const std::exception& e) {
        report(job.input, e.what());
        return 1;
    }
    if (sys::interrupted()) {
        report(job.input, "interrupted; nothing written");
        return interruptedStatus;
    }

    std::string why;
    auto module = hostside::Module::load(job.modulePath, &why);
    if (!module) {
        report(job.modulePath, "cannot load the filter module: " + why);
        return 1;
    }
    module->interceptMessageBoxes(true);

    try {
        hostside::HostSession session(module->entry());
        session.setImage(ps::int32(img.width), ps::int32(img.height), ps::int16(img.channels), img.bits);
        fillInput(img, session);

        hostside::Descriptor replay;
        for (const auto& [code, value] : job.settings) replay.push_back(hostside::textEntry(code, value));
        session.setReplayDescriptor(replay);
        session.setPlayInfo(ps::plugInDialogDontDisplay);

        ProgressBar bar(!job.quiet && sys::stderrIsTerminal(), sys::baseName(job.input));
        const int delay = progressDelayMs();
        session.setProgressListener([&bar, delay](ps::int32 done, ps::int32 total) {
            bar.update(done, total);
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        });
        const ps::int16 result = session.run();
        bar.finish();
        if (sys::interrupted()) {
            report(job.input, "interrupted; nothing written");
            return interruptedStatus;
        }
        if (result != ps::noErr) {
            if (result == ps::userCanceledErr && (img.width < 6 || img.height < 6))
                report(job.input, "image of " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                                      " pixels refused by the filter");
            else
                report(job.input, resultText(result));
            return 1;
        }

        takeOutput(img, session);
        DescriptorValues recorded;
        if (session.recordedDescriptor())
            for (const auto& e : *session.recordedDescriptor()) recorded.emplace_back(e.key, e.value);

        try {
            writeAtomically(job.output, [&](const std::string& temp) { writeImage(temp, img, *format, job.writeOptions); });
        } catch (const ImageError& e) {
            report(job.output, e.what());
            return 1;
        }
        if (!job.quiet && !img.iccProfile.empty() && (*format == FileFormat::Ppm || *format == FileFormat::Pam))
            report(job.output, std::string("note: ") + formatName(*format) + " holds no colour profile; the input's was dropped");

        if (job.recordPath) {
            if (!session.recordedDescriptor()) {
                report(*job.recordPath, "the filter recorded no settings");
                return 1;
            }
            try {
                const std::string text = recordedText(recorded);
                writeAtomically(*job.recordPath, [&](const std::string& temp) {
                    std::FILE* f = std::fopen(temp.c_str(), "w");
                    if (!f) throw ImageError(std::strerror(errno));
                    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
                    if (std::fclose(f) != 0 || !ok) throw ImageError(std::strerror(errno));
                });
            } catch (const ImageError& e) {
                report(*job.recordPath, e.what());
                return 1;
            }
        }
    } catch (const InterruptedError&) {
        report(job.input, "interrupted; nothing written");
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
