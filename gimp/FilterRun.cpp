/*
 * Takes a run from its starting settings to written pixels. filterDrawables hands the work to
 * filterAll and turns exceptions into the error message. filterAll collects the areas to filter,
 * lets the dialog settle the settings, then reads, filters and writes one drawable after another.
 * The settings text goes in and out by reference, so the caller can keep what the dialog chose.
 */
#include "gimp/FilterRun.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "gimp/Dialog.h"
#include "gimp/FilterPass.h"
#include "gimp/RunSettings.h"

namespace lumagimp {

namespace {

// The status bar's share of drawable `i` of `n`: its pass, then its write-back.
struct ProgressShare {
    int index, count;
    void pass(std::int32_t done, std::int32_t total) const {
        // Half of a pass on the second of two drawables gives (1 + 0.9 * 0.5) / 2 = 0.725. A total
        // of zero is skipped, as it cannot be divided by.
        if (total > 0) gimp_progress_update((index + passShare * double(done) / double(total)) / count);
    }
    void written() const { gimp_progress_update(double(index + 1) / count); }
    static constexpr double passShare = 0.9;  // the write-back and merge take about a tenth
};

// The image's undo group, closed however the run ends, so all writes are one step.
struct UndoGroup {
    ImageRef image;
    explicit UndoGroup(ImageRef i) : image(i) { gimp_image_undo_group_start(image); }
    ~UndoGroup() { gimp_image_undo_group_end(image); }
    // A copy would end the same undo group twice.
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;
};

}  // namespace

std::string startingText(GimpRunMode mode, const char* given, const std::string& last) {
    // The condition covers both tests, so a null `given` never reaches the string, and other run
    // modes ignore a given text.
    std::string text = mode == GIMP_RUN_NONINTERACTIVE && given ? given : "";
    if (text.empty()) text = last;
    return completeText(text);
}

namespace {

GimpPDBStatusType filterAll(GimpRunMode mode, ImageRef image, const std::vector<DrawableRef>& drawables,
                            std::string& text, std::string& error) {
    // Every drawable is checked before any is touched, so a refusal leaves the image as it was.
    std::vector<Target> targets;
    for (DrawableRef d : drawables) {
        Target t;
        // A drawable without a target is passed over; the run is refused for it only when no
        // target is left at all.
        if (!targetOf(image, d, t)) continue;
        if (t.width < minimumSide || t.height < minimumSide) {
            error = tooSmallMessage(t.width, t.height);
            return GIMP_PDB_EXECUTION_ERROR;
        }
        targets.push_back(t);
    }
    if (targets.empty()) {
        error = "Lumadrift: the selection does not touch the layer; nothing to filter.";
        return GIMP_PDB_EXECUTION_ERROR;
    }
    // Declared outside the try block so that the out-of-memory message can name the area being
    // worked on.
    Target* current = &targets.front();
    try {
        Pixels original = readPixels(targets.front());
        Pixels result;
        bool haveResult = false;
        if (mode == GIMP_RUN_INTERACTIVE) {
            DialogOutcome d = runDialog(targets.front(), original, text);
            // Cancelling leaves before the undo group opens and with `error` untouched, which the
            // callers take as nothing to report.
            if (!d.accepted) return GIMP_PDB_CANCEL;
            text = d.text;
            if (d.haveResult) {
                // The dialog's finished pass belongs to the first target only; the flag is cleared
                // after its write-back, so the later ones run their own.
                result = std::move(d.result);
                haveResult = true;
            }
        }
        // Built only now, because the dialog may have replaced the text.
        const hostsettings::DescriptorValues settings = descriptorOf(text);
        gimp_progress_init("Lumadrift");
        const UndoGroup undo(image);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            current = &targets[i];
            const ProgressShare share{int(i), int(targets.size())};
            // The first target was read before the dialog. `original` must hold the current
            // drawable's pixels for both the pass and the write-back.
            if (i > 0) original = readPixels(*current);
            if (!haveResult) {
                const auto outcome = runPass(modulePath(), original, settings, result,
                                             [&](std::int32_t done, std::int32_t total) { share.pass(done, total); });
                if (!outcome.ok) {
                    error = outcome.message;
                    return GIMP_PDB_EXECUTION_ERROR;
                }
            }
            writePixels(*current, original, result);
            share.written();
            haveResult = false;
        }
    } catch (const std::bad_alloc&) {
        error = "Lumadrift ran out of memory for an area of " + std::to_string(current->width) + " x " +
                std::to_string(current->height) + " pixels.";
        return GIMP_PDB_EXECUTION_ERROR;
    }
    return GIMP_PDB_SUCCESS;
}

}  // namespace

GimpPDBStatusType filterDrawables(GimpRunMode mode, ImageRef image, const std::vector<DrawableRef>& drawables,
                                  std::string& text, std::string& error) {
    // No exception may reach GIMP's side of the plug-in protocol: it becomes the run's message.
    try {
        return filterAll(mode, image, drawables, text, error);
    } catch (const std::exception& e) {
        error = std::string("Lumadrift failed: ") + e.what();
    } catch (...) {
        error = "Lumadrift failed.";
    }
    return GIMP_PDB_EXECUTION_ERROR;
}

void useGimpsProcessors() {
    // A variable that is set but empty counts as not set.
    if (const char* set = std::getenv("LUMADRIFT_THREADS"); set && *set) return;
    gchar* value = gimp_gimprc_query("num-processors");
    if (!value) return;
    const int n = std::atoi(value);
    g_free(value);
    // atoi gives 0 for text that is no number, and then the variable stays as it was. The
    // overwrite flag lets the count replace an empty value.
    if (n >= 1) setenv("LUMADRIFT_THREADS", std::to_string(n).c_str(), 1);
}

}  // namespace lumagimp
