/*
 * Runs the module's modal dialog on the calling thread while a second thread finds it, waits for
 * it to settle and works it through window messages. A hidden owner window links the two threads:
 * its procedure tells whether posted work is left in the host thread's queue, and idle waiting is
 * built on that answer. The module is loaded from a copy in a temporary folder, which must outlive
 * the session made on its entry point. Screen contents are read through GDI and saved by a small
 * PNG encoder. Once the session returns, the host thread keeps dispatching messages until the
 * script has ended, then joins it.
 */
#ifdef _WIN32
#include "DialogDriver.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"

namespace dialogtest {

namespace {

// The owner answers this when the host's thread is between messages: 1 while posted
// messages are still waiting, 0 when the queue is empty.
constexpr UINT queryPending = WM_APP + 17;

// Runs on the thread that created the owner window, so PeekMessageA looks into that thread's queue
// even though the question was sent from the script's thread. It gets its turn whenever that
// thread pumps messages, the modal dialog's loop included.
LRESULT CALLBACK ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == queryPending) {
        // Timers (hot tracking, caret) come and go on their own: only real posted work counts.
        constexpr UINT caretTimer = 0x0118;
        MSG m;
        // PM_NOREMOVE leaves the messages for the loop that is to handle them, and
        // PM_QS_POSTMESSAGE leaves input and paint out of the count. The three ranges together
        // cover 0 to 0xFFFF except WM_TIMER (0x0113) and 0x0118.
        const UINT flags = PM_NOREMOVE | PM_QS_POSTMESSAGE;
        return PeekMessageA(&m, nullptr, 0, WM_TIMER - 1, flags) ||
                       PeekMessageA(&m, nullptr, WM_TIMER + 1, caretTimer - 1, flags) ||
                       PeekMessageA(&m, nullptr, caretTimer + 1, 0xFFFF, flags)
                   ? 1
                   : 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

const char* ownerClass() {
    // The static's initialiser runs once per process, so later calls do not try to register the
    // same class name again.
    static const bool registered = [] {
        WNDCLASSA c{};
        c.lpfnWndProc = ownerProcedure;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "LumadriftTestHostWindow";
        return RegisterClassA(&c) != 0;
    }();
    (void)registered;
    return "LumadriftTestHostWindow";
}

// Gives an empty string when the variable is not set; the ModuleCopy constructor turns that into a
// test failure.
std::string moduleUnderTest() {
    const char* path = std::getenv("LUMADRIFT_MODULE");
    return path ? path : "";
}

bool copyFile(const std::string& from, const std::string& to) {
    // FALSE lets the copy replace a file that is already there.
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

struct FindState {
    DWORD thread;
    HWND owner;
    HWND found = nullptr;
};

// Returning TRUE goes on to the next top-level window, FALSE ends the enumeration. "#32770" is the
// system's class for every dialog, so the thread and owner tests are what single out the one
// opened over our owner window.
BOOL CALLBACK findDialog(HWND window, LPARAM lParam) {
    auto& state = *reinterpret_cast<FindState*>(lParam);
    char cls[32] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(window)) return TRUE;
    if (GetWindowThreadProcessId(window, nullptr) != state.thread) return TRUE;
    if (GetWindow(window, GW_OWNER) != state.owner) return TRUE;
    state.found = window;
    return FALSE;
}

struct FindControl {
    int id;
    HWND found = nullptr;
};

BOOL CALLBACK findControl(HWND window, LPARAM lParam) {
    auto& state = *reinterpret_cast<FindControl*>(lParam);
    if (GetDlgCtrlID(window) == state.id) {
        state.found = window;
        return FALSE;
    }
    return TRUE;
}

// ---- PNG, uncompressed: stored deflate blocks need no compressor -------------------------

std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    // Remainders for each possible byte, worked out on the first call: the reflected CRC-32
    // polynomial is applied once per bit, lowest bit first.
    static std::uint32_t table[256];
    static const bool made = [] {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    // The value is inverted on the way in and again on the way out, so a result can be passed back
    // as crc to continue over more data. With n = 0 the two inversions cancel and crc comes back
    // unchanged.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need it: 640 becomes 00 00 02 80.
void putBig(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// The length counts the data alone, while the checksum covers the four type bytes and the data. An
// empty IEND therefore has length 0 but still a checksum over its type.
void chunk(std::string& out, const char* type, const std::string& data) {
    putBig(out, std::uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    putBig(out, crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// rgb: rows of width x 3 bytes, top row first.
bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
    std::string raw;
    raw.reserve(std::size_t(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        // Each PNG row begins with a filter byte; 0 means the samples follow unfiltered. A picture
        // 100 pixels wide thus takes 301 bytes a row.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + std::size_t(y) * width * 3, std::size_t(width) * 3);
    }
    // The two-byte zlib header. Read as one big-endian number it must divide by 31: 0x7801 is
    // 30721, or 31 x 991.
    std::string z = "\x78\x01";
    // Adler-32 over the unpacked bytes, filter bytes included. The first sum starts at 1, and both
    // are kept below 65521, the largest prime under 65536.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes, so 70000 bytes go out as a block of 65535 and a
    // last one of 4465. The test for empty input lets one empty last block through, since the
    // stream needs a block marked as last.
    for (std::size_t at = 0; at < raw.size() || raw.empty();) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        // The length is followed by its complement, low byte first in both; a decoder rejects the
        // block if they do not match.
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
        if (raw.empty()) break;
    }
    putBig(z, (b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBig(header, std::uint32_t(width));
    putBig(header, std::uint32_t(height));
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    header.append("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f << png;
    return bool(f);
}

// What the screen shows in a rectangle: blue, green, red and an unused byte a pixel, top
// row first (in process, as the screen device context has it).
std::vector<std::uint8_t> screenPixels(int left, int top, int w, int h) {
    // Negative sizes count as 0 and give an empty result before any GDI object is made.
    std::vector<std::uint8_t> pixels(std::size_t(std::max(w, 0)) * std::max(h, 0) * 4);
    if (pixels.empty()) return pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so its rows already have the order the callers
    // expect. At 32 bits a pixel there is no row padding, and one memcpy can take everything.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, left, top, SRCCOPY);
    // GDI may batch its calls; the blit has to be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    if (bits) std::memcpy(pixels.data(), bits, pixels.size());
    // A bitmap cannot be deleted properly while it is selected into a device context, so the old
    // one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

}  // namespace

// Plane 0 rises from 0 at the left edge to 255 at the right, plane 1 likewise from top to bottom.
// The remaining plane falls along the diagonal, with 40-pixel squares of 30 set into it: on 101 x
// 101, (0, 0) gives 30 and (40, 0) gives 255 - 51 = 204. Width and height must both be above 1, as
// the gradients divide by the size less one.
std::uint32_t pictureSample(int x, int y, int plane, int w, int h) {
    switch (plane) {
        case 0:
            return std::uint32_t((std::int64_t(x) * 255) / (w - 1));
        case 1:
            return std::uint32_t((std::int64_t(y) * 255) / (h - 1));
        default:
            return ((x / 40) + (y / 40)) % 5 == 0 ? 30u
                                                  : std::uint32_t(255 - (std::int64_t(x + y) * 255) / (w + h - 2));
    }
}

void paintPicture(hostside::HostSession& s) {
    const int w = s.width(), h = s.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int plane = 0; plane < 3; ++plane) s.setInputSample(x, y, plane, pictureSample(x, y, plane, w, h));
}

std::vector<std::uint8_t> inputBytes(const hostside::HostSession& s) {
    return {s.inputData(), s.inputData() + s.imageBytes()};
}

std::vector<std::uint8_t> outputBytes(const hostside::HostSession& s) {
    return {s.outputData(), s.outputData() + s.imageBytes()};
}

// Runs a separate session with the dialog suppressed and the settings handed over as a replay
// descriptor. EXPECT_EQ does not stop the test, so the output bytes are returned even after a
// failed run.
std::vector<std::uint8_t> resultWithoutDialog(int w, int h, const hostside::Descriptor& settings) {
    hostside::HostSession s(hosttest::moduleEntry());
    s.setImage(w, h, 3, 8);
    paintPicture(s);
    s.setPlayInfo(ps::plugInDialogDontDisplay);
    s.setReplayDescriptor(settings);
    EXPECT_EQ(s.run(), 0);
    return outputBytes(s);
}

// The pointer size tells the two builds apart, so their screenshots can share a folder.
std::string shotName(const char* name) { return std::string(name) + (sizeof(void*) == 8 ? "-win64" : "-win32"); }

std::string artefactsFolder() {
    std::string folder;
    if (const char* env = std::getenv("LUMADRIFT_ARTEFACTS")) folder = env;
    if (folder.empty()) folder = "artefacts";
    // Creates the last folder of the path only, so its parents must exist. A folder that is
    // already there makes the call fail, which does no harm.
    CreateDirectoryA(folder.c_str(), nullptr);
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return folder;
}

// ---- ModuleCopy -----------------------------------------------------------------------------

ModuleCopy::ModuleCopy(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    // The process id keeps test processes that run at the same time out of each other's folders;
    // within one process the name has to differ.
    folder_ = std::string(temp) + "lumadrift-dialog-" + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    // A folder left by an earlier process with the same id could still hold these files and change
    // how the dialog starts.
    for (const char* stale : {"lumadrift.cfg", "lumadrifthelp.html"}) DeleteFileA((folder_ + stale).c_str());
    const std::string source = moduleUnderTest();
    const std::string copy = folder_ + "lumadrift.8bf";
    // On failure module_ stays null and entry() answers nullptr; a constructor cannot use a fatal
    // assertion, so the failure is only recorded here.
    if (source.empty() || !copyFile(source, copy)) {
        ADD_FAILURE() << "cannot copy the module " << source << " to " << copy;
        return;
    }
    std::string error;
    module_ = hostside::Module::load(copy, &error);
    if (!module_) ADD_FAILURE() << "cannot load " << copy << ": " << error;
}

ModuleCopy::~ModuleCopy() {
    // Unload first: Windows does not delete a module file that is still mapped into a process.
    module_.reset();
    for (const char* name : {"lumadrift.8bf", "lumadrift.cfg", "lumadrifthelp.html"})
        DeleteFileA((folder_ + name).c_str());
    RemoveDirectoryA(folder_.c_str());
}

void ModuleCopy::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream f(folder_ + name, std::ios::binary);
    f << bytes;
}

bool ModuleCopy::readFile(const std::string& name, std::string& bytes) const {
    std::ifstream f(folder_ + name, std::ios::binary);
    // When the file cannot be opened, bytes keeps whatever the caller had in it.
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    bytes = s.str();
    return true;
}

bool ModuleCopy::copyFromBuild(const std::string& name) const {
    std::string source = moduleUnderTest();
    const auto slash = source.find_last_of("\\/");
    // Swaps the file name in the module's path: "out\a.8bf" with "b.html" gives "out\b.html". A
    // path without a slash leaves the bare name, looked up in the working folder.
    source = slash == std::string::npos ? name : source.substr(0, slash + 1) + name;
    return copyFile(source, folder_ + name);
}

bool ModuleCopy::exists(const std::string& name) const {
    return GetFileAttributesA((folder_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- Driver ---------------------------------------------------------------------------------

bool Driver::waitForDialog(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        // Starts afresh each round, because the dialog may not exist or may still be hidden. The
        // search repeats every 20 ms until the time is up, and dialog_ changes only on success.
        FindState state{hostThread_, owner_};
        EnumWindows(findDialog, reinterpret_cast<LPARAM>(&state));
        if (state.found) {
            dialog_ = state.found;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

HWND Driver::control(int id) const {
    if (!dialog_) return nullptr;
    // GetDlgItem sees direct children only; the enumeration below goes down through nested dialogs
    // too. If an id occurs more than once, a direct child wins.
    if (HWND direct = GetDlgItem(dialog_, id)) return direct;
    FindControl state{id};
    EnumChildWindows(dialog_, findControl, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

// The frame is the dialog's one child dialog that holds the about picture.
HWND Driver::previewFrame() const {
    HWND about = control(1064);
    return about ? GetParent(about) : nullptr;
}

HWND Driver::previewPane() const {
    HWND frame = previewFrame();
    if (!frame) return nullptr;
    // Goes through the frame's direct children in z-order and takes the first that is itself a
    // dialog; ordinary controls have other classes.
    for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (std::string(cls) == "#32770") return child;
    }
    return nullptr;
}

void Driver::waitIdle(int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Two quiet answers in a row: a handler may post while the first is being answered.
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < until) {
        // Once the dialog has ended there is nothing left to wait for.
        if (!dialog_ || !IsWindow(dialog_)) return;
        DWORD_PTR pending = 1;
        // While the host's thread is busy in a long handler it cannot answer within 250 ms. That
        // counts neither as quiet nor as pending; the question is simply put again until the
        // deadline.
        if (!SendMessageTimeoutA(owner_, queryPending, 0, 0, SMTO_NORMAL, 250, &pending)) continue;
        if (pending == 0) {
            ++quiet;
        } else {
            quiet = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

void Driver::click(int id) const {
    // Sent, not posted: the call returns after the button's handler has finished. A button whose
    // handler opens a modal window would hold the script here; command() posts instead.
    if (HWND c = control(id)) SendMessageA(c, BM_CLICK, 0, 0);
    waitIdle();
}

void Driver::command(int id) const {
    PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
    waitIdle();
}

std::string Driver::text(HWND window) const {
    char buffer[512] = {};
    // Longer texts are cut to 511 characters, and a null window gives an empty string.
    if (window) GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

bool Driver::visible(int id) const {
    HWND c = control(id);
    // Looks at the control's own style bit. IsWindowVisible would also answer false when just a
    // parent, such as a page, is hidden.
    return c && (GetWindowLongPtrA(c, GWL_STYLE) & WS_VISIBLE) != 0;
}

RECT Driver::rectInParent(HWND window) const {
    RECT r{};
    GetWindowRect(window, &r);
    // For a top-level window GetParent may give the owner, which is not a coordinate parent, hence
    // the style test first.
    HWND parent = (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
    if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

RECT Driver::dialogUnits(int x, int y, int w, int h) const {
    RECT r{x, y, x + w, y + h};
    MapDialogRect(dialog_, &r);
    return r;
}

void Driver::mouse(HWND window, UINT message, int x, int y, WPARAM keys) const {
    // Each coordinate is packed into 16 bits, which keeps small negative values for drags beyond
    // the edge: -5 travels as 0xFFFB and reads back as -5 when taken as signed.
    PostMessageA(window, message, keys, MAKELPARAM(x, y));
    waitIdle();
}

LRESULT Driver::hitTest(POINT screen) const {
    return SendMessageA(dialog_, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
}

RECT Driver::placement() const {
    RECT r{};
    // The module's private query (WM_USER + 93), answered by the pane.
    SendMessageA(previewPane(), WM_USER + 93, 0, reinterpret_cast<LPARAM>(&r));
    return r;
}

std::vector<std::uint8_t> Driver::grab(HWND window, int& width, int& height) const {
    waitIdle();
    // Without RDW_INVALIDATE this paints only what is already invalid, so a missing invalidation
    // in the module still shows up in the pixels.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    waitIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    width = client.right;
    height = client.bottom;
    // Pixels come from the screen, not from the window, so anything lying over the window is
    // captured as well.
    return screenPixels(origin.x, origin.y, width, height);
}

std::string Driver::screenshot(const std::string& name) const {
    waitIdle();
    RECT area{};
    GetWindowRect(dialog_, &area);
    // Let the windows finish painting what the last step invalidated.
    RedrawWindow(dialog_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    waitIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int w = area.right - area.left, h = area.bottom - area.top;
    const std::string path = artefactsFolder() + name + ".png";
    // With no area there is nothing to write: the path is returned although no file was made.
    if (w <= 0 || h <= 0) return path;
    const std::vector<std::uint8_t> px = screenPixels(area.left, area.top, w, h);
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        // Turns blue, green, red, unused into red, green, blue. Pixel 2 takes its red from byte 10
        // of px and puts it at byte 6 of rgb.
        rgb[3 * i] = px[4 * i + 2];
        rgb[3 * i + 1] = px[4 * i + 1];
        rgb[3 * i + 2] = px[4 * i];
    }
    EXPECT_TRUE(writePng(path, w, h, rgb)) << path;
    return path;
}

// ---- PointerTurn ----------------------------------------------------------------------------

PointerTurn::PointerTurn() : mutex_(CreateMutexA(nullptr, FALSE, "lumadrift-tests-pointer")) {
    // Without the mutex the test goes on alone, as it did before there were turns.
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);  // WAIT_ABANDONED gives the turn too
}

// A mutex can be released only by the thread that owns it, so the object must be destroyed on the
// thread that created it.
PointerTurn::~PointerTurn() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

// ---- DialogRun ------------------------------------------------------------------------------

DialogRun::DialogRun(const std::string& name) {
    module_ = std::make_unique<ModuleCopy>(name);
    // Created without WS_VISIBLE, so it never shows. It belongs to this thread, and start() has to
    // be called from the same one.
    owner_ = CreateWindowExA(0, ownerClass(), "Test host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    session_ = std::make_unique<hostside::HostSession>(module_->entry());
    session_->setOwnerWindow(reinterpret_cast<std::intptr_t>(owner_));
    session_->setPlayInfo(ps::plugInDialogDisplay);
    session_->setObserver(&polls_);
}

DialogRun::~DialogRun() {
    // The session goes first because it was built on the module's entry point and names the owner
    // window; the module's code is unloaded last.
    session_.reset();
    if (owner_) DestroyWindow(owner_);
    module_.reset();
}

ps::int16 DialogRun::start(const std::function<void(Driver&)>& script) {
    // Passes this thread's id, since the dialog will be created here and waitForDialog looks for
    // windows of that thread.
    Driver driver(owner_, GetCurrentThreadId());
    scriptDone_ = false;
    std::thread automation([&] {
        appeared_ = driver.waitForDialog();
        if (appeared_) {
            driver.waitIdle();
            script(driver);
        }
        // Never leave the modal loop waiting for a user.
        if (driver.dialog() && IsWindow(driver.dialog())) PostMessageA(driver.dialog(), WM_COMMAND, IDCANCEL, 0);
        // Set last, after the closing Cancel is posted, because the host's thread stops pumping
        // once it sees this.
        scriptDone_ = true;
    });
    ps::int16 result = 0;
    // Blocks for as long as the modal dialog is open; the dialog's own loop answers the script's
    // messages meanwhile.
    if (session_->prepare() == 0) result = session_->start();
    // The script may still be talking to the owner window: keep its messages flowing until
    // the script is done.
    while (!scriptDone_.load()) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        // Wakes on new messages, or after 10 ms at the latest: setting scriptDone_ sends no
        // message, so the flag has to be looked at regularly.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    // The thread holds references to driver and script, so it must have ended before this function
    // returns.
    automation.join();
    return result;
}

ps::int16 runAnsweringOk(hostside::HostSession& session, bool* appeared) {
    HWND owner = CreateWindowExA(0, ownerClass(), "Test host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    session.setOwnerWindow(reinterpret_cast<std::intptr_t>(owner));
    Driver driver(owner, GetCurrentThreadId());
    std::atomic<bool> done{false}, seen{false};
    std::thread automation([&] {
        seen = driver.waitForDialog(5000);
        if (seen) {
            // Waiting for idle lets the dialog's first pass finish before OK is posted.
            driver.waitIdle();
            PostMessageA(driver.dialog(), WM_COMMAND, IDOK, 0);
        }
        done = true;
    });
    const ps::int16 result = session.run();
    while (!done.load()) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    automation.join();
    // The caller's session lives on, so it must not keep the handle of a window that is about to
    // be destroyed.
    session.setOwnerWindow(0);
    DestroyWindow(owner);
    if (appeared) *appeared = seen.load();
    return result;
}

}  // namespace dialogtest
#endif
