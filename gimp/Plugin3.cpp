// plug-in-lumadrift for GIMP 3: the same procedure as the 2.10 plug-in (Plugin.cpp) in GIMP
// 3's class interface. Filters > Enhance > "Lumadrift...", for RGB and grey drawables of any
// precision, one or several at once (each filtered on its own); a string argument holds the
// settings text in the preset format. The last settings are kept for the session in a
// global parasite that is not persistent, as 2.10's data store keeps them.
#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "gimp/FilterRun.h"

namespace {

constexpr const char* procedureName = "plug-in-lumadrift";
constexpr const char* lastParasite = "lumadrift-last-settings";

// Counterpart of rememberText. The length comes from the parasite's size, as the data is stored
// without a terminating zero; a missing parasite gives an empty text and so the defaults.
std::string lastText() {
    GimpParasite* p = gimp_get_parasite(lastParasite);
    if (!p) return {};
    guint32 size = 0;
    const auto* data = static_cast<const char*>(gimp_parasite_get_data(p, &size));
    std::string text(data ? data : "", data ? size : 0);
    // The text is a copy by now, so the parasite can go.
    gimp_parasite_free(p);
    return text;
}

void rememberText(const std::string& text) {
    // The flags value 0 leaves out the persistent flag, so GIMP does not save the text beyond the
    // session.
    GimpParasite* p = gimp_parasite_new(lastParasite, 0, guint32(text.size()), text.data());
    gimp_attach_parasite(p);
    // Attaching does not take over this object, so it is freed here.
    gimp_parasite_free(p);
}

// Translates between GIMP 3's objects and filterDrawables: the drawable array becomes a vector,
// the config's string the starting text, and the status and message the procedure's return values.
GimpValueArray* run(GimpProcedure* procedure, GimpRunMode mode, GimpImage* image, GimpDrawable** drawables,
                    GimpProcedureConfig* config, gpointer) {
    gegl_init(nullptr, nullptr);
    lumagimp::useGimpsProcessors();
    std::vector<GimpDrawable*> targets;
    // The array ends with a null pointer; a null array is treated as an empty one.
    for (GimpDrawable** d = drawables; d && *d; ++d) targets.push_back(*d);
    if (targets.empty()) {
        GError* e = g_error_new_literal(GIMP_PLUG_IN_ERROR, 0, "Lumadrift: no drawable to filter.");
        // The return values take ownership of the error, so it is not freed here.
        return gimp_procedure_new_return_values(procedure, GIMP_PDB_CALLING_ERROR, e);
    }
    gchar* given = nullptr;
    // This hands out a newly allocated string, which must be freed; startingText builds its own
    // string from it, so that can happen right after the call.
    g_object_get(config, "settings", &given, nullptr);
    std::string text = lumagimp::startingText(mode, given, lastText());
    g_free(given);

    std::string error;
    const GimpPDBStatusType status = lumagimp::filterDrawables(mode, image, targets, text, error);
    if (status == GIMP_PDB_SUCCESS) {
        rememberText(text);
        if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
        return gimp_procedure_new_return_values(procedure, status, nullptr);
    }
    // A cancelled run has a status but no message, so no error object is made for it.
    if (error.empty()) return gimp_procedure_new_return_values(procedure, status, nullptr);
    // A non-interactive caller gets the text only through the returned error, without a message of
    // its own.
    if (mode != GIMP_RUN_NONINTERACTIVE) g_message("%s", error.c_str());
    return gimp_procedure_new_return_values(procedure, status,
                                            g_error_new_literal(GIMP_PLUG_IN_ERROR, 0, error.c_str()));
}

}  // namespace

// The plug-in's class, as GIMP 3 asks for one: it names its procedure and builds it.
#define LUMADRIFT_TYPE_PLUG_IN (lumadrift_plug_in_get_type())
G_DECLARE_FINAL_TYPE(LumadriftPlugIn, lumadrift_plug_in, LUMADRIFT, PLUG_IN, GimpPlugIn)

struct _LumadriftPlugIn {
    // Must stay the first member, as GObject treats a pointer to this struct as a pointer to its
    // parent.
    GimpPlugIn parent_instance;
};

// Defines the type function that the macro above calls, and expects the class_init and init
// functions below under exactly these names.
G_DEFINE_TYPE(LumadriftPlugIn, lumadrift_plug_in, GIMP_TYPE_PLUG_IN)

static GList* queryProcedures(GimpPlugIn*) { return g_list_append(nullptr, g_strdup(procedureName)); }

// GIMP asks for a procedure by a name from queryProcedures; any other name gets null.
static GimpProcedure* createProcedure(GimpPlugIn* plugIn, const gchar* name) {
    if (g_strcmp0(name, procedureName) != 0) return nullptr;
    // The two null arguments are the run callback's user data and its destroy function, which is
    // why run leaves its last parameter unnamed.
    GimpProcedure* p = gimp_image_procedure_new(plugIn, name, GIMP_PDB_PROC_TYPE_PLUGIN, run, nullptr, nullptr);
    gimp_procedure_set_image_types(p, "RGB*, GRAY*");
    // The menu entry is usable with one drawable selected or with several, which run then filters
    // in one call.
    gimp_procedure_set_sensitivity_mask(p, GIMP_PROCEDURE_SENSITIVE_DRAWABLE | GIMP_PROCEDURE_SENSITIVE_DRAWABLES);
    gimp_procedure_set_menu_label(p, "_Lumadrift...");
    gimp_procedure_add_menu_path(p, "<Image>/Filters/Enhance");
    gimp_procedure_set_documentation(
        p, "Rebalance the tonal range: lift shadows, hold highlights, sharpen and smooth",
        "Runs the Lumadrift filter module on each drawable's selection bounds and merges the result through the "
        "selection, all drawables in one undo step. 8 and 16-bit gamma images are filtered exactly as the "
        "command-line host 'lumadrift apply' filters the same pixels. Other precisions go through 16-bit gamma "
        "samples: changed samples are rounded to 16 bits, every sample the filter did not change keeps its value.",
        name);
    gimp_procedure_set_attribution(p, "Lumadrift developers", "Lumadrift developers", "2024");
    // run fetches the value by this name, so both must change together. The empty default leads to
    // the last values.
    gimp_procedure_add_string_argument(p, "settings", "Settings",
                                       "Settings text as in a .ldp preset (Key=value; entries); keys not named take "
                                       "their defaults. Empty: the last values used, else the defaults",
                                       "", G_PARAM_READWRITE);
    return p;
}

static void lumadrift_plug_in_class_init(LumadriftPlugInClass* klass) {
    GimpPlugInClass* plugInClass = GIMP_PLUG_IN_CLASS(klass);
    plugInClass->query_procedures = queryProcedures;
    plugInClass->create_procedure = createProcedure;
}

// G_DEFINE_TYPE needs this function even though an instance has nothing to set up.
static void lumadrift_plug_in_init(LumadriftPlugIn*) {}

GIMP_MAIN(LUMADRIFT_TYPE_PLUG_IN)
