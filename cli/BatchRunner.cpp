#include "cli/BatchRunner.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>

#include "cli/ApplyRun.h"
#include "cli/Codecs.h"
#include "cli/ProgressBar.h"
#include "cli/ReaderLimits.h"
#include "cli/System.h"
#include "hostsettings/Utf8Path.h"

namespace cli {

using hostsettings::utf8Path;
using hostsettings::utf8String;

namespace {

namespace fs = std::filesystem;

struct Item {
    std::string input, output;
};

// The output's file name from the template: {stem} the input's name without its
// extension, {ext} the output's extension, {name} the input's whole name.
std::string outputName(const std::string& input, const Options& o) {
    const std::string name = sys::baseName(input);
    const auto dot = name.rfind('.');
    // The dot must not come first: ".photo" has no extension, while "a.b.png" has the stem "a.b"
    // and the extension "png".
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = o.outFormat ? *o.outFormat : hasExt ? name.substr(dot + 1) : "";
    // Without a template photo.png keeps its name, or becomes photo.jpg with --format jpg.
    const std::string pattern = o.nameTemplate ? *o.nameTemplate : o.outFormat ? "{stem}.{ext}" : "{name}";
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto close = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += pattern[i];
            continue;
        }
        const std::string field = pattern.substr(i + 1, close - i - 1);
        out += field == "stem" ? stem : field == "ext" ? ext : name;
        // The loop's ++i then steps past the closing brace. "{stem}-web.{ext}" turns photo.png
        // into photo-web.png.
        i = close;
    }
    return out;
}

// Files and folders named on the command line as (input, folder of its output) pairs. A
// folder gives the images in it, sorted by name; with --recursive its sub-folders too, each
// mirrored by a folder of the same name under the output folder.
bool collect(const Options& o, std::vector<Item>* items) {
    for (const auto& in : o.inputs) {
        std::error_code ec;
        if (!fs::is_directory(utf8Path(in), ec)) {
            const std::string dir = o.outDir ? *o.outDir : utf8String(utf8Path(in).parent_path());
            items->push_back({in, dir.empty() ? outputName(in, o) : sys::joinPath(dir, outputName(in, o))});
            continue;
        }
        std::vector<fs::path> found;
        std::size_t skippedFolders = 0;
        const auto take = [&](const fs::directory_entry& e) {
            std::error_code fileEc;
            if (e.is_regular_file(fileEc) && formatForExtension(utf8String(e.path().filename())))
                found.push_back(e.path());
            else if (!o.recursive && e.is_directory(fileEc))
                ++skippedFolders;
        };
        if (o.recursive) {
            for (auto it = fs::recursive_directory_iterator(utf8Path(in), ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                take(*it);
        } else {
            for (auto it = fs::directory_iterator(utf8Path(in), ec); !ec && it != fs::directory_iterator();
                 it.increment(ec))
                take(*it);
        }
        if (ec) {
            std::fprintf(stderr, "lumadrift: %s: cannot list the folder: %s\n", in.c_str(), ec.message().c_str());
            return false;
        }
        if (skippedFolders && !o.quiet)
            std::fprintf(stderr, "lumadrift: %s: note: %zu sub-folder%s not searched (give -r to include them)\n",
                         in.c_str(), skippedFolders, skippedFolders == 1 ? "" : "s");
        std::sort(found.begin(), found.end());
        for (const auto& path : found) {
            const fs::path sub = path.parent_path().lexically_relative(utf8Path(in));
            const fs::path base = o.outDir ? utf8Path(*o.outDir) : utf8Path(in);
            const fs::path dir = sub.empty() || sub == "." ? base : base / sub;
            items->push_back({utf8String(path), utf8String(dir / utf8Path(outputName(utf8String(path), o)))});
        }
    }
    if (items->empty()) {
        std::fprintf(stderr, "lumadrift: no image files among the inputs\n");
        return false;
    }
    return true;
}

// One budget of memory for the files at once: each holds what its run needs at its peak
// from its start to its end, and a file waits (in its turn) while the rest of the budget is
// too small for it. A file larger than the whole budget runs alone, where its own check
// refuses it as a single run would. The budget is the memory at hand when the batch starts.
class MemoryShare {
public:
    MemoryShare(const std::vector<std::string>& inputs, std::optional<int> page) : budget_(sys::availableMemory()) {
        if (!budget_) return;
        for (const auto& in : inputs)
            need_.push_back(estimateRunBytes(in, page ? std::optional<int>(*page - 1) : std::nullopt).value_or(0));
    }
    // Whether file `i` may start now (`alone`: nothing else runs); it holds its share if so.
    bool take(std::size_t i, bool alone) {
        if (!budget_) return true;
        if (!alone && held_ + need_[i] > *budget_) {
            waited_ = true;
            return false;
        }
        held_ += need_[i];
        maxAtOnce_ = std::max(maxAtOnce_, ++atOnce_);
        largest_ = std::max(largest_, need_[i]);
        return true;
    }
    void give(std::size_t i) {
        if (!budget_) return;
        held_ -= need_[i];
        --atOnce_;
    }
    // Said once at the end, so that a -j the memory could not honour is no surprise.
    void noteIfItLimited(int jobs) const {
        if (waited_ && maxAtOnce_ < std::size_t(jobs))
            std::fprintf(stderr,
                         "lumadrift: note: at most %zu file%s at once instead of %d: they need up to %s each of the "
                         "%s of memory at hand\n",
                         maxAtOnce_, maxAtOnce_ == 1 ? "" : "s", jobs, megabytes(largest_).c_str(),
                         megabytes(*budget_).c_str());
    }

private:
    std::optional<std::uint64_t> budget_;
    std::vector<std::uint64_t> need_;
    std::uint64_t held_ = 0, largest_ = 0;
    std::size_t atOnce_ = 0, maxAtOnce_ = 0;
    bool waited_ = false;
};

}  // namespace

int runBatch(const Options& o, const std::string& modulePath) {
    if (o.outFormat && !formatForExtension("x." + *o.outFormat)) {
        std::fprintf(stderr, "lumadrift: --format %s: not one of %s\n", o.outFormat->c_str(), outputFormatWords());
        return 2;
    }
    std::vector<Item> items;
    if (!collect(o, &items)) return 2;
    std::vector<std::string> inputs, outputs;
    std::map<std::string, std::string> claimed;
    std::size_t skipped = 0;
    for (const auto& item : items) {
        if (!formatForExtension(item.output)) {
            std::fprintf(stderr, "lumadrift: %s: the output name has no known extension (%s)\n", item.output.c_str(),
                         outputExtensions());
            return 2;
        }
        if (auto [it, fresh] = claimed.emplace(item.output, item.input); !fresh) {
            std::fprintf(stderr, "lumadrift: %s and %s would both be written to %s\n", it->second.c_str(),
                         item.input.c_str(), item.output.c_str());
            return 2;
        }
        // Outputs are renamed into place once complete, so an existing one is a whole result
        // (an interrupted run leaves only its temporary file, removed or never listed).
        if (o.skipExisting && sys::pathExists(sys::resolveLinks(item.output))) {
            ++skipped;
            continue;
        }
        inputs.push_back(item.input);
        outputs.push_back(item.output);
    }
    const std::string skippedText = "skipped " + std::to_string(skipped) + " existing";
    if (skipped && inputs.empty()) {
        if (!o.quiet)
            std::fprintf(stderr, "lumadrift: every output exists (%s); nothing to write\n", skippedText.c_str());
        return 0;
    }
    // The same rules as a single run, for every output before any work: nothing is written
    // when one of them may not be.
    bool refused = false;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (const std::string why = overwriteRefusal(inputs[i], outputs[i], o.overwrite, o.inPlace); !why.empty()) {
            std::fprintf(stderr, "lumadrift: %s: %s\n", outputs[i].c_str(), why.c_str());
            refused = true;
        }
    }
    if (refused) {
        std::fprintf(stderr, "lumadrift: nothing written\n");
        return 1;
    }
    std::string why;
    // Every output folder, with its parents (the mirrored sub-folders too).
    for (const auto& out : outputs) {
        const fs::path dir = utf8Path(out).parent_path();
        std::error_code ec;
        if (dir.empty() || fs::is_directory(dir, ec)) continue;
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "lumadrift: %s: cannot create the folder: %s\n", utf8String(dir).c_str(),
                         ec.message().c_str());
            return 1;
        }
    }

    std::vector<std::string> common{"--module", modulePath, "--quiet"};
    // Fewer files than processes: the processors they leave go to the files' threads.
    const std::size_t files = inputs.size();
    int jobs = o.jobs, threads = o.threads;
    if (!o.jobsGiven && files > 0 && files < std::size_t(jobs)) {
        jobs = int(files);
        if (!o.threadsGiven) threads = std::max(1, sys::availableProcessors() / jobs);
    }
    if (threads > 0) common.insert(common.end(), {"--threads", std::to_string(threads)});
    if (o.page) common.insert(common.end(), {"--page", std::to_string(*o.page)});
    if (o.qualityGiven) common.insert(common.end(), {"--quality", std::to_string(o.jpegQuality)});
    if (o.compression) common.insert(common.end(), {"--compression", std::to_string(*o.compression)});
    if (o.lossless) common.push_back("--lossless");
    if (o.overwrite) common.push_back("--overwrite");
    if (o.inPlace) common.push_back("--in-place");
    if (o.autoOrient) common.push_back("--auto-orient");
    if (o.depth) common.insert(common.end(), {"--depth", std::to_string(*o.depth)});
    if (o.flatten) {
        char colour[32];
        std::snprintf(colour, sizeof colour, "--flatten=%d,%d,%d", (*o.flatten)[0], (*o.flatten)[1], (*o.flatten)[2]);
        common.push_back(colour);
    }
    for (const auto& step : o.steps) common.insert(common.end(), {step.preset ? "--preset" : "--set", step.text});

    // Each child is told of an interrupt by the terminal, by this process or both; this
    // process has no file of its own to remove and waits for them however often it comes.
    sys::setSecondInterruptEnds(false);
    const std::size_t total = inputs.size();
    BatchLine line(!o.quiet && sys::stderrIsTerminal(), total);
    MemoryShare memory(inputs, o.page);
    std::size_t next = 0, done = 0, failed = 0;
    std::vector<sys::Child> running;
    std::vector<std::size_t> runningIndex;
    while (done < total) {
        while (!sys::interrupted() && next < total && running.size() < std::size_t(jobs) &&
               memory.take(next, running.empty())) {
            std::vector<std::string> args{"apply", inputs[next], outputs[next]};
            args.insert(args.end(), common.begin(), common.end());
            sys::Child child;
            if (!sys::spawnSelf(args, &child, &why)) {
                memory.give(next);
                line.clear();
                std::fprintf(stderr, "lumadrift: %s: cannot start a process: %s\n", inputs[next].c_str(), why.c_str());
                ++failed;
                ++done;
            } else {
                running.push_back(child);
                runningIndex.push_back(next);
                line.started(inputs[next]);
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
                std::fprintf(stderr, "lumadrift: [%zu/%zu] %s failed\n", done, total, inputs[index].c_str());
        } else if (!o.quiet) {
            std::fprintf(stderr, "lumadrift: [%zu/%zu] %s -> %s\n", done, total, inputs[index].c_str(),
                         outputs[index].c_str());
        }
        memory.give(index);
        running.erase(running.begin() + std::ptrdiff_t(k));
        runningIndex.erase(runningIndex.begin() + std::ptrdiff_t(k));
        line.finishedOne();
    }
    line.clear();
    if (sys::interrupted()) {
        std::fprintf(stderr,
                     "lumadrift: interrupted; %zu of %zu files not written (--skip-existing writes only those)\n",
                     total - (done - failed), total);
        return interruptedStatus;
    }
    if (!o.quiet) memory.noteIfItLimited(jobs);
    if (failed) {
        std::fprintf(stderr, "lumadrift: %zu of %zu files failed%s\n", failed, total,
                     skipped ? ("; " + skippedText).c_str() : "");
        return 1;
    }
    if (skipped && !o.quiet) std::fprintf(stderr, "lumadrift: %zu written, %s\n", total, skippedText.c_str());
    return 0;
}

}  // namespace cli
