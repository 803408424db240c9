/*
 * Carries out the host's operating system calls on Windows: console interrupts, process limits,
 * temporary and result files, and child processes. A result is meant to be written to a file made
 * beside its destination, then either moved over it or copied into it, so each path ends with the
 * temporary file gone on success. Child processes pass through as raw process handles: starting
 * one stores the handle, and waiting closes it once that child has ended. The console handler and
 * the rest of the program share one flag, which is set once and not cleared.
 */
#include "cli/System.h"

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli::sys {

namespace {

// Written on the handler's thread through an interlocked exchange and read by interrupted() from
// other threads.
volatile LONG interruptedFlag = 0;
void (*interruptCallback)() = nullptr;

// Windows runs this on a thread of its own, so the callback runs alongside the main work instead
// of suspending it as a signal would. TRUE means handled and keeps the default handler, which ends
// the process, from running on Ctrl-C.
BOOL WINAPI onConsoleEvent(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
        // A second one is swallowed: the run is already stopping and removes its temporary
        // file on the way out, which the default end would leave behind.
        if (InterlockedExchange(&interruptedFlag, 1) != 0) return TRUE;
        if (interruptCallback) interruptCallback();
        return TRUE;
    }
    // Other events, such as logoff, go on to the next handler.
    return FALSE;
}

// Call it straight after the failing call, since another API call may overwrite the thread's error
// code.
std::string lastError() {
    char buf[256] = {};
    // Inserts are ignored because no arguments are supplied for placeholders such as %1. If the
    // lookup fails, the zeroed buffer yields an empty text.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, buf,
                   sizeof buf, nullptr);
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Quotes one argument for CreateProcess the way the C runtime splits it again.
std::string quoteArgument(const std::string& a) {
    // An empty argument must still be quoted, or it would vanish from the command line and shift
    // those after it.
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out.push_back('"');
            backslashes = 0;
            continue;
        } else {
            backslashes = 0;
        }
        if (c != '"') out.push_back(c);
    }
    out.append(backslashes, '\\');
    out.push_back('"');
    return out;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    // The narrow argv serves only as a fallback when the wide command line cannot be split.
    if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i) {
        // With length -1 the count includes the terminating zero: "é" needs 3 bytes and ends up as
        // a string of 2. A failed conversion gives an empty argument, so later ones keep their
        // positions.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(bytes > 0 ? std::size_t(bytes) : 1, '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), bytes, nullptr, nullptr);
        a.pop_back();  // the terminating zero
        args.push_back(std::move(a));
    }
    LocalFree(wide);
    return args;
}

std::optional<std::uint64_t> availableMemory() {
    MEMORYSTATUSEX st{};
    // The call fails unless the structure states its size first.
    st.dwLength = sizeof st;
    if (!GlobalMemoryStatusEx(&st)) return std::nullopt;
    std::uint64_t avail = st.ullAvailPageFile;                   // commit still possible
    if (st.ullAvailVirtual < avail) avail = st.ullAvailVirtual;  // the 32-bit address space
    return avail;
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// Text mode would also take a Ctrl-Z byte in the input as the end of the file.
void setBinaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

int availableProcessors() {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes 1010,
    // 1000, 0 and counts 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++n;
    return n > 0 ? n : 1;
}

void setEnvironment(const char* name, const std::string& value) {
    // Both the C runtime's copy, which getenv reads, and the process's own.
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
}

void installInterruptHandler(void (*onInterrupt)()) {
    // Stored before the handler is registered, because an event may arrive at once on another
    // thread.
    interruptCallback = onInterrupt;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interrupted() { return interruptedFlag != 0; }

// Nothing to switch: onConsoleEvent swallows every repeat in any case.
void setSecondInterruptEnds(bool) {}

std::string executablePath() {
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return n ? std::string(buf, n) : std::string();
}

std::string createTempFileBeside(const std::string& destination) {
    std::string dir, name = destination;
    if (auto cut = destination.find_last_of("/\\"); cut != std::string::npos) {
        dir = destination.substr(0, cut + 1);
        name = destination.substr(cut + 1);
    }
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string path =
            dir + "." + name + ".lumadrift-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        // CREATE_NEW fails if the name exists, so checking and claiming it are one step. For
        // out\a.png in process 1234 the first try is out\.a.png.lumadrift-1234-0.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return path;
        }
        // Only a taken name is worth another number; any other error would recur, and the caller
        // gets an empty path.
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return {};
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
    // Without the flag that allows copying, a move to another volume fails; a temporary file
    // beside its destination avoids that.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (error) *error = lastError();
    return false;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

namespace {

// Closes a handle on every path out.
struct OwnedHandle {
    HANDLE h;
    ~OwnedHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

int linkCount(const std::string& path) {
    // Access 0 asks only for the file's attributes, and full sharing lets this succeed while
    // others have it open.
    OwnedHandle f{CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (f.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(f.h, &info) || info.nNumberOfLinks < 2) return 1;
    return int(info.nNumberOfLinks < (1u << 20) ? info.nNumberOfLinks : (1u << 20));
}

bool copyOver(const std::string& from, const std::string& to, std::string* error, bool* touched) {
    *touched = false;
    // The message is built before the handles' destructors run, so closing them cannot replace the
    // error code.
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + lastError();
        return false;
    };
    OwnedHandle in{CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (in.h == INVALID_HANDLE_VALUE) return fail("cannot read the result");
    // OPEN_EXISTING keeps the file itself, and with it its other hard links, and does not shorten
    // it yet.
    OwnedHandle out{CreateFileA(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (out.h == INVALID_HANDLE_VALUE) return fail("cannot write over it");
    std::vector<char> block(1 << 16);
    for (;;) {
        DWORD n = 0, written = 0;
        if (!ReadFile(in.h, block.data(), DWORD(block.size()), &n, nullptr)) return fail("cannot read the result");
        if (n == 0) break;
        *touched = true;
        // The flag is set before the write because even a failed write may have changed part of
        // the file.
        if (!WriteFile(out.h, block.data(), n, &written, nullptr) || written != n)
            return fail("writing over it failed");
    }
    *touched = true;
    // The file position is now the length of the new content, so this cuts off the tail of a
    // longer old file.
    if (!SetEndOfFile(out.h) || !FlushFileBuffers(out.h)) return fail("writing over it failed");
    // This handle does not share deletion, so it must be closed before the delete; marking it
    // invalid keeps the destructor from closing it twice.
    CloseHandle(in.h);
    in.h = INVALID_HANDLE_VALUE;
    DeleteFileA(from.c_str());
    return true;
}

bool pathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool sameFile(const std::string& a, const std::string& b) {
    auto full = [](const std::string& p) {
        char buf[MAX_PATH * 4] = {};
        const DWORD n = GetFullPathNameA(p.c_str(), sizeof buf, buf, nullptr);
        std::string s = n > 0 && n < sizeof buf ? std::string(buf, n) : p;
        // The cast matters because tolower is undefined for negative char values.
        for (auto& c : s) c = c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return pathExists(a) && pathExists(b) && full(a) == full(b);
}

std::string resolveLinks(const std::string& path) { return path; }

bool canCreateIn(const std::string& destination, std::string* error) {
    const auto slash = destination.find_last_of("/\\");
    // The separator stays on: C:\a.png gives C:\, whereas C: alone would mean the current folder
    // of that drive.
    const std::string dir = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    if (!isDirectory(dir)) {
        if (error) *error = "no folder " + dir;
        return false;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    // The invalid value has all bits set, so it would pass the directory test if not excluded
    // first.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
    // The colon counts as a cut too, so C:a.png gives a.png.
    auto cut = p.find_last_of("/\\:");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return isSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

bool spawnSelf(const std::vector<std::string>& args, Child* child, std::string* error) {
    const std::string exe = executablePath();
    std::string line = quoteArgument(exe);
    for (const auto& a : args) {
        line.push_back(' ');
        line += quoteArgument(a);
    }
    // CreateProcessA takes a non-const command line, hence the writable, zero-terminated copy.
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back(0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (error) *error = lastError();
        return false;
    }
    CloseHandle(pi.hThread);
    // The process handle stays open and is owned through the Child until waitAny closes it.
    child->id = reinterpret_cast<std::intptr_t>(pi.hProcess);
    return true;
}

std::size_t waitAny(const std::vector<Child>& running, int* status) {
    std::vector<HANDLE> handles;
    for (const auto& c : running) handles.push_back(reinterpret_cast<HANDLE>(c.id));
    // One wait call takes at most MAXIMUM_WAIT_OBJECTS handles. An index equal to running.size()
    // tells the caller that no child was collected.
    if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS) {
        *status = 1;
        return running.size();
    }
    DWORD r = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
    if (r >= WAIT_OBJECT_0 + handles.size()) {
        *status = 1;
        return running.size();
    }
    const std::size_t k = r - WAIT_OBJECT_0;
    // Starts as a failure, so an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(handles[k], &code);
    // The handle is dead from here on, so the caller must drop entry k from its list before
    // waiting again.
    CloseHandle(handles[k]);
    *status = int(code);
    return k;
}

// The console hands Ctrl-C to every process attached to it, children included.
void interruptChild(const Child&) {}

}  // namespace cli::sys
