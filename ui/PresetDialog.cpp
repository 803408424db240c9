/*
 * Runs the modeless presets window: it lists the preset files in a folder under the module's own,
 * saves the current settings as a new preset and deletes presets. Each list item carries a pointer
 * to a path string that the dialog owns, so the list and those strings have to change together.
 * Selecting or closing only posts an event to the window given at creation. That window's side can
 * then fetch the selected path and have the file checked before it is applied.
 */
#include "ui/PresetDialog.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/ModuleFolder.h"
#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "ui/DialogProcedure.h"
#include "ui/PresetNameDialog.h"
#include "ui/PresetNames.h"

namespace {

constexpr const char* title = "Lumadrift";

// Owns a file search handle, so that each way out of the listing closes it. Copying is deleted
// because two owners would close the same handle twice.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (valid()) FindClose(handle_);
    }
    // A failed FindFirstFileA returns INVALID_HANDLE_VALUE, not null, so a null test would miss
    // the failure.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The mode decides the side effect: "r" only tests that the file is there and readable, while "w"
// creates it or empties an existing one.
bool canOpen(const std::string& path, const char* mode) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file) return false;
    std::fclose(file);
    return true;
}

// A message with the preset's name in it, owned by the presets window.
int ask(HWND owner, const char* format, const std::string& name, UINT style) {
    // The format holds a single %s, whose two characters the name replaces, so this size fits the
    // whole text and its terminator.
    std::vector<char> text(std::strlen(format) + name.size() + 1, '\0');
    std::snprintf(text.data(), text.size(), format, name.c_str());
    return MessageBoxA(owner, text.data(), title, style);
}

}  // namespace

PresetDialog::~PresetDialog() = default;

HWND PresetDialog::create(HWND parent, HWND notify, UINT message) {
    // Known before WM_INITDIALOG lists the folder, which may already want them.
    notifyWindow = notify;
    notifyMessage = message;
    HWND created = CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_PRESETS), parent,
                                      ui::dialogProcedure<PresetDialog>, reinterpret_cast<LPARAM>(this));
    window = created;
    // With the target cleared after a failure, post does nothing.
    if (!created) {
        notifyWindow = nullptr;
        notifyMessage = 0;
    }
    return created;
}

// Events are 0 for closing and 1 for a new selection. They are posted, so the receiver handles
// them after the current handler has returned.
void PresetDialog::post(WPARAM event) {
    if (notifyWindow) PostMessageA(notifyWindow, notifyMessage, event, 0);
}

// The list is emptied before the strings are freed, so no item is left pointing at a freed path.
void PresetDialog::clearList() {
    if (window) SendDlgItemMessageA(window, IDC_PRESET_LIST, LB_RESETCONTENT, 0, 0);
    paths_.clear();
}

void PresetDialog::releasePath(const std::string* path) {
    auto found = std::find_if(paths_.begin(), paths_.end(), [&](const auto& owned) { return owned.get() == path; });
    if (found != paths_.end()) paths_.erase(found);
}

void PresetDialog::refresh() {
    presetsFolder = moduleFolder + "Presets\\";
    // Clearing comes before the early returns, so a refresh that cannot list leaves an empty list,
    // not stale entries.
    clearList();
    if (!window) return;
    // A folder too long for a preset path to follow lists nothing (and saves nothing).
    const std::string pattern = presetsFolder + "*" + std::string(ui::presetExtension);
    if (pattern.size() > ui::maxPresetPath) return;
    // The result is ignored because the call simply fails when the folder already exists.
    CreateDirectoryA(presetsFolder.c_str(), nullptr);
    WIN32_FIND_DATAA found{};
    FindHandle search(FindFirstFileA(pattern.c_str(), &found));
    if (!search.valid()) return;
    HWND list = GetDlgItem(window, IDC_PRESET_LIST);
    do {
        std::string path = presetsFolder + found.cFileName;
        // In a do-while loop, continue goes to the FindNextFileA condition, so a skipped file does
        // not stop the listing.
        if (path.size() > ui::maxPresetPath) continue;
        const std::string name = ui::presetDisplayName(found.cFileName);
        const LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (index < 0) continue;
        paths_.push_back(std::make_unique<std::string>(std::move(path)));
        // The index comes from LB_ADDSTRING because a sorted list may insert anywhere. The pointer
        // stays good while paths_ grows, since only the unique_ptrs move, not the strings.
        SendMessageA(list, LB_SETITEMDATA, WPARAM(index), reinterpret_cast<LPARAM>(paths_.back().get()));
    } while (FindNextFileA(search.get(), &found));
}

// On failure a usable buffer holds an empty string. The path must leave room for its terminator: a
// 260-byte buffer takes at most 259 characters.
bool PresetDialog::selectedPresetPath(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    if (!window) return false;
    const LRESULT index = SendDlgItemMessageA(window, IDC_PRESET_LIST, LB_GETCURSEL, 0, 0);
    if (index < 0) return false;
    const LRESULT data = SendDlgItemMessageA(window, IDC_PRESET_LIST, LB_GETITEMDATA, WPARAM(index), 0);
    const auto* path = reinterpret_cast<const std::string*>(data);
    if (data == LB_ERR || !path || path->size() >= size) return false;
    std::memcpy(buffer, path->c_str(), path->size() + 1);
    return true;
}

bool PresetDialog::mayApply(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA file{};
    // Gone, or a folder: the store could not read it either; nothing to say (as before).
    if (!path || !GetFileAttributesExA(path, GetFileExInfoStandard, &file)) return false;
    if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // Joins the two 32-bit halves; a high part of 1 and a low part of 0 give 4294967296 bytes.
    // Looking at the low half alone would let such a file pass as empty.
    const std::uint64_t size = std::uint64_t(file.nFileSizeHigh) << 32 | file.nFileSizeLow;
    if (size <= settingstext::maximumPresetBytes) return true;
    ask(window, "The preset file \"%s\" is larger than 1 MB: it is not a settings text and is not applied.", path,
        MB_OK | MB_ICONEXCLAMATION);
    return false;
}

INT_PTR PresetDialog::onInitDialog(WPARAM, LPARAM) {
    refresh();
    return 0;
}

INT_PTR PresetDialog::onIgnored(WPARAM, LPARAM) { return 0; }

INT_PTR PresetDialog::onClose(WPARAM, LPARAM) {
    post(0);
    // The window is hidden, not destroyed, so its list and the paths behind it remain.
    ShowWindow(window, SW_HIDE);
    return 0;
}

INT_PTR PresetDialog::onRefresh(WPARAM, LPARAM) {
    refresh();
    return 0;
}

INT_PTR PresetDialog::onSelectionChange(WPARAM, LPARAM) {
    post(1);
    return 0;
}

// A name that is refused, declined or cannot be written brings the name dialog back with
// the name as typed.
INT_PTR PresetDialog::onAdd(WPARAM, LPARAM) {
    PresetNameDialog nameDialog;
    for (INT_PTR answer = nameDialog.doModal(window); answer == IDOK; answer = nameDialog.doModal(window)) {
        const std::string& name = nameDialog.presetName;
        const std::string path = ui::presetFilePath(moduleFolder + "Presets\\", name);
        // The question has to come before the "w" open below, which empties the file: declining
        // must leave the old preset intact.
        if (!path.empty() && canOpen(path, "r") &&
            ask(window, "Preset named \"%s\" already exists.\n\rDo you want to replace with new settings?", name,
                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            continue;
        if (path.empty() || !canOpen(path, "w")) {
            ask(window, "Cannot save preset with name \"%s\".", name, MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        if (settings) settings->saveFile(path.c_str());
        refresh();
        break;
    }
    return 0;
}

INT_PTR PresetDialog::onDelete(WPARAM, LPARAM) {
    HWND list = GetDlgItem(window, IDC_PRESET_LIST);
    const LRESULT index = list ? SendMessageA(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (index < 0) return 0;
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, WPARAM(index), 0);
    // LB_GETTEXTLEN leaves out the terminator, so a length of 5 needs 6 bytes. An error (-1) gives
    // one zero byte and thus an empty name.
    std::vector<char> text(std::size_t(length > 0 ? length : 0) + 1, '\0');
    if (length > 0) SendMessageA(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    const std::string name = text.data();
    if (ask(window, "Do you want to delete a preset \"%s\"?", name, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) !=
        IDYES)
        return 0;
    const LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(index), 0);
    if (const auto* path = data == LB_ERR ? nullptr : reinterpret_cast<const std::string*>(data)) {
        DeleteFileA(path->c_str());
        // Frees the string that path points to, so it must follow the DeleteFileA call that reads
        // it.
        releasePath(path);
    }
    SendMessageA(list, LB_DELETESTRING, WPARAM(index), 0);
    return 0;
}

INT_PTR PresetDialog::routeCommand(WPARAM wParam, LPARAM lParam) {
    static constexpr ui::CommandRoute<PresetDialog> routes[] = {
        {IDCANCEL, &PresetDialog::onClose},
        {IDC_PRESET_DELETE, &PresetDialog::onDelete},
        {IDC_PRESET_REFRESH, &PresetDialog::onRefresh},
        {IDC_PRESET_ADD, &PresetDialog::onAdd},
        {IDC_PRESET_LIST, &PresetDialog::onSelectionChange, LBN_SELCHANGE},
    };
    return ui::routeCommand(*this, routes, wParam, lParam);
}

INT_PTR PresetDialog::handleMessage(UINT, WPARAM, LPARAM) { return 0; }
