/*
 * Shows the plug-in's dialog in GIMP and returns the settings text the user ends with, plus the
 * preview's pixels where they still belong to that text. State::text is the master copy: sliders,
 * toggles, presets and Reset change it, then schedulePass starts a delayed runPreviewPass, whose
 * result drawPreview merges through the selection. Changes that code makes to the widgets are
 * bracketed by State::syncing, so the handlers do not take them for the user's. State lives on
 * runDialog's stack and the handlers hold its address, so the timer and the widgets must be gone
 * before runDialog returns.
 */
#include "gimp/Dialog.h"

#include <libgimp/gimpui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gimp/RunSettings.h"
#include "settings/DialogPages.h"
#include "settings/SettingsTable.h"

// GIMP 3 builds on GTK 3: its scale entry is a widget of its own, a slider's adjustment is
// its range's, and a few calls lost or changed arguments. Everything else here is the same
// source for both GIMPs.
#if GIMP_MAJOR_VERSION >= 3
#define LUMADRIFT_GTK3 1
#endif

namespace lumagimp {

namespace {

// GTK's own response codes are negative, so a positive one cannot collide with OK, Cancel or the
// window's close button.
constexpr int responseReset = 1;
// A readable density of tick marks: at most this many on a slider.
constexpr int maximumMarks = 11;

// One setting with its widget: either adjustment and scale are set, or toggle is. Callers test
// adjustment or toggle to tell the two kinds apart. Widgets keep the address of their Control, so
// it must not move once groupWidget has connected them.
struct Control {
    const SettingDef* def = nullptr;
    GtkAdjustment* adjustment = nullptr;  // a slider
    GtkWidget* toggle = nullptr;          // a check box, or the "on" choice of a pair
    GtkWidget* scale = nullptr;
    GtkWidget* entry = nullptr;  // GIMP 3: the scale entry holding the slider
    int marks = 0;
    double markStep = 0;
};

// Everything the callbacks share during one run of the dialog. It borrows the target and the
// original, which must outlive the run.
struct State {
    const Target* target = nullptr;
    const Pixels* original = nullptr;
    std::vector<std::uint8_t> mask;  // the selection over the bounds; empty: all of it
    // The current settings; handlers edit this text, and the widgets merely show it.
    std::string text;
    std::string passText;  // the settings `result` was made with
    // Stays true while a newer pass is waiting, so the previous result remains on screen until the
    // next pass replaces it.
    bool haveResult = false;
    Pixels result;
    GtkWidget* dialog = nullptr;
    GtkWidget* preview = nullptr;
    GtkWidget* showOriginal = nullptr;
    GtkWidget* status = nullptr;
    GtkWidget* presets = nullptr;
    GtkWidget* shadowFrame = nullptr;     // the group normal sharpening retitles
    GtkWidget* highlightFrame = nullptr;  // the group only highlight/shadow sharpening uses
    // Points into the page description, not at a copy, so that description has to live as long as
    // the dialog.
    const DialogGroup* shadowGroup = nullptr;
    GtkSizeGroup* labels = nullptr;
    std::vector<Control> controls;
    // True while code, not the user, changes a widget; onAdjustment, onToggle and onPresetChosen
    // then return at once.
    bool syncing = false;
    bool dragging = false;
    // GLib source id of the waiting pass, 0 when none waits. runDialog also reads it after the
    // loop to see whether a change was still pending.
    guint timer = 0;
    bool reported = false;
};

// Rounds a slider's value to the grid of its setting. With a pageScale of 10, 1.26 becomes 12.6,
// then 13, then 1.3; with a pageScale of 1 it becomes the whole number 1.
double stepped(const SettingDef& d, double v) {
    return d.pageScale > 1 ? std::round(v * d.pageScale) / d.pageScale : std::round(v);
}

// Marks every tick of the table, or every 2, 5, 10, 20 ... ticks where that many would crowd.
double markStepOf(const SettingDef& d) {
    // pageTick counts steps of 1 / pageScale. It must be above zero, or the search below finds no
    // end; groupWidget builds sliders just for such settings. Example: a range of 0 to 100 with a
    // tick of 5 has 20 ticks. Marking each gives 21 marks, too many; marking every second gives
    // 11, so the mark step is 10.
    const double tick = double(d.pageTick) / d.pageScale;
    const double ticks = (d.pageMax - d.pageMin) / tick;
    // A range of n ticks has n + 1 marks, both ends included. The small tolerance keeps a quotient
    // that rounding left just above the limit from pushing the step up to the next size.
    for (double k = 1;; k *= 10)
        for (double f : {1.0, 2.0, 5.0})
            if (ticks / (k * f) + 1 <= maximumMarks + 1e-9) return tick * k * f;
}

bool previewOn(const State& s) { return gimp_preview_get_update(GIMP_PREVIEW(s.preview)); }

void schedulePass(State& s);
void showSharpening(State& s);

void onAdjustment(GtkAdjustment* adj, gpointer data) {
    auto* c = static_cast<Control*>(g_object_get_data(G_OBJECT(adj), "lumadrift-control"));
    auto& s = *static_cast<State*>(data);
    // Without the test of syncing, loading a text would write each value back, rounded to the grid
    // and clamped to the slider's range.
    if (s.syncing || !c) return;
    s.text = withNumber(s.text, c->def->key, stepped(*c->def, gtk_adjustment_get_value(adj)));
    schedulePass(s);
}

// A pass runs when a drag ends, not on every step of it.
gboolean onPress(GtkWidget*, GdkEvent*, gpointer data) {
    // While this is set schedulePass starts nothing. Returning FALSE passes the click on to the
    // slider, which would not move otherwise.
    static_cast<State*>(data)->dragging = true;
    return FALSE;
}

gboolean onRelease(GtkWidget*, GdkEvent*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    // Cleared before schedulePass, which would refuse to start a pass while a drag is on. A click
    // that left the text as the last pass had it costs no new pass.
    s.dragging = false;
    if (s.passText != s.text) schedulePass(s);
    return FALSE;
}

void onToggle(GtkToggleButton* button, gpointer data) {
    auto* c = static_cast<Control*>(g_object_get_data(G_OBJECT(button), "lumadrift-control"));
    auto& s = *static_cast<State*>(data);
    if (s.syncing || !c) return;
    // In a pair of radio buttons the "on" choice alone carries this handler. Choosing the other
    // one switches it off, which also emits "toggled", so 0 is written without a second handler.
    s.text = withNumber(s.text, c->def->key, gtk_toggle_button_get_active(button) ? 1 : 0);
    showSharpening(s);
    schedulePass(s);
}

void syncControls(State& s) {
    // The handlers stay quiet during the loop, so s.text keeps its exact values, even one beyond a
    // slider's range that GTK clamps for display.
    s.syncing = true;
    for (auto& c : s.controls) {
        const double v = numberOf(s.text, c.def->key);
        if (c.adjustment)
            gtk_adjustment_set_value(c.adjustment, v);
        else
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.toggle), v != 0);
    }
    s.syncing = false;
    // onToggle returned early during the loop, so the Sharpness page has to be brought up to date
    // here.
    showSharpening(s);
}

// The Sharpness page shows what the chosen method uses: normal sharpening one group under
// its own title, highlight/shadow sharpening both groups with theirs.
void showSharpening(State& s) {
    // groupWidget fills in both frames as it meets their groups; if either is absent there is
    // nothing to switch. shadowGroup is set together with shadowFrame and needs no test of its
    // own.
    if (!s.shadowFrame || !s.highlightFrame) return;
    const bool split = numberOf(s.text, keys::SharpMethod) != 0;
    gtk_widget_set_visible(s.highlightFrame, split);
    gtk_frame_set_label(GTK_FRAME(s.shadowFrame), split ? s.shadowGroup->title : s.shadowGroup->normalSharpeningTitle);
#ifndef LUMADRIFT_GTK3
    // gimp_frame_new's bold title is a label widget of its own; a new label loses the markup.
    GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(s.shadowFrame));
    gimp_label_set_attributes(GTK_LABEL(label), PANGO_ATTR_WEIGHT, PANGO_WEIGHT_BOLD, -1);
#endif
}

void addMarks(Control& c) {
    const SettingDef& d = *c.def;
    c.markStep = markStepOf(d);
    const double step = 1.0 / d.pageScale;
    // Half a step of slack at the upper end, so that the rounding errors added up in m do not drop
    // the last mark. The count and the step are kept for report.
    for (double m = d.pageMin; m <= d.pageMax + step / 2; m += c.markStep, ++c.marks)
        gtk_scale_add_mark(GTK_SCALE(c.scale), m, GTK_POS_BOTTOM, nullptr);
}

// A slider with its caption and value field; the captions of every page share one width,
// so all sliders start in the same column.
void addSlider(State& s, Control& c, GtkWidget* box, int row, const std::string& caption, double value) {
    const SettingDef& d = *c.def;
    const double step = 1.0 / d.pageScale;
#ifdef LUMADRIFT_GTK3
    (void)row;
    c.entry = gimp_scale_entry_new(caption.c_str(), value, d.pageMin, d.pageMax, guint(d.labelDecimals));
    // The arrow keys move by one step, the page keys by one tick: with a pageScale of 10 and a
    // pageTick of 5 that is 0.1 and 0.5.
    gimp_label_spin_set_increments(GIMP_LABEL_SPIN(c.entry), step, double(d.pageTick) * step);
    // GIMP 3.0 clamps the value given to the range before it has one: set it again.
    gimp_label_spin_set_value(GIMP_LABEL_SPIN(c.entry), value);
    c.scale = gimp_scale_entry_get_range(GIMP_SCALE_ENTRY(c.entry));
    c.adjustment = gtk_range_get_adjustment(GTK_RANGE(c.scale));
    gtk_size_group_add_widget(s.labels, gimp_labeled_get_label(GIMP_LABELED(c.entry)));
    gtk_widget_set_size_request(c.scale, 200, -1);
    gtk_widget_set_hexpand(c.entry, TRUE);
    gtk_box_pack_start(GTK_BOX(box), c.entry, FALSE, FALSE, 0);
#else
    // GIMP 2.10 returns the adjustment instead of a widget and places caption, slider and number
    // field in the table's given row itself; the scale and the label are then fetched through
    // macros on the adjustment.
    GtkObject* adj =
        gimp_scale_entry_new(GTK_TABLE(box), 0, row, caption.c_str(), 160, 6, value, d.pageMin, d.pageMax, step,
                             double(d.pageTick) * step, guint(d.labelDecimals), TRUE, 0, 0, nullptr, nullptr);
    c.adjustment = GTK_ADJUSTMENT(adj);
    c.scale = GTK_WIDGET(GIMP_SCALE_ENTRY_SCALE(adj));
    gtk_size_group_add_widget(s.labels, GTK_WIDGET(GIMP_SCALE_ENTRY_LABEL(adj)));
#endif
    gtk_widget_set_name(c.scale, d.key);
    addMarks(c);
    g_signal_connect(c.scale, "button-press-event", G_CALLBACK(onPress), &s);
    g_signal_connect(c.scale, "button-release-event", G_CALLBACK(onRelease), &s);
    // onAdjustment finds its Control through this pointer, so c must be an element of s.controls,
    // not a local copy. The value was set before the signal is connected, so building the slider
    // neither edits the text nor starts a pass.
    g_object_set_data(G_OBJECT(c.adjustment), "lumadrift-control", &c);
    g_signal_connect(c.adjustment, "value-changed", G_CALLBACK(onAdjustment), &s);
}

void addRow(GtkWidget* box, GtkWidget* w, int row) {
#ifdef LUMADRIFT_GTK3
    (void)row;
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
#else
    // Spans the three columns that a scale entry fills, so toggles and sliders can share one
    // table.
    gtk_table_attach(GTK_TABLE(box), w, 0, 3, guint(row), guint(row + 1), GTK_FILL, GTK_FILL, 0, 0);
#endif
}

// The controls of one group of the page description, under its title.
GtkWidget* groupWidget(State& s, const DialogGroup& group) {
#ifdef LUMADRIFT_GTK3
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
#else
    // gimp_scale_entry_new of 2.10 lays its parts into table columns.
    GtkWidget* box = gtk_table_new(guint(group.items.size() * 2), 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(box), 6);
    gtk_table_set_row_spacings(GTK_TABLE(box), 2);
#endif
    int row = 0;
    for (const DialogItem& item : group.items) {
        const SettingDef* d = findSetting(item.key);
        // A key the settings table does not know is passed over and takes no row.
        if (!d) continue;
        // The reference taken here is handed to the widgets as a raw pointer. It stays valid
        // because runDialog reserved the vector's room beforehand; growth past that would move the
        // controls and leave the handlers with dangling pointers.
        s.controls.emplace_back();
        Control& c = s.controls.back();
        c.def = d;
        const double value = numberOf(s.text, d->key);
        // A tick makes it a slider, a caption for "off" makes it a pair of radio buttons, and
        // anything else becomes a check box.
        if (d->pageTick > 0) {
            // The value has no label of its own here: the unit goes after the caption.
            const std::string caption = item.unit ? std::string(item.caption) + " " + item.unit : item.caption;
            addSlider(s, c, box, row, caption, value);
        } else if (item.offCaption) {
            GtkWidget* off = gtk_radio_button_new_with_label(nullptr, item.offCaption);
            c.toggle = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(off), item.caption);
            gtk_widget_set_name(c.toggle, d->key);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(value != 0 ? c.toggle : off), TRUE);
            // The "off" choice takes a row of its own: a pair starting at row 0 fills rows 0 and
            // 1, and the next item starts at row 2.
            addRow(box, off, row++);
        } else {
            c.toggle = gtk_check_button_new_with_label(item.caption);
            gtk_widget_set_name(c.toggle, d->key);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.toggle), value != 0);
        }
        if (c.toggle) {
            addRow(box, c.toggle, row);
            g_object_set_data(G_OBJECT(c.toggle), "lumadrift-control", &c);
            // Connected after the initial state is set, so that building the page does not count
            // as a change by the user.
            g_signal_connect(c.toggle, "toggled", G_CALLBACK(onToggle), &s);
        }
        ++row;
    }
    if (!group.title) return box;
    GtkWidget* frame = gimp_frame_new(group.title);
    gtk_container_add(GTK_CONTAINER(frame), box);
    // Keeps the address of the group, so a group with this title must not be a temporary.
    if (group.normalSharpeningTitle) {
        s.shadowFrame = frame;
        s.shadowGroup = &group;
    }
    // Compares addresses, not contents: it works for groups that are the very objects
    // dialogGroupOf searches, not for copies of them.
    if (&group == dialogGroupOf(keys::HiSharpAmount)) s.highlightFrame = frame;
    return frame;
}

std::uint8_t to8(const Pixels& p, std::size_t i) {
    // Scales 0..65535 to 0..255, rounded to nearest: 128 gives 0, 129 gives 1, and 65535 gives
    // 255. The largest product plus the rounding term still fits in 32 bits.
    return p.bits == 8 ? p.s8[i] : std::uint8_t((std::uint32_t(p.s16[i]) * 255u + 32767u) / 65535u);
}

// The selection's value over the bounds, from GIMP's selection channel.
std::vector<std::uint8_t> selectionOver(const Target& t) {
    // No selection means the whole drawable, which callers recognise by the empty vector; a mask
    // of zeros would show no change at all.
    if (gimp_selection_is_empty(t.image)) return {};
    gint ox = 0, oy = 0;
#ifdef LUMADRIFT_GTK3
    gimp_drawable_get_offsets(t.drawable, &ox, &oy);
    GeglBuffer* sel = gimp_drawable_get_buffer(GIMP_DRAWABLE(gimp_image_get_selection(t.image)));
#else
    gimp_drawable_offsets(t.drawable, &ox, &oy);
    GeglBuffer* sel = gimp_drawable_get_buffer(gimp_image_get_selection(t.image));
#endif
    std::vector<std::uint8_t> mask(std::size_t(t.width) * std::size_t(t.height));
    // The target's x and y count from the drawable's corner, while the selection channel covers
    // the image, so the layer's offset is added. A target at x 10 in a layer offset by 50 reads
    // the selection from x 60.
    const GeglRectangle rect = {t.x + ox, t.y + oy, t.width, t.height};
    // One byte per pixel, rows packed without padding, since drawPreview finds a pixel at row *
    // width + column. Where the rectangle leaves the channel, the mask is 0.
    gegl_buffer_get(sel, &rect, 1.0, babl_format("Y u8"), mask.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(sel);
    return mask;
}

// The visible part of the selection's bounds at the preview's zoom: the original, or the
// last pass's result merged through the selection as OK would merge it. Transparent pixels
// show the preview's checks.
void drawPreview(GimpPreview* preview, gpointer data) {
    auto& s = *static_cast<State*>(data);
    const Target& t = *s.target;
    const Pixels& o = *s.original;
    gint w = 0, h = 0;
    gimp_preview_get_size(preview, &w, &h);
    // Before the preview has a size there is nothing to draw, and the scaling below divides by w
    // and h.
    if (w <= 0 || h <= 0) return;
    // Where the preview's corners fall on the drawable; pixels between are sampled evenly.
    gint x0, y0, x1, y1;
    gimp_preview_untransform(preview, 0, 0, &x0, &y0);
    gimp_preview_untransform(preview, w, h, &x1, &y1);
    // A result whose settings have since changed is still drawn, which avoids a flash of the
    // original between passes.
    const bool after = s.haveResult && previewOn(s) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(s.showOriginal));
    const Pixels& r = s.result;
    const int ch = o.channels;
    const bool alpha = ch == 2 || ch == 4;
    // Zero means transparent, so places outside the target, which the loops skip, show the checks.
    std::vector<guchar> rgba(std::size_t(w) * std::size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        // Maps a preview row to a row of the original. With y0 = 100, y1 = 300 and h = 400, row 3
        // falls on 100 + 3 * 200 / 400 = 101, which is row 1 of a target starting at 100. The
        // product is taken in 64 bits so that large images cannot overflow it.
        const int ry = int(y0 + (std::int64_t(y) * (y1 - y0)) / h) - t.y;
        if (ry < 0 || ry >= o.height) continue;
        for (int x = 0; x < w; ++x) {
            const int rx = int(x0 + (std::int64_t(x) * (x1 - x0)) / w) - t.x;
            if (rx < 0 || rx >= o.width) continue;
            // One pixel number serves the original, the mask and the result, so all three must
            // have the same width and height.
            const std::size_t px = std::size_t(ry) * std::size_t(o.width) + std::size_t(rx);
            const std::size_t at = px * std::size_t(ch);
            guchar* out = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            const int m = s.mask.empty() ? 255 : s.mask[px];
            for (int k = 0; k < 3; ++k) {
                // A grey original has one colour sample, which is repeated for red, green and
                // blue.
                const std::size_t i = at + std::size_t(ch < 3 ? 0 : k);
                int v = to8(o, i);
                if (after && r.channels == ch) {
                    const int f = to8(r, i);
                    // Blends by the mask, rounded to nearest. Division truncates towards zero, so
                    // the rounding term takes the sign of the difference. From 100 to 200 with m =
                    // 128: (12800 + 127) / 255 = 50, giving 150; from 100 to 0 it gives 50. With m
                    // = 255 the result is met exactly, with 0 the original stays.
                    v += ((f - v) * m + (f >= v ? 127 : -127)) / 255;
                } else if (after) {  // a grey drawable's result with colour: RGB
                    const int f = to8(r, px * std::size_t(r.channels) + std::size_t(k));
                    v += ((f - v) * m + (f >= v ? 127 : -127)) / 255;
                }
                out[k] = guchar(v);
            }
            // Opacity comes from the original in both views; the result's own alpha is not shown.
            out[3] = alpha ? to8(o, at + std::size_t(ch - 1)) : 255;
        }
    }
    gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(preview)), 0, 0, w, h, GIMP_RGBA_IMAGE, rgba.data(),
                           w * 4);
}

std::string helpPath() {
    std::string module = modulePath();
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the bare file name
    // remains.
    return module.substr(0, module.find_last_of('/') + 1) + "lumadrifthelp.html";
}

// Test seam: the controls as built and the first pass's outcome, written once to the file
// LUMADRIFT_GIMP_DIALOG_REPORT names, so a test can check the dialog against the table.
void report(State& s, const PassOutcome& outcome) {
    const char* path = std::getenv("LUMADRIFT_GIMP_DIALOG_REPORT");
    if (!path || s.reported) return;
    // Set before writing, so later passes leave the file as the first one made it.
    s.reported = true;
    std::ofstream f(path);
    for (const auto& c : s.controls) {
        f << c.def->key;
        if (c.adjustment) {
            auto* a = c.adjustment;
            f << " slider " << gtk_adjustment_get_lower(a) << ' ' << gtk_adjustment_get_upper(a) << ' '
              << gtk_adjustment_get_step_increment(a) << ' ' << gtk_adjustment_get_page_increment(a) << ' '
              << gtk_scale_get_digits(GTK_SCALE(c.scale)) << ' ' << c.marks << ' ' << c.markStep << ' '
              << gtk_adjustment_get_value(a);
        } else {
            f << (GTK_IS_RADIO_BUTTON(c.toggle) ? " choice " : " check ")
              << (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.toggle)) ? 1 : 0);
        }
        f << '\n';
    }
    if (s.shadowFrame && s.highlightFrame)
        f << "sharpen-title " << gtk_frame_get_label(GTK_FRAME(s.shadowFrame)) << "\nhighlight-group "
          << (gtk_widget_get_visible(s.highlightFrame) ? "shown" : "hidden") << '\n';
    f << "help " << helpPath() << '\n';
    f << "presets " << gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(s.presets)), nullptr)
      << '\n';
    f << "pass " << (outcome.ok ? "ok" : "failed") << '\n';
    // Comes last, so a reader that sees this line knows all the others are there.
    f << "ready\n";
}

gboolean runPreviewPass(gpointer data) {
    auto& s = *static_cast<State*>(data);
    // This source ends with the return of FALSE. Forgetting its id first keeps schedulePass and
    // runDialog from removing a source that no longer exists.
    s.timer = 0;
    // The preview can be switched off during the delay.
    if (!previewOn(s)) return FALSE;
    GdkWindow* window = gtk_widget_get_window(s.dialog);
    GdkCursor* busy = gdk_cursor_new_for_display(gtk_widget_get_display(s.dialog), GDK_WATCH);
    if (window) gdk_window_set_cursor(window, busy);
    // The pass blocks the main loop, so the busy cursor has to be sent to the display now or it
    // would not show in time.
    gdk_flush();
    PassOutcome outcome;
    // An exception must not travel through GLib's C code, which calls this function; its text goes
    // to the status line instead.
    try {
        outcome = runPass(modulePath(), *s.original, descriptorOf(s.text), s.result);
    } catch (const std::exception& e) {
        outcome.message = e.what();
    }
    if (window) gdk_window_set_cursor(window, nullptr);
#ifdef LUMADRIFT_GTK3
    g_object_unref(busy);
#else
    gdk_cursor_unref(busy);
#endif
    s.haveResult = outcome.ok;
    // Recorded after a failure too, so releasing an untouched slider does not repeat a failing
    // pass. Switching the preview on does retry it, since onPreviewUpdate looks at haveResult as
    // well.
    s.passText = s.text;
    gtk_label_set_text(GTK_LABEL(s.status), outcome.ok ? "" : outcome.message.c_str());
    gimp_preview_invalidate(GIMP_PREVIEW(s.preview));
    report(s, outcome);
    return FALSE;
}

// No pass while the preview is off or a slider is held; the last change decides.
void schedulePass(State& s) {
    // Each change restarts the delay, so a burst of changes less than 150 ms apart leads to one
    // pass. The waiting pass is dropped even when no new one may start; onRelease or
    // onPreviewUpdate asks again later.
    if (s.timer) g_source_remove(s.timer);
    s.timer = 0;
    if (!previewOn(s) || s.dragging) return;
    s.timer = g_timeout_add(150, runPreviewPass, &s);
}

void onPreviewUpdate(GObject*, GParamSpec*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    // Catches up on changes made while the preview was off, when schedulePass started nothing.
    if (previewOn(s) && (!s.haveResult || s.passText != s.text)) schedulePass(s);
    gimp_preview_invalidate(GIMP_PREVIEW(s.preview));
}

void onShowOriginal(GtkToggleButton*, gpointer data) {
    gimp_preview_invalidate(GIMP_PREVIEW(static_cast<State*>(data)->preview));
}

// --- presets: the .ldp files of the user's preset folder, by name ---

std::vector<std::string> presetNames() {
    std::vector<std::string> names;
    GDir* dir = g_dir_open(presetFolder().c_str(), 0, nullptr);
    if (!dir) return names;
    // Cuts the four characters of the suffix, so "portrait.ldp" is listed as "portrait". The
    // folder is read in no particular order, hence the sort below. A missing folder gives an empty
    // list.
    while (const gchar* file = g_dir_read_name(dir))
        if (g_str_has_suffix(file, ".ldp") && file[0] != '.') names.emplace_back(file, std::strlen(file) - 4);
    g_dir_close(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string presetPath(const std::string& name) {
    // Takes the name without its suffix. It must hold no '/', which would lead into another
    // folder; usableName checks this for names typed by the user.
    gchar* path = g_build_filename(presetFolder().c_str(), (name + ".ldp").c_str(), nullptr);
    std::string out = path;
    g_free(path);
    return out;
}

void fillPresets(State& s, const std::string& select) {
    // Clearing and refilling the list emits "changed"; without the flag, selecting a preset here
    // would load its file over the current settings.
    s.syncing = true;
    GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(s.presets);
    gtk_list_store_clear(GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo))));
    int index = 0, active = -1;
    for (const std::string& name : presetNames()) {
        gtk_combo_box_text_append_text(combo, name.c_str());
        if (name == select) active = index;
        ++index;
    }
    // With no match active is still -1, which leaves the box without a choice.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
    s.syncing = false;
}

void applyPresetFile(State& s, const char* file) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    // A settings text is a few kilobytes; anything past 1 MB is not one.
    if (g_file_get_contents(file, &contents, &length, &error) && length <= (1u << 20)) {
        // Replaces the whole text rather than merging into it. The text is set before syncControls
        // and schedulePass, which both read it.
        s.text = completeText(std::string(contents, length));
        syncControls(s);
        schedulePass(s);
    } else {
        // The error is set when reading failed; a file that was read but is too large leaves it
        // null, which picks the other message.
        g_message("Cannot read the preset %s: %s", file, error ? error->message : "larger than 1 MB");
    }
    if (error) g_error_free(error);
    g_free(contents);
}

std::string chosenPreset(State& s) {
    gchar* name = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(s.presets));
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

void onPresetChosen(GtkComboBox*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.syncing) return;
    // The name is empty when the box has no active row, and then the settings stay as they are.
    const std::string name = chosenPreset(s);
    if (!name.empty()) applyPresetFile(s, presetPath(name).c_str());
}

bool confirm(State& s, const std::string& question) {
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(s.dialog), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_YES_NO, "%s", question.c_str());
    const bool yes = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_YES;
    gtk_widget_destroy(box);
    return yes;
}

// A name a file of the preset folder can carry: not empty, no folder separator, no leading dot.
bool usableName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

void onSavePreset(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    GtkWidget* ask = gtk_dialog_new_with_buttons("Save Lumadrift Preset", GTK_WINDOW(s.dialog), GTK_DIALOG_MODAL,
                                                 "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    const std::string current = chosenPreset(s);
    gtk_entry_set_text(GTK_ENTRY(entry), current.empty() ? "My preset" : current.c_str());
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(ask));
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_pack_start(GTK_BOX(area), gtk_label_new("Preset name:"), FALSE, FALSE, 6);
    gtk_box_pack_start(GTK_BOX(area), entry, FALSE, FALSE, 6);
    gtk_widget_show_all(ask);
    // A refused name, a declined replacement or a failed write asks again with the typed name
    // still in the field; a successful save or any other response ends the loop.
    while (gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT) {
        const std::string name = gtk_entry_get_text(GTK_ENTRY(entry));
        if (!usableName(name)) {
            g_message("A preset name may not be empty, start with a dot or hold a '/'.");
            continue;
        }
        const std::string path = presetPath(name);
        if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && !confirm(s, "Replace the preset \"" + name + "\"?"))
            continue;
        // The result is not looked at: if the folder cannot be made, the write below fails and
        // reports why.
        g_mkdir_with_parents(presetFolder().c_str(), 0755);
        GError* error = nullptr;
        if (g_file_set_contents(path.c_str(), s.text.data(), gssize(s.text.size()), &error)) {
            // Lists the new file and selects it without loading it, since its contents are the
            // current settings already.
            fillPresets(s, name);
            break;
        }
        g_message("Cannot save the preset %s: %s", path.c_str(), error->message);
        g_error_free(error);
    }
    gtk_widget_destroy(ask);
}

void onDeletePreset(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    const std::string name = chosenPreset(s);
    if (name.empty() || !confirm(s, "Delete the preset \"" + name + "\"?")) return;
    if (std::remove(presetPath(name).c_str()) != 0) g_message("Cannot delete the preset %s.", name.c_str());
    // Read again from the folder even after a failure, so the list shows what is there. The
    // current settings are untouched.
    fillPresets(s, "");
}

GtkFileFilter* presetFilter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Lumadrift presets (*.ldp)");
    gtk_file_filter_add_pattern(filter, "*.ldp");
    return filter;
}

// A preset anywhere, through the file chooser.
void onLoadPresetFile(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    GtkWidget* chooser =
        gtk_file_chooser_dialog_new("Load Lumadrift Preset", GTK_WINDOW(s.dialog), GTK_FILE_CHOOSER_ACTION_OPEN,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    const std::string folder = presetFolder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), presetFilter());
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        // The settings no longer come from a listed preset. Clearing the choice also lets the user
        // pick the same preset again, since choosing the row already active emits no "changed".
        s.syncing = true;
        gtk_combo_box_set_active(GTK_COMBO_BOX(s.presets), -1);
        s.syncing = false;
        applyPresetFile(s, file);
        g_free(file);
    }
    gtk_widget_destroy(chooser);
}

// Help opens the page installed beside the plug-in, in the user's browser.
void openHelp(const gchar*, gpointer) {
    const std::string path = helpPath();
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GError* error = nullptr;
    // A path that cannot become a URI leaves error null, which is why the message has a fallback
    // text.
    if (!uri || !g_app_info_launch_default_for_uri(uri, nullptr, &error))
        g_message("Cannot open the help page %s: %s", path.c_str(), error ? error->message : "not found");
    if (error) g_error_free(error);
    g_free(uri);
}

GtkWidget* newBox(bool vertical, int spacing) {
#ifdef LUMADRIFT_GTK3
    return gtk_box_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, spacing);
#else
    return vertical ? gtk_vbox_new(FALSE, spacing) : gtk_hbox_new(FALSE, spacing);
#endif
}

// GCallback hides the handler's type from the compiler: it must take a GtkButton* and the State as
// gpointer.
GtkWidget* button(State& s, GtkWidget* row, const char* label, GCallback handler) {
    GtkWidget* b = gtk_button_new_with_mnemonic(label);
    gtk_box_pack_start(GTK_BOX(row), b, TRUE, TRUE, 0);
    g_signal_connect(b, "clicked", handler, &s);
    return b;
}

}  // namespace

// The folder may not exist yet; saving and the file chooser create it when needed.
std::string presetFolder() {
    gchar* folder = g_build_filename(gimp_directory(), "lumadrift", nullptr);
    std::string out = folder;
    g_free(folder);
    return out;
}

// Runs the dialog until OK, Cancel or closing. The text is returned in each case, so the caller
// must look at accepted before using it.
DialogOutcome runDialog(const Target& target, const Pixels& original, const std::string& text) {
#ifdef LUMADRIFT_GTK3
    gimp_ui_init("lumadrift-gimp");
#else
    gimp_ui_init("lumadrift-gimp", FALSE);
#endif
    State s;
    s.target = &target;
    s.original = &original;
    s.mask = selectionOver(target);
    s.text = text;
    // Room for one control per table entry up front: the widgets keep pointers to the elements, so
    // the vector must not reallocate while the pages are built.
    s.controls.reserve(settingsTable().size());
    s.labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

    s.dialog =
        gimp_dialog_new("Lumadrift", "lumadrift-gimp", nullptr, GtkDialogFlags(0), openHelp, "plug-in-lumadrift",
                        "_Reset", responseReset, "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
#ifdef LUMADRIFT_GTK3
    gimp_dialog_set_alternative_button_order(GTK_DIALOG(s.dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, responseReset,
                                             -1);
#else
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(s.dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, responseReset,
                                            -1);
#endif
    gimp_window_set_transient(GTK_WINDOW(s.dialog));
    gtk_dialog_set_default_response(GTK_DIALOG(s.dialog), GTK_RESPONSE_OK);

    GtkWidget* hbox = newBox(false, 12);
    gtk_container_set_border_width(GTK_CONTAINER(hbox), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(s.dialog))), hbox, TRUE, TRUE, 0);

    // Left: the whole selection's bounds, scaled to fit, with GIMP's zoom and panning; it takes
    // the dialog's extra room.
    GtkWidget* left = newBox(true, 6);
    gtk_box_pack_start(GTK_BOX(hbox), left, TRUE, TRUE, 0);
#ifdef LUMADRIFT_GTK3
    s.preview = gimp_zoom_preview_new_from_drawable(target.drawable);
#else
    s.preview = gimp_zoom_preview_new_from_drawable_id(target.drawable);
#endif
    // Room for a 3:2 photo at about 600 x 400; the preview keeps the picture's proportions.
    gtk_widget_set_size_request(s.preview, 600, 400);
    gtk_box_pack_start(GTK_BOX(left), s.preview, TRUE, TRUE, 0);
    g_signal_connect(s.preview, "invalidated", G_CALLBACK(drawPreview), &s);
    g_signal_connect(s.preview, "notify::update", G_CALLBACK(onPreviewUpdate), &s);
    s.showOriginal = gtk_check_button_new_with_mnemonic("Show _original (before)");
    gtk_box_pack_start(GTK_BOX(left), s.showOriginal, FALSE, FALSE, 0);
    g_signal_connect(s.showOriginal, "toggled", G_CALLBACK(onShowOriginal), &s);
    s.status = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(s.status), TRUE);
    gtk_box_pack_start(GTK_BOX(left), s.status, FALSE, FALSE, 0);

    // Under the preview the presets; right, the pages of the Windows dialog in its order and
    // captions.
    GtkWidget* right = newBox(true, 6);
    gtk_box_pack_start(GTK_BOX(hbox), right, TRUE, TRUE, 0);
    GtkWidget* presetFrame = gimp_frame_new("Presets");
    GtkWidget* presetBox = newBox(true, 4);
    gtk_container_add(GTK_CONTAINER(presetFrame), presetBox);
    s.presets = gtk_combo_box_text_new();
    gtk_box_pack_start(GTK_BOX(presetBox), s.presets, FALSE, FALSE, 0);
    g_signal_connect(s.presets, "changed", G_CALLBACK(onPresetChosen), &s);
    GtkWidget* presetButtons = newBox(false, 6);
    gtk_box_pack_start(GTK_BOX(presetBox), presetButtons, FALSE, FALSE, 0);
    button(s, presetButtons, "_Save As...", G_CALLBACK(onSavePreset));
    button(s, presetButtons, "_Delete", G_CALLBACK(onDeletePreset));
    button(s, presetButtons, "_Load File...", G_CALLBACK(onLoadPresetFile));
    gtk_box_pack_start(GTK_BOX(left), presetFrame, FALSE, FALSE, 0);
    // Runs with the "changed" handler already connected; the syncing flag in fillPresets keeps it
    // quiet.
    fillPresets(s, "");

    GtkWidget* notebook = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(right), notebook, TRUE, TRUE, 0);
    for (const DialogPage& page : dialogPages()) {
        GtkWidget* vbox = newBox(true, 6);
        gtk_container_set_border_width(GTK_CONTAINER(vbox), 6);
        for (const DialogGroup& group : page.groups)
            gtk_box_pack_start(GTK_BOX(vbox), groupWidget(s, group), FALSE, FALSE, 0);
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), vbox, gtk_label_new(page.title));
    }
    // A key of the table that no page places still gets its control, on a page of its own.
    std::vector<DialogItem> unplaced;
    for (const auto& d : settingsTable()) {
        bool placed = false;
        // Compares addresses, so findSetting has to return pointers into this same table.
        for (const auto& c : s.controls) placed = placed || c.def == &d;
        // The key serves as its own caption.
        if (!placed) unplaced.push_back({d.key, d.key});
    }
    if (!unplaced.empty())
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), groupWidget(s, {"Other", unplaced}), gtk_label_new("Other"));

    gtk_widget_show_all(s.dialog);
    // Has to follow gtk_widget_show_all, which would show the highlight group again in normal
    // sharpening.
    showSharpening(s);
    // Test seam: the page a screenshot is to show.
    if (const char* page = std::getenv("LUMADRIFT_GIMP_DIALOG_PAGE"))
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), std::atoi(page));
    // The first pass needs no change by the user; it also triggers the report.
    schedulePass(s);

    DialogOutcome outcome;
    for (;;) {
        const gint response = gimp_dialog_run(GIMP_DIALOG(s.dialog));
        if (response == responseReset) {
            // Reset builds a complete text from an empty one and keeps the dialog open; the
            // original and the presets are not affected.
            s.text = completeText("");
            syncControls(s);
            schedulePass(s);
            continue;
        }
        outcome.accepted = response == GTK_RESPONSE_OK;
        break;
    }
    // The id is deliberately not set to 0 here: the test of s.timer below still needs to know that
    // a pass was waiting.
    if (s.timer) g_source_remove(s.timer);
    // A change still waiting for its pass is run by the caller instead.
    outcome.text = s.text;
    // The pixels are handed over if the last pass succeeded, was made with exactly this text and
    // none was waiting. Changes made with the preview off fail the comparison of the texts.
    outcome.haveResult = s.haveResult && s.passText == s.text && !s.timer;
    if (outcome.haveResult) outcome.result = std::move(s.result);
    // Destroyed while s still exists, because the widgets' handlers hold its address.
    gtk_widget_destroy(s.dialog);
    g_object_unref(s.labels);
    return outcome;
}

}  // namespace lumagimp
