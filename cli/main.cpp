// lumadrift: the command-line host of the Lumadrift filter module.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/ApplyRun.h"
#include "cli/BatchRunner.h"
#include "cli/Codecs.h"
#include "hostside/HostSession.h"
#include "cli/Options.h"
#include "hostsettings/SettingsAssembly.h"
#include "cli/System.h"
#include "lumadrift_version.h"

namespace {

#ifdef _WIN32
constexpr const char* moduleFileName = "lumadrift.8bf";
#else
constexpr const char* moduleFileName = "lumadrift.so";
#endif

// Takes no argument and touches none of main's locals, so it goes through a static call that works
// whichever of the single or batch run is under way.
void onInterrupt() { hostside::HostSession::requestAbort(); }

// The LUMADRIFT_MODULE variable wins, and an empty value counts as unset. Otherwise the module is
// looked for beside the executable: /opt/bin/lumadrift gives /opt/bin/lumadrift.so. Both
// separators are searched for, and a path without one gives the bare file name.
std::string defaultModulePath() {
    if (const char* env = std::getenv("LUMADRIFT_MODULE"); env && *env) return env;
    std::string exe = cli::sys::executablePath();
    const auto slash = exe.find_last_of("/\\");
    return slash == std::string::npos ? moduleFileName : exe.substr(0, slash + 1) + moduleFileName;
}

}  // namespace

// Runs as a chain of early exits: parse, answer the commands that only print, assemble the
// settings, refuse options that don't fit the outputs, then hand over to runBatch or applyOne. Bad
// usage or settings return 2, failed printing of settings returns 1, and a run returns whatever
// its runner returns.
int main(int argc, char** argv) {
    const std::vector<std::string> args = cli::sys::commandLineArguments(argc, argv);
    cli::Options o;
    try {
        o = cli::parseOptions(args);
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "lumadrift: %s\nTry 'lumadrift --help'.\n", e.what());
        return 2;
    }
    switch (o.command) {
        case cli::Command::Help:
            std::fputs(cli::helpText().c_str(), stdout);
            return 0;
        case cli::Command::Version:
            std::printf("lumadrift %s\n", LUMADRIFT_PRODUCT_VERSION_TEXT);
            return 0;
        default:
            break;
    }

    // Answered before the steps are assembled, so a faulty step can't stop the list from being
    // printed.
    if (o.command == cli::Command::Settings && o.listSettings) {
        std::fputs(hostsettings::settingsListText().c_str(), stdout);
        // stdout is buffered, so a failed write, to a full disk for example, may show up only at
        // the flush.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    hostsettings::RunSettings settings;
    std::vector<std::string> warnings;
    // Done for a batch too, although runBatch gets only the options: a bad setting then ends the
    // run with 2, and warnings are printed, before any image is handled.
    try {
        settings = hostsettings::RunSettings::assemble(o.steps, &warnings);
    } catch (const hostsettings::SettingsError& e) {
        std::fprintf(stderr, "lumadrift: %s\n", e.what());
        return 2;
    }
    if (!o.quiet)
        for (const auto& w : warnings) std::fprintf(stderr, "lumadrift: warning: %s\n", w.c_str());
    if (o.command == cli::Command::Settings) {
        std::fputs(settings.text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // An option that no output can use is a mistake, not a no-op.
    const auto outputsAre = [&o](std::initializer_list<cli::FileFormat> formats) {
        const auto fits = [&](const std::string& path) {
            const auto f = cli::formatForExtension(path);
            // An extension that maps to no format counts as not fitting.
            return f && std::find(formats.begin(), formats.end(), *f) != formats.end();
        };
        // A given format outranks the output's name. It is wrapped as a file name ("png" becomes
        // "x.png") so that one lookup serves both. With neither, the inputs' own extensions
        // decide, and a single misfit among them is enough to refuse.
        if (o.outFormat) return fits("x." + *o.outFormat);
        if (o.output) return fits(*o.output);
        return std::all_of(o.inputs.begin(), o.inputs.end(), fits);
    };
    const auto refuse = [&o](const char* option, const char* scope, const char* kind, const char* extension) {
        const std::string why = o.output ? *o.output + " is not " + kind
                                         : std::string("not every output of this batch is ") + kind + " (--format " +
                                               extension + " makes them so)";
        std::fprintf(stderr, "lumadrift: %s applies to %s, and %s\nTry 'lumadrift --help'.\n", option, scope,
                     why.c_str());
        return 2;
    };
    using cli::FileFormat;
    if (o.qualityGiven && !outputsAre({FileFormat::Jpeg, FileFormat::Webp}))
        return refuse("--quality", "JPEG output only (and WebP, made lossy)", "a JPEG or WebP", "jpg");
    // Reached only when the outputs can take a quality; for PNG outputs the refusal above comes
    // first.
    if (o.lossless && o.qualityGiven) {
        std::fprintf(stderr,
                     "lumadrift: --lossless and --quality contradict each other (give one)\n"
                     "Try 'lumadrift --help'.\n");
        return 2;
    }
    if (o.lossless && !outputsAre({FileFormat::Webp}))
        return refuse("--lossless", "WebP output only", "a WebP", "webp");
    if (o.compression && !outputsAre({FileFormat::Png, FileFormat::Tiff}))
        return refuse("--compression", "PNG and TIFF output only", "a PNG or TIFF", "png");

    // The module takes its thread count from the environment.
    if (o.threads > 0) cli::sys::setEnvironment("LUMADRIFT_THREADS", std::to_string(o.threads));
    // Installed after the last refusal and before the batch branch, so both kinds of run have it.
    cli::sys::installInterruptHandler(onInterrupt);
    const std::string modulePath = o.module ? *o.module : defaultModulePath();
    if (!o.output) return cli::runBatch(o, modulePath);

    // Tests what the path resolves to through links. A skip returns 0, as a success.
    if (o.skipExisting && cli::sys::pathExists(cli::sys::resolveLinks(*o.output))) {
        if (!o.quiet)
            std::fprintf(stderr, "lumadrift: %s: exists; left as it is (--skip-existing)\n", o.output->c_str());
        return 0;
    }
    cli::ApplyJob job;
    // Relies on parseOptions having left at least one input.
    job.input = o.inputs[0];
    job.output = *o.output;
    job.modulePath = modulePath;
    job.settings = settings.descriptor();
    job.recordPath = o.record;
    job.writeOptions.jpegQuality = o.jpegQuality;
    // Travels with the value so that a quality the user asked for can be told from the option's
    // default.
    job.writeOptions.jpegQualityGiven = o.qualityGiven;
    job.writeOptions.depth = o.depth;
    job.writeOptions.flatten = o.flatten;
    job.writeOptions.compression = o.compression;
    job.writeOptions.lossless = o.lossless;
    job.outFormat = o.outFormat;
    job.overwrite = o.overwrite;
    job.inPlace = o.inPlace;
    job.quiet = o.quiet;
    job.page = o.page;
    job.autoOrient = o.autoOrient;
    job.noteIfUnchanged = true;
    return cli::applyOne(job);
}
