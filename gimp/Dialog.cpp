#include "gimp/Dialog.h"

#include <libgimp/gimpui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gimp/RunSettings.h"
#include "settings/DialogPages.h"
#include "settings/SettingsTable.h"

namespace lumagimp {

namespace {

constexpr int responseReset = 1;

struct Control {
    const SettingDef* def = nullptr;
    GtkObject* adjustment = nullptr;  // a slider
    GtkWidget* toggle = nullptr;      // a check box, or the "on" choice of a pair
    GtkWidget* scale = nullptr;
    int marks = 0;
};

struct State {
    const Target* target = nullptr;
    const Pixels* original = nullptr;
    std::string text;
    std::string passText;  // the settings `result` was made with
    bool haveResult = false;
    Pixels result;
    GtkWidget* dialog = nullptr;
    GtkWidget* preview = nullptr;
    GtkWidget* status = nullptr;
    std::vector<Control> controls;
    bool syncing = false;
    guint timer = 0;
    bool reported = false;
};

double stepped(const SettingDef& d, double v) {
    return d.pageScale > 1 ? std::round(v * d.pageScale) / d.pageScale : std::round(v);
}

void schedulePass(State& s);

void onAdjustment(GtkAdjustment* adj, gpointer data) {
    auto* c = static_cast<Control*>(g_object_get_data(G_OBJECT(adj), "lumadrift-control"));
    auto& s = *static_cast<State*>(data);
    if (s.syncing || !c) return;
    s.text = withNumber(s.text, c->def->key, stepped(*c->def, gtk_adjustment_get_value(adj)));
    schedulePass(s);
}

void onToggle(GtkToggleButton* button, gpointer data) {
    auto* c = static_cast<Control*>(g_object_get_data(G_OBJECT(button), "lumadrift-control"));
    auto& s = *static_cast<State*>(data);
    if (s.syncing || !c) return;
    s.text = withNumber(s.text, c->def->key, gtk_toggle_button_get_active(button) ? 1 : 0);
    schedulePass(s);
}

void syncControls(State& s) {
    s.syncing = true;
    for (auto& c : s.controls) {
        const double v = numberOf(s.text, c.def->key);
        if (c.adjustment)
            gtk_adjustment_set_value(GTK_ADJUSTMENT(c.adjustment), v);
        else
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.toggle), v != 0);
    }
    s.syncing = false;
}

// One table of sliders and toggles for a group of the page description.
GtkWidget* groupWidget(State& s, const DialogGroup& group) {
    GtkWidget* table = gtk_table_new(guint(group.items.size()), 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    int row = 0;
    for (const DialogItem& item : group.items) {
        const SettingDef* d = findSetting(item.key);
        if (!d) continue;
        s.controls.emplace_back();
        Control& c = s.controls.back();
        c.def = d;
        const double value = numberOf(s.text, d->key);
        if (d->pageTick > 0) {
            const double step = 1.0 / d->pageScale;
            // The value has no label of its own here: the unit goes after the caption.
            const std::string caption = item.unit ? std::string(item.caption) + " " + item.unit : item.caption;
            c.adjustment = gimp_scale_entry_new(GTK_TABLE(table), 0, row, caption.c_str(), 180, 6, value, d->pageMin,
                                                d->pageMax, step, double(d->pageTick) * step, guint(d->labelDecimals),
                                                TRUE, 0, 0, nullptr, nullptr);
            c.scale = GTK_WIDGET(GIMP_SCALE_ENTRY_SCALE(c.adjustment));
            gtk_widget_set_name(c.scale, d->key);
            // A pass runs when the drag ends, not on every step of it.
            gtk_range_set_update_policy(GTK_RANGE(c.scale), GTK_UPDATE_DISCONTINUOUS);
            for (double m = d->pageMin; m <= d->pageMax + step / 2; m += double(d->pageTick) * step, ++c.marks)
                gtk_scale_add_mark(GTK_SCALE(c.scale), m, GTK_POS_BOTTOM, nullptr);
            g_object_set_data(G_OBJECT(c.adjustment), "lumadrift-control", &c);
            g_signal_connect(c.adjustment, "value-changed", G_CALLBACK(onAdjustment), &s);
        } else if (item.offCaption) {
            GtkWidget* off = gtk_radio_button_new_with_label(nullptr, item.offCaption);
            c.toggle = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(off), item.caption);
            gtk_widget_set_name(c.toggle, d->key);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(value != 0 ? c.toggle : off), TRUE);
            gtk_table_attach(GTK_TABLE(table), off, 0, 3, guint(row), guint(row + 1), GTK_FILL, GTK_FILL, 0, 0);
            ++row;
            gtk_table_resize(GTK_TABLE(table), guint(group.items.size() + 1), 3);
        } else {
            c.toggle = gtk_check_button_new_with_label(item.caption);
            gtk_widget_set_name(c.toggle, d->key);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.toggle), value != 0);
        }
        if (c.toggle) {
            gtk_table_attach(GTK_TABLE(table), c.toggle, 0, 3, guint(row), guint(row + 1), GTK_FILL, GTK_FILL, 0, 0);
            g_object_set_data(G_OBJECT(c.toggle), "lumadrift-control", &c);
            g_signal_connect(c.toggle, "toggled", G_CALLBACK(onToggle), &s);
        }
        ++row;
    }
    if (!group.title) return table;
    GtkWidget* frame = gimp_frame_new(group.title);
    gtk_container_add(GTK_CONTAINER(frame), table);
    return frame;
}

std::uint8_t to8(const Pixels& p, std::size_t i) {
    return p.bits == 8 ? p.s8[i] : std::uint8_t((std::uint32_t(p.s16[i]) * 255u + 32767u) / 65535u);
}

// The visible part of the drawable with the last pass's result laid over it through the
// selection, as OK would merge it.
void drawPreview(GimpPreview* preview, gpointer data) {
    auto& s = *static_cast<State*>(data);
    const Target& t = *s.target;
    gint px, py, w, h;
    gimp_preview_get_position(preview, &px, &py);
    gimp_preview_get_size(preview, &w, &h);
    if (w <= 0 || h <= 0) return;
    std::vector<guchar> rgba(std::size_t(w) * std::size_t(h) * 4);
    const GeglRectangle rect = {px, py, w, h};
    GeglBuffer* buffer = gimp_drawable_get_buffer(t.drawable);
    gegl_buffer_get(buffer, &rect, 1.0, babl_format("R'G'B'A u8"), rgba.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    if (s.haveResult) {
        std::vector<guchar> mask(std::size_t(w) * std::size_t(h), 255);
        if (!gimp_selection_is_empty(t.image)) {
            gint ox = 0, oy = 0;
            gimp_drawable_offsets(t.drawable, &ox, &oy);
            GeglBuffer* sel = gimp_drawable_get_buffer(gimp_image_get_selection(t.image));
            const GeglRectangle srect = {px + ox, py + oy, w, h};
            gegl_buffer_get(sel, &srect, 1.0, babl_format("Y u8"), mask.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
            g_object_unref(sel);
        }
        const Pixels& r = s.result;
        const int ch = r.channels;
        for (int y = 0; y < h; ++y) {
            const int ry = py + y - t.y;
            if (ry < 0 || ry >= r.height) continue;
            for (int x = 0; x < w; ++x) {
                const int rx = px + x - t.x;
                if (rx < 0 || rx >= r.width) continue;
                const std::size_t at = (std::size_t(ry) * std::size_t(r.width) + std::size_t(rx)) * std::size_t(ch);
                const int m = mask[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                guchar* o = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                for (int k = 0; k < 3; ++k) {
                    const int v = to8(r, at + std::size_t(ch < 3 ? 0 : k));
                    o[k] = guchar(o[k] + ((v - o[k]) * m + (v >= o[k] ? 127 : -127)) / 255);
                }
            }
        }
    }
    gimp_preview_area_draw(GIMP_PREVIEW_AREA(gimp_preview_get_area(preview)), 0, 0, w, h, GIMP_RGBA_IMAGE, rgba.data(),
                           w * 4);
}

// Test seam: the controls as built and the first pass's outcome, written once to the file
// LUMADRIFT_GIMP_DIALOG_REPORT names, so a test can check the dialog against the table.
void report(State& s, const PassOutcome& outcome) {
    const char* path = std::getenv("LUMADRIFT_GIMP_DIALOG_REPORT");
    if (!path || s.reported) return;
    s.reported = true;
    std::ofstream f(path);
    for (const auto& c : s.controls) {
        f << c.def->key;
        if (c.adjustment) {
            auto* a = GTK_ADJUSTMENT(c.adjustment);
            f << " slider " << gtk_adjustment_get_lower(a) << ' ' << gtk_adjustment_get_upper(a) << ' '
              << gtk_adjustment_get_step_increment(a) << ' ' << gtk_adjustment_get_page_increment(a) << ' '
              << gtk_scale_get_digits(GTK_SCALE(c.scale)) << ' ' << c.marks << ' ' << gtk_adjustment_get_value(a);
        } else {
            f << (GTK_IS_RADIO_BUTTON(c.toggle) ? " choice " : " check ")
              << (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.toggle)) ? 1 : 0);
        }
        f << '\n';
    }
    f << "pass " << (outcome.ok ? "ok" : "failed") << '\n';
    f << "ready\n";
}

gboolean runPreviewPass(gpointer data) {
    auto& s = *static_cast<State*>(data);
    s.timer = 0;
    GdkWindow* window = gtk_widget_get_window(s.dialog);
    GdkCursor* busy = gdk_cursor_new(GDK_WATCH);
    if (window) gdk_window_set_cursor(window, busy);
    gdk_flush();
    PassOutcome outcome;
    try {
        outcome = runPass(modulePath(), *s.original, descriptorOf(s.text), s.result);
    } catch (const std::exception& e) {
        outcome.message = e.what();
    }
    if (window) gdk_window_set_cursor(window, nullptr);
    gdk_cursor_unref(busy);
    s.haveResult = outcome.ok;
    s.passText = s.text;
    gtk_label_set_text(GTK_LABEL(s.status), outcome.ok ? "" : outcome.message.c_str());
    gimp_preview_invalidate(GIMP_PREVIEW(s.preview));
    report(s, outcome);
    return FALSE;
}

void schedulePass(State& s) {
    if (s.timer) g_source_remove(s.timer);
    s.timer = g_timeout_add(150, runPreviewPass, &s);
}

GtkFileFilter* presetFilter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Lumadrift presets (*.ldp)");
    gtk_file_filter_add_pattern(filter, "*.ldp");
    return filter;
}

void onLoadPreset(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Load Lumadrift Preset", GTK_WINDOW(s.dialog),
                                                     GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
                                                     GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
    const std::string folder = presetFolder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), presetFilter());
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        gchar* contents = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        // A settings text is a few kilobytes; anything past 1 MB is not one.
        if (g_file_get_contents(file, &contents, &length, &error) && length <= (1u << 20)) {
            s.text = completeText(std::string(contents, length));
            syncControls(s);
            schedulePass(s);
        } else {
            g_message("Cannot read the preset %s: %s", file, error ? error->message : "larger than 1 MB");
        }
        if (error) g_error_free(error);
        g_free(contents);
        g_free(file);
    }
    gtk_widget_destroy(chooser);
}

void onSavePreset(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Save Lumadrift Preset", GTK_WINDOW(s.dialog),
                                                     GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_CANCEL,
                                                     GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr);
    const std::string folder = presetFolder();
    g_mkdir_with_parents(folder.c_str(), 0755);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "My preset.ldp");
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), presetFilter());
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        std::string path = file;
        if (!g_str_has_suffix(file, ".ldp")) path += ".ldp";
        GError* error = nullptr;
        if (!g_file_set_contents(path.c_str(), s.text.data(), gssize(s.text.size()), &error)) {
            g_message("Cannot save the preset %s: %s", path.c_str(), error->message);
            g_error_free(error);
        }
        g_free(file);
    }
    gtk_widget_destroy(chooser);
}

}  // namespace

std::string presetFolder() {
    gchar* folder = g_build_filename(gimp_directory(), "lumadrift", nullptr);
    std::string out = folder;
    g_free(folder);
    return out;
}

DialogOutcome runDialog(const Target& target, const Pixels& original, const std::string& text) {
    gimp_ui_init("lumadrift-gimp", FALSE);
    State s;
    s.target = &target;
    s.original = &original;
    s.text = text;
    s.controls.reserve(settingsTable().size());

    s.dialog = gimp_dialog_new("Lumadrift", "lumadrift-gimp", nullptr, GtkDialogFlags(0), gimp_standard_help_func,
                               "plug-in-lumadrift", "_Reset", responseReset, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                               GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(s.dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, responseReset,
                                            -1);
    gimp_window_set_transient(GTK_WINDOW(s.dialog));

    GtkWidget* hbox = gtk_hbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(hbox), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(s.dialog))), hbox, TRUE, TRUE, 0);

    GtkWidget* left = gtk_vbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(hbox), left, TRUE, TRUE, 0);
    s.preview = gimp_drawable_preview_new_from_drawable_id(target.drawable);
    gtk_widget_set_size_request(s.preview, 320, 320);
    gtk_box_pack_start(GTK_BOX(left), s.preview, TRUE, TRUE, 0);
    g_signal_connect(s.preview, "invalidated", G_CALLBACK(drawPreview), &s);
    s.status = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(s.status), TRUE);
    gtk_box_pack_start(GTK_BOX(left), s.status, FALSE, FALSE, 0);
    GtkWidget* presets = gtk_hbox_new(TRUE, 6);
    GtkWidget* load = gtk_button_new_with_mnemonic("_Load Preset...");
    GtkWidget* save = gtk_button_new_with_mnemonic("_Save Preset...");
    gtk_box_pack_start(GTK_BOX(presets), load, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(presets), save, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(left), presets, FALSE, FALSE, 0);
    g_signal_connect(load, "clicked", G_CALLBACK(onLoadPreset), &s);
    g_signal_connect(save, "clicked", G_CALLBACK(onSavePreset), &s);

    GtkWidget* notebook = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(hbox), notebook, FALSE, FALSE, 0);
    // The pages of the Windows dialog, in its order and with its captions.
    for (const DialogPage& page : dialogPages()) {
        GtkWidget* vbox = gtk_vbox_new(FALSE, 6);
        gtk_container_set_border_width(GTK_CONTAINER(vbox), 6);
        for (const DialogGroup& group : page.groups)
            gtk_box_pack_start(GTK_BOX(vbox), groupWidget(s, group), FALSE, FALSE, 0);
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), vbox, gtk_label_new(page.title));
    }
    // A key of the table that no page places still gets its control, on a page of its own.
    std::vector<DialogItem> unplaced;
    for (const auto& d : settingsTable()) {
        bool placed = false;
        for (const auto& c : s.controls) placed = placed || c.def == &d;
        if (!placed) unplaced.push_back({d.key, d.key});
    }
    if (!unplaced.empty())
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), groupWidget(s, {"Other", unplaced}), gtk_label_new("Other"));

    gtk_widget_show_all(s.dialog);
    schedulePass(s);

    DialogOutcome outcome;
    for (;;) {
        const gint response = gimp_dialog_run(GIMP_DIALOG(s.dialog));
        if (response == responseReset) {
            s.text = completeText("");
            syncControls(s);
            schedulePass(s);
            continue;
        }
        outcome.accepted = response == GTK_RESPONSE_OK;
        break;
    }
    if (s.timer) g_source_remove(s.timer);
    // A change still waiting for its pass is run by the caller instead.
    outcome.text = s.text;
    outcome.haveResult = s.haveResult && s.passText == s.text && !s.timer;
    if (outcome.haveResult) outcome.result = std::move(s.result);
    gtk_widget_destroy(s.dialog);
    return outcome;
}

}  // namespace lumagimp
