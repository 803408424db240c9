#include "cli/BatchRunner.h"

#include <cstdio>
#include <map>

#include "cli/ApplyRun.h"
#include "cli/Codecs.h"
#include "cli/ProgressBar.h"
#include "cli/System.h"

namespace cli {

namespace {

std::string outputName(const std::string& input, const std::optional<std::string>& format) {
    std::string name = sys::baseName(input);
    if (!format) return name;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + "." + *format;
}

}  // namespace

int runBatch(const Options& o, const std::string& modulePath) {
    if (o.outFormat && !formatForExtension("x." + *o.outFormat)) {
        std::fprintf(stderr, "lumadrift: --format %s: not one of png, tif, jpg, ppm, pam\n", o.outFormat->c_str());
        return 2;
    }
    std::vector<std::string> outputs;
    std::map<std::string, std::string> claimed;
    for (const auto& in : o.inputs) {
        const std::string out = sys::joinPath(*o.outDir, outputName(in, o.outFormat));
        if (auto [it, fresh] = claimed.emplace(out, in); !fresh) {
            std::fprintf(stderr, "lumadrift: %s and %s would both be written to %s\n", it->second.c_str(), in.c_str(),
                         out.c_str());
            return 2;
        }
        outputs.push_back(out);
    }
    // The same rules as a single run, for every output before any work: nothing is written
    // when one of them may not be.
    bool refused = false;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (const std::string why = overwriteRefusal(o.inputs[i], outputs[i], o.overwrite, o.inPlace); !why.empty()) {
            std::fprintf(stderr, "lumadrift: %s: %s\n", outputs[i].c_str(), why.c_str());
            refused = true;
        }
    }
    if (refused) {
        std::fprintf(stderr, "lumadrift: nothing written\n");
        return 1;
    }
    std::string why;
    if (!sys::makeDirectory(*o.outDir, &why)) {
        std::fprintf(stderr, "lumadrift: %s: cannot create the folder: %s\n", o.outDir->c_str(), why.c_str());
        return 1;
    }

    std::vector<std::string> common{"--module", modulePath, "--quiet"};
    if (o.qualityGiven) common.insert(common.end(), {"--quality", std::to_string(o.jpegQuality)});
    if (o.overwrite) common.push_back("--overwrite");
    if (o.inPlace) common.push_back("--in-place");
    for (const auto& step : o.steps) common.insert(common.end(), {step.preset ? "--preset" : "--set", step.text});

    // Each child is told of an interrupt by the terminal, by this process or both; this
    // process has no file of its own to remove and waits for them however often it comes.
    sys::setSecondInterruptEnds(false);
    const std::size_t total = o.inputs.size();
    BatchLine line(!o.quiet && sys::stderrIsTerminal(), total);
    std::size_t next = 0, done = 0, failed = 0;
    std::vector<sys::Child> running;
    std::vector<std::size_t> runningIndex;
    while (done < total) {
        while (!sys::interrupted() && next < total && running.size() < std::size_t(o.jobs)) {
            std::vector<std::string> args{"apply", o.inputs[next], outputs[next]};
            args.insert(args.end(), common.begin(), common.end());
            sys::Child child;
            if (!sys::spawnSelf(args, &child, &why)) {
                line.clear();
                std::fprintf(stderr, "lumadrift: %s: cannot start a process: %s\n", o.inputs[next].c_str(),
                             why.c_str());
                ++failed;
                ++done;
            } else {
                running.push_back(child);
                runningIndex.push_back(next);
                line.started(o.inputs[next]);
            }
            ++next;
        }
        if (running.empty()) break;
        int status = 0;
        const std::size_t k = sys::waitAny(running, &status);
        if (k >= running.size()) break;
        const std::size_t index = runningIndex[k];
        ++done;
        line.clear();
        if (status != 0) {
            ++failed;
            if (!o.quiet && status != interruptedStatus)
                std::fprintf(stderr, "lumadrift: [%zu/%zu] %s failed\n", done, total, o.inputs[index].c_str());
        } else if (!o.quiet) {
            std::fprintf(stderr, "lumadrift: [%zu/%zu] %s -> %s\n", done, total, o.inputs[index].c_str(),
                         outputs[index].c_str());
        }
        running.erase(running.begin() + std::ptrdiff_t(k));
        runningIndex.erase(runningIndex.begin() + std::ptrdiff_t(k));
        line.finishedOne();
    }
    line.clear();
    if (sys::interrupted()) {
        std::fprintf(stderr, "lumadrift: interrupted; %zu of %zu files not written\n", total - (done - failed), total);
        return interruptedStatus;
    }
    if (failed) {
        std::fprintf(stderr, "lumadrift: %zu of %zu files failed\n", failed, total);
        return 1;
    }
    return 0;
}

}  // namespace cli
