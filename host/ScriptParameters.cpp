/*
 * Carries the settings between the host's scripting descriptor and the context's settings store,
 * each as a counted string under the code its setting definition gives. Reading opens the
 * descriptor, stores every value it recognizes, then disposes of the handle and clears it; writing
 * builds a new descriptor from the store and puts its handle in the same field. Both start from
 * the record's descriptor parameters and leave them untouched unless the suites pass the version
 * and count checks. The list from scriptingOrder decides which keys are offered, recognized and
 * written.
 */
#include "host/ScriptParameters.h"

#include <array>
#include <cstring>
#include <string>

#include "host/Platform.h"
#include "host/PluginContext.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsTable.h"

namespace {

// Keeps a value's length within the single length byte of a Str255, with one more byte in the
// buffer for the terminator.
constexpr int maxWrittenChars = 254;

std::uint32_t codeOf(const char* key) {
    const SettingDef* def = findSetting(key);
    return def ? def->scriptCode : 0;
}

// The settings key recorded under a descriptor code, or null when the code is not ours.
const char* keyOf(ps::DescriptorKeyID code) {
    for (const char* key : scriptingOrder())
        if (codeOf(key) == code) return key;
    return nullptr;
}

// Characters that begin or end an entry of the settings text: a value holding one would
// change or add other entries, so such a value is treated as unreadable.
bool storableAsValue(const unsigned char* chars, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = chars[i];
        // The tests are the settings text's own, so what is refused here follows that format; a
        // zero is refused too, because the value travels on as a C string and would be cut there.
        if (c == 0 || settingstext::precedesEntry(char(c)) || settingstext::endsValue(char(c))) return false;
    }
    return true;
}

ps::PIDescriptorParameters* parametersOf(const PluginContext& context) {
    return context.filterRecord ? context.filterRecord->descriptorParameters : nullptr;
}

ps::HandleProcs* handleProcsOf(const PluginContext& context) {
    return context.filterRecord ? context.filterRecord->handleProcs : nullptr;
}

}  // namespace

// Versions must match exactly, while a larger proc count passes. Reading also needs the write
// suite to be present; the write procs themselves are not tested for null here, so
// writeScriptParameters tests the three it calls.
bool descriptorProcsAvailable(const ps::PIDescriptorParameters* p) {
    if (!p || p->descriptorParametersVersion != ps::kCurrentDescriptorParametersVersion) return false;
    const ps::ReadDescriptorProcs* r = p->readDescriptorProcs;
    const ps::WriteDescriptorProcs* w = p->writeDescriptorProcs;
    if (!r || !w) return false;
    if (r->readDescriptorProcsVersion != ps::kCurrentReadDescriptorProcsVersion ||
        r->numReadDescriptorProcs < ps::kCurrentReadDescriptorProcsCount)
        return false;
    const bool allRead = r->openReadDescriptorProc && r->closeReadDescriptorProc && r->getKeyProc &&
                         r->getIntegerProc && r->getFloatProc && r->getUnitFloatProc && r->getBooleanProc &&
                         r->getTextProc && r->getAliasProc && r->getEnumeratedProc && r->getClassProc &&
                         r->getSimpleReferenceProc && r->getObjectProc && r->getCountProc && r->getStringProc &&
                         r->getPinnedIntegerProc && r->getPinnedFloatProc && r->getPinnedUnitFloatProc;
    if (!allRead) return false;
    return w->writeDescriptorProcsVersion == ps::kCurrentWriteDescriptorProcsVersion &&
           w->numWriteDescriptorProcs >= ps::kCurrentWriteDescriptorProcsCount;
}

bool handleProcsAvailable(const ps::HandleProcs* h) {
    return h && h->handleProcsVersion == ps::kCurrentHandleProcsVersion && h->numHandleProcs >= 7 && h->newProc &&
           h->disposeProc && h->getSizeProc && h->setSizeProc;
}

void disposeHostHandle(const ps::HandleProcs* procs, ps::Handle handle) {
    if (!handle) return;
    if (handleProcsAvailable(procs))
        procs->disposeProc(handle);
    else
        platform::freeHostHandle(handle);
}

// Answers 1 when the suites are unavailable or playInfo asks for the dialog, otherwise 0. Settings
// the descriptor does not mention keep their stored values.
int readScriptParameters(PluginContext& context) {
    ps::PIDescriptorParameters* p = parametersOf(context);
    if (!descriptorProcsAvailable(p)) return 1;
    const ps::ReadDescriptorProcs& r = *p->readDescriptorProcs;

    // Hosts mark the keys they hand out inside this array, so it must be writable memory
    // of this call.
    std::array<ps::DescriptorKeyID, scriptingKeyCount + 1> keys{};
    // The array has one element more than scriptingKeyCount, which stays 0 after the last code.
    std::size_t n = 0;
    for (const char* key : scriptingOrder()) keys[n++] = codeOf(key);

    const int dialog = p->playInfo == ps::plugInDialogDisplay ? 1 : 0;
    ps::PIReadDescriptor token = r.openReadDescriptorProc(p->descriptor, keys.data());
    if (!token) return dialog;

    ps::DescriptorKeyID code = 0;
    ps::DescType type = 0;
    ps::int32 flags = 0;
    while (r.getKeyProc(token, &code, &type, &flags) != 0) {
        ps::Str255 value{};
        // Every key's value is read, also one we do not know, so the host's reading
        // position moves on.
        const ps::OSErr err = r.getStringProc(token, &value);
        const char* key = keyOf(code);
        if (err != ps::noErr || !key || !context.settings) continue;
        if (!storableAsValue(value + 1, value[0])) continue;
        // A Str255 has its length in byte 0 and no terminator: 3, '1', '2', '0' becomes "120".
        const std::string text(reinterpret_cast<const char*>(value + 1), value[0]);
        context.settings->setString(key, text.c_str());
    }

    context.result = r.closeReadDescriptorProc(token);
    disposeHostHandle(handleProcsOf(context), p->descriptor);
    // Cleared because the handle is gone: writeScriptParameters disposes of any descriptor it
    // still finds here.
    p->descriptor = nullptr;
    return dialog;
}

void writeScriptParameters(PluginContext& context) {
    ps::PIDescriptorParameters* p = parametersOf(context);
    if (!descriptorProcsAvailable(p)) return;
    const ps::WriteDescriptorProcs& w = *p->writeDescriptorProcs;
    if (!w.openWriteDescriptorProc || !w.putStringProc || !w.closeWriteDescriptorProc) return;
    ps::PIWriteDescriptor token = w.openWriteDescriptorProc();
    if (!token) return;

    for (const char* key : scriptingOrder()) {
        char text[maxWrittenChars + 1] = {};
        // A key without a readable value is still written, as an empty string.
        if (!context.settings || !context.settings->getString(key, text, maxWrittenChars, nullptr)) text[0] = '\0';
        text[maxWrittenChars] = '\0';
        ps::Str255 value{};
        const std::size_t len = std::strlen(text);
        value[0] = static_cast<unsigned char>(len);
        std::memcpy(value + 1, text, len);
        w.putStringProc(token, codeOf(key), value);
    }

    if (p->descriptor) disposeHostHandle(handleProcsOf(context), p->descriptor);
    // Stays null if the close call hands back no descriptor, so the field never keeps the handle
    // just disposed of.
    ps::PIDescriptorHandle fresh = nullptr;
    w.closeWriteDescriptorProc(token, &fresh);
    p->descriptor = fresh;
    p->recordInfo = ps::plugInDialogOptional;
}
