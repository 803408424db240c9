// How the dialog presents the keys of the settings table: its pages, the groups on each page
// and the caption of every control, in the dialog's order. The Windows pages take their
// labels from it (through the resource header the build writes, make_captions.py) and the
// GIMP dialog builds itself from it, so the two cannot drift apart. Ranges, ticks and
// decimals stay in the settings table.
#pragma once

#include <span>
#include <string_view>

struct DialogItem {
    const char* key;
    // The slider's caption, the check box's text, or the choice for value 1 of a pair.
    const char* caption;
    // A pair of choices: the one for value 0; nullptr otherwise.
    const char* offCaption = nullptr;
    // The unit a slider's value is read in, shown after the caption where the value has no
    // label of its own ("%"); nullptr when none.
    const char* unit = nullptr;
};

struct DialogGroup {
    // The group's title (nullptr: none); the Windows page draws none for the tone group.
    const char* title;
    std::span<const DialogItem> items;
    // The title while normal sharpening shows this group without the highlight group, on a
    // page that hides that group (nullptr: the title stays).
    const char* normalSharpeningTitle = nullptr;
};

struct DialogPage {
    const char* title;  // the tab's text
    std::span<const DialogGroup> groups;
};

// The Dynamic Range page, then the Sharpness page.
std::span<const DialogPage> dialogPages();
// The group that holds key; nullptr when no page places it.
const DialogGroup* dialogGroupOf(std::string_view key);
