// plug-in-lumadrift: the filter inside GIMP 2.10. Filters > Enhance > "Lumadrift...", for RGB
// and grey drawables of any precision; one string parameter holds the settings text in the
// preset format. Interactive runs open the dialog (Dialog.cpp); the last settings are kept
// with GIMP's data store, so "Repeat" and an empty settings text use them.
#include <libgimp/gimp.h>

#include <cstring>
#include <string>

#include "gimp/FilterRun.h"

namespace {

// Also the key under which the last settings text is stored, so changing it loses touch with that
// text.
constexpr const char* procedureName = "plug-in-lumadrift";

void query() {
    // run reads its parameters by position, so this order must match the indices used there.
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
         const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
        {GIMP_PDB_STRING, const_cast<gchar*>("settings"),
         const_cast<gchar*>("Settings text as in a .ldp preset (Key=value; entries); keys not named take their "
                            "defaults. Empty: the last values used, else the defaults")},
    };
    gimp_install_procedure(
        procedureName, "Rebalance the tonal range: lift shadows, hold highlights, sharpen and smooth",
        "Runs the Lumadrift filter module on the selection's bounds and merges the result through the "
        "selection. 8 and 16-bit gamma images are filtered exactly as the command-line host 'lumadrift apply' "
        "filters the same pixels. Other precisions go through 16-bit gamma samples: changed samples are "
        "rounded to 16 bits, every sample the filter did not change keeps its value.",
        "Lumadrift developers", "Lumadrift developers", "2024", "_Lumadrift...", "RGB*, GRAY*", GIMP_PLUGIN,
        G_N_ELEMENTS(args), 0, args, nullptr);
    gimp_plugin_menu_register(procedureName, "<Image>/Filters/Enhance");
}

// Asks for the stored size first, as the buffer must be large enough before the data is copied
// into it. Nothing stored gives an empty text, which startingText turns into the defaults.
std::string lastText() {
    const gint size = gimp_get_data_size(procedureName);
    if (size <= 0) return {};
    std::string text(std::size_t(size), '\0');
    gimp_get_data(procedureName, text.data());
    // The stored bytes include the terminating zero: a text of 5 characters comes back as 6 bytes
    // and is cut to 5 here.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Stores the terminating zero too, which lastText relies on to find the end.
void rememberText(const std::string& text) { gimp_set_data(procedureName, text.c_str(), guint32(text.size() + 1)); }

void run(const gchar*, gint nparams, const GimpParam* param, gint* nreturn, GimpParam** returnValues) {
    // Both are static because GIMP reads the return values after run has returned, and the second
    // value points into the error string's own buffer.
    static GimpParam values[2];
    static std::string error;
    *nreturn = 1;
    *returnValues = values;
    values[0].type = GIMP_PDB_STATUS;
    // Set in advance, so that the early return for too few parameters already reports a calling
    // error.
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    if (nparams < 3) return;

    gegl_init(nullptr, nullptr);
    lumagimp::useGimpsProcessors();
    const auto mode = GimpRunMode(param[0].data.d_int32);
    const gint32 image = param[1].data.d_image;
    const gint32 drawable = param[2].data.d_drawable;

    // The settings parameter may be left out: with three parameters the text is null and the last
    // values are used.
    std::string text = lumagimp::startingText(mode, nparams >= 4 ? param[3].data.d_string : nullptr, lastText());

    // The static string would otherwise still hold the message of an earlier call.
    error.clear();
    const GimpPDBStatusType status = lumagimp::filterDrawables(mode, image, {drawable}, text, error);
    if (status == GIMP_PDB_SUCCESS) {
        // Only a successful run replaces the stored settings; after a cancel or a failure the
        // earlier ones stay.
        rememberText(text);
        if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
    } else if (!error.empty()) {
        // Passed as an argument, not as the format, so a percent sign in the message is printed as
        // it is. A cancelled run has no message and does not get here.
        g_message("%s", error.c_str());
        if (mode == GIMP_RUN_NONINTERACTIVE) {
            *nreturn = 2;
            values[1].type = GIMP_PDB_STRING;
            values[1].data.d_string = const_cast<gchar*>(error.c_str());
        }
    }
    values[0].data.d_status = status;
}

const GimpPlugInInfo plugInInfo = {nullptr, nullptr, query, run};

}  // namespace

int main(int argc, char* argv[]) { return gimp_main(&plugInInfo, argc, argv); }
