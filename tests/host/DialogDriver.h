// Drives the module's dialog as a user would, from a second thread of the test host.
// The host's thread calls ENTRYPOINT, which runs the modal dialog over a hidden owner window;
// the script runs on its own thread once the dialog is visible and talks to the windows with
// sent and posted messages (everything is in one process, so pointers in messages are valid).
// Windows only.
#pragma once
#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"
#include "hostside/SessionObserver.h"

namespace dialogtest {

// A copy of the module under test in a folder of its own, so that each test has its own
// window-state file, presets folder and help page. The folder ends with a backslash.
class ModuleCopy {
public:
    explicit ModuleCopy(const std::string& name);
    ~ModuleCopy();
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;
    const std::string& folder() const { return folder_; }
    ps::PluginEntry entry() const { return module_ ? module_->entry() : nullptr; }
    hostside::Module* loaded() const { return module_.get(); }
    // Writes a file beside the module (e.g. the window-state file or the help page).
    void writeFile(const std::string& name, const std::string& bytes) const;
    // Reads one back; nullopt-like empty + false when it is missing.
    bool readFile(const std::string& name, std::string& bytes) const;
    bool exists(const std::string& name) const;
    // Copies a file the build put beside the module under test (e.g. the help page).
    bool copyFromBuild(const std::string& name) const;

private:
    std::string folder_;
    std::unique_ptr<hostside::Module> module_;
};

// Counts the host's abort polls: a filter pass polls many times, nothing else polls.
class PollCounter : public hostside::SessionObserver {
public:
    void abortPolled() override { ++polls; }
    std::atomic<int> polls{0};
};

class Driver {
public:
    Driver(HWND owner, DWORD hostThread) : owner_(owner), hostThread_(hostThread) {}

    // The main dialog, once visible (null if it did not appear within the wait).
    HWND dialog() const { return dialog_; }
    bool waitForDialog(int milliseconds = 15000);
    // A control by id anywhere in the dialog: the main dialog's own, the preview frame's or a
    // page's. Null when none has it.
    HWND control(int id) const;
    HWND previewFrame() const;
    HWND previewPane() const;

    // Waits until the dialog's thread has handled everything posted to it (passes included).
    void waitIdle(int milliseconds = 60000) const;
    void click(int id) const;    // BM_CLICK on a button, then waits until idle
    void command(int id) const;  // WM_COMMAND as from the control, then waits until idle
    std::string text(HWND window) const;
    std::string text(int id) const { return text(control(id)); }
    bool visible(int id) const;
    // A window's rectangle in its parent's client coordinates (or the screen's for top levels).
    RECT rectInParent(HWND window) const;
    // Dialog units to pixels of the main dialog.
    RECT dialogUnits(int x, int y, int w, int h) const;

    // Mouse in client coordinates of window, posted as the system would.
    void mouse(HWND window, UINT message, int x, int y, WPARAM keys = 0) const;
    // Hit test and cursor as the system asks for them at a screen point of the main dialog.
    LRESULT hitTest(POINT screen) const;

    // Where the preview lays the whole zoomed picture, in the frame's client coordinates (the
    // pane window is only the part of it the frame shows).
    RECT placement() const;
    // What the screen shows of a window's client area now (after painting): width x height
    // pixels, blue, green, red and one unused byte each, top row first.
    std::vector<std::uint8_t> grab(HWND window, int& width, int& height) const;

    // Grabs the dialog's screen area (with the presets window if visible) into a PNG in the
    // artefacts folder; answers the path.
    std::string screenshot(const std::string& name) const;

private:
    HWND owner_;
    DWORD hostThread_;
    HWND dialog_ = nullptr;
};

// The real pointer is one for every process of the Wine prefix, those of the other Windows
// tree's tests included, which run at the same time on displays of their own: two tests that
// move it at once move each other's drags. A test holds a turn for as long as it moves the
// pointer; the turn is a mutex named in the prefix's server, so it is seen by both trees, and
// one a crashed test left behind is taken over.
class PointerTurn {
public:
    PointerTurn();
    ~PointerTurn();
    PointerTurn(const PointerTurn&) = delete;
    PointerTurn& operator=(const PointerTurn&) = delete;

private:
    HANDLE mutex_;
};

// One dialog session: a hidden owner window on this thread, the host session on a module
// copy, and the script on its own thread. The script gets the driver once the dialog is
// visible. Whatever the script does, the dialog is ended (Cancel) when it returns, so a
// failing test never leaves a window waiting.
class DialogRun {
public:
    explicit DialogRun(const std::string& name);
    ~DialogRun();
    ModuleCopy& module() { return *module_; }
    hostside::HostSession& session() { return *session_; }
    PollCounter& polls() { return polls_; }
    HWND owner() const { return owner_; }

    // start() with the script running beside it; answers the start result.
    ps::int16 start(const std::function<void(Driver&)>& script);
    // What the script saw: false when the dialog never appeared.
    bool dialogAppeared() const { return appeared_; }

private:
    std::unique_ptr<ModuleCopy> module_;
    std::unique_ptr<hostside::HostSession> session_;
    PollCounter polls_;
    HWND owner_ = nullptr;
    bool appeared_ = false;
    std::atomic<bool> scriptDone_{false};
};

// A whole host run (prepare, start, ...) of a session whose start shows the dialog: the
// dialog opens over a hidden owner window and is answered with OK once its first pass is
// done, as a user accepting the settings would. Answers the run's result; `appeared` tells
// whether a dialog was seen at all.
ps::int16 runAnsweringOk(hostside::HostSession& session, bool* appeared = nullptr);

// Support shared by the dialog's tests.
// A picture with something to see in it: smooth gradients with hard-edged squares. Its sample
// of plane at (x, y) on a picture of width x height; red and green tell where a pixel is.
std::uint32_t pictureSample(int x, int y, int plane, int width, int height);
void paintPicture(hostside::HostSession& session);
std::vector<std::uint8_t> inputBytes(const hostside::HostSession& session);
std::vector<std::uint8_t> outputBytes(const hostside::HostSession& session);
// What a run with these settings gives without a dialog, on paintPicture's picture: what OK
// must deliver.
std::vector<std::uint8_t> resultWithoutDialog(int width, int height, const hostside::Descriptor& settings);
// A screenshot's name for this build: "NAME-win32" or "NAME-win64".
std::string shotName(const char* name);

// Where screenshots go: LUMADRIFT_ARTEFACTS, else "artefacts" under the working folder.
std::string artefactsFolder();

}  // namespace dialogtest

#endif
