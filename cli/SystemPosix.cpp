#include "cli/System.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

extern char** environ;

namespace cli::sys {

namespace {

volatile sig_atomic_t interruptedFlag = 0;
volatile sig_atomic_t signalCount = 0;
volatile sig_atomic_t secondSignalEnds = 1;
// Runs inside the signal handler, so it may use nothing but async-signal-safe calls.
void (*interruptCallback)() = nullptr;

// The temporary files this process has open, so that a second signal can remove them before
// it ends the process. Changed only with the signals blocked.
constexpr std::size_t tempSlots = 3;  // standard input, image, record
constexpr std::size_t tempPathMax = 4096;
// A slot whose first byte is 0 is free. Fixed arrays let the handler read the paths without
// allocating.
char tempPaths[tempSlots][tempPathMax];

extern "C" void onSignal(int) {
    // The handler stays installed: a second signal (the terminal's to the whole process
    // group and the one a batch parent passes on, or a second Ctrl-C) must not kill the
    // process with its temporary file still on disk.
    signalCount = signalCount + 1;
    interruptedFlag = 1;
    if (signalCount == 1) {
        if (interruptCallback) interruptCallback();
        return;
    }
    if (!secondSignalEnds) return;
    // unlink and _exit may be called from a handler, while exit would run destructors and flush
    // streams in whatever state the signal found them. The code 130 is 128 + 2, the shell's value
    // for SIGINT, and serves SIGTERM and SIGHUP too.
    for (auto& path : tempPaths)
        if (path[0]) unlink(path);
    _exit(130);
}

// Blocks the handled signals for its lifetime, so that the list of temporary files and the
// files themselves always agree when the handler looks.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    // A signal that arrived in the meantime is delivered here, once list and files agree again.
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

// Callers hold a SignalBlock. Clearing the first byte frees the slot; a path that is not listed
// changes nothing.
void forgetTemp(const std::string& path) {
    for (auto& slot : tempPaths)
        if (path == slot) slot[0] = 0;
}

// Takes the number right after the field name; strtoull skips the padding blanks, so "SwapFree:
// 2048 kB" gives 2048. A missing field counts as 0.
std::uint64_t meminfoKiB(const std::string& text, const char* field) {
    auto at = text.find(field);
    if (at == std::string::npos) return 0;
    return std::strtoull(text.c_str() + at + std::strlen(field), nullptr, 10);
}

// Bytes of address space this process already uses.
std::uint64_t addressSpaceInUse() {
    std::ifstream f("/proc/self/statm");
    std::uint64_t pages = 0;
    f >> pages;
    return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
}

std::optional<std::uint64_t> numberIn(const std::string& path) {
    std::ifstream f(path);
    std::string v;
    if (!(f >> v) || v == "max") return std::nullopt;
    char* end = nullptr;
    const std::uint64_t n = std::strtoull(v.c_str(), &end, 10);
    // cgroup v1 states "no limit" as a page-rounded 2^63.
    if (*end || n >= (std::uint64_t(1) << 60)) return std::nullopt;
    return n;
}

std::uint64_t statField(const std::string& path, const std::string& field) {
    std::ifstream f(path);
    std::string key;
    std::uint64_t value = 0;
    while (f >> key >> value)
        if (key == field) return value;
    return 0;
}

// What the memory cgroups of this process still allow: for the group and each of its
// ancestors, its limit (v2: memory.max and memory.high, where the kernel starts throttling;
// v1: memory.limit_in_bytes) less what the group uses, page cache it can drop not counted;
// the tightest of them. nullopt when no group limits memory. LUMADRIFT_TEST_CGROUP_ROOT
// (tests only): a folder standing in for /sys/fs/cgroup, with the process's group list as
// its file "self-cgroup".
std::optional<std::uint64_t> cgroupMemoryLeft() {
    const char* testRoot = std::getenv("LUMADRIFT_TEST_CGROUP_ROOT");
    const std::string root = testRoot && *testRoot ? testRoot : "/sys/fs/cgroup";
    std::ifstream list(testRoot && *testRoot ? root + "/self-cgroup" : "/proc/self/cgroup");
    std::optional<std::uint64_t> left;
    auto consider = [&left](const std::string& mount, const std::string& group,
                            std::initializer_list<const char*> limits, const char* usage, const char* cache) {
        // A group not visible under the mount (another namespace's path) is the mount's own.
        for (std::string g = group;; g = g.substr(0, g.find_last_of('/'))) {
            const std::string dir = mount + g;
            const std::uint64_t used = numberIn(dir + "/" + usage).value_or(0);
            const std::uint64_t dropped = std::min(used, statField(dir + "/memory.stat", cache));
            for (const char* name : limits)
                if (const auto limit = numberIn(dir + "/" + name)) {
                    const std::uint64_t rest = *limit > used - dropped ? *limit - (used - dropped) : 0;
                    if (!left || rest < *left) left = rest;
                }
            if (g.empty() || g == "/") break;
        }
    };
    std::string line;
    while (std::getline(list, line)) {
        // hierarchy-ID:controllers:path
        const auto a = line.find(':'), b = line.find(':', a == std::string::npos ? a : a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string group = line.substr(b + 1);
        if (group == "/") group.clear();
        if (!group.empty() && group[0] != '/') continue;
        if (line.compare(0, a, "0") == 0 && controllers.empty())
            consider(root, group, {"memory.max", "memory.high"}, "memory.current", "inactive_file");
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            consider(root + "/memory", group, {"memory.limit_in_bytes"}, "memory.usage_in_bytes",
                     "total_inactive_file");
    }
    return left;
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::uint64_t> availableMemory() {
    std::optional<std::uint64_t> result;
    std::ifstream f("/proc/meminfo");
    if (f) {
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string text = ss.str();
        if (text.find("MemAvailable:") != std::string::npos)
            result = (meminfoKiB(text, "MemAvailable:") + meminfoKiB(text, "SwapFree:")) * 1024;
    }
    if (!result) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        if (pages > 0) result = std::uint64_t(pages) * std::uint64_t(sysconf(_SC_PAGESIZE));
    }
    if (const auto group = cgroupMemoryLeft(); group && (!result || *group < *result)) result = group;
    for (int res : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit lim{};
        if (getrlimit(res, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
            const std::uint64_t used = addressSpaceInUse();
            const std::uint64_t left = lim.rlim_cur > used ? lim.rlim_cur - used : 0;
            if (!result || left < *result) result = left;
        }
    }
    return result;
}

bool stderrIsTerminal() {
#ifdef __EMSCRIPTEN__
    return false;  // emscripten calls its console a terminal; the page draws its own bar
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

void setBinaryStdio() {}

int availableProcessors() {
    // taskset, cgroup cpusets and the like narrow the affinity mask, not the online count.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

void setEnvironment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void installInterruptHandler(void (*onInterrupt)()) {
    interruptCallback = onInterrupt;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a waiting batch parent wakes up
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Past a file-size limit a write must fail with an error the run can clean up after,
    // not kill the process and leave its temporary file behind.
    signal(SIGXFSZ, SIG_IGN);
}

bool interrupted() { return interruptedFlag != 0; }

// A batch child can get one Ctrl-C twice, from the terminal and from waitAny in its parent;
// passing false keeps the second from ending it.
void setSecondInterruptEnds(bool ends) { secondSignalEnds = ends ? 1 : 0; }

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

std::string createTempFileBeside(const std::string& destination) {
    std::string dir = ".";
    std::string name = destination;
    if (auto slash = destination.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : destination.substr(0, slash);
        name = destination.substr(slash + 1);
    }
    std::string pattern = joinPath(dir, "." + name + ".lumadrift-XXXXXX");
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (buf.size() > tempPathMax) {
        errno = ENAMETOOLONG;
        return {};
    }
    int fd = -1;
    {
        SignalBlock block;
        char* slot = nullptr;
        for (auto& s : tempPaths)
            if (!s[0]) slot = s;
        if (!slot) {
            errno = EMFILE;
            return {};
        }
        fd = mkstemp(buf.data());
        if (fd < 0) return {};
        std::memcpy(slot, buf.data(), buf.size());
    }
    // mkstemp makes the file private; give it the mode of the file it replaces, or the mode
    // a newly created file would get.
    struct stat existing {};
    if (stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        fchmod(fd, existing.st_mode & 07777);
    } else {
#ifdef __EMSCRIPTEN__
        // emscripten's umask answers 0777 whatever was set, which would leave the file
        // unwritable; its in-memory files have no other users to keep out.
        fchmod(fd, 0666);
#else
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
#endif
    }
    close(fd);
    return buf.data();
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
    SignalBlock block;
    // The new file takes the mode, owner and group of the one it replaces; owner and group
    // where this process may give them, else they stay its own.
    struct stat old {};
    if (stat(to.c_str(), &old) == 0) {
        if (chown(from.c_str(), old.st_uid, old.st_gid) != 0) (void)!chown(from.c_str(), uid_t(-1), old.st_gid);
        chmod(from.c_str(), old.st_mode & 07777);  // after chown, which may clear set-id bits
    }
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        forgetTemp(from);
        return true;
    }
    if (error) *error = std::strerror(errno);
    return false;
}

int linkCount(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_nlink > 1 ? int(std::min<nlink_t>(st.st_nlink, 1 << 20)) : 1;
}

namespace {

// Closes a descriptor on every path out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

bool writeAll(int fd, const char* data, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w, n -= std::size_t(w), at += w;
    }
    return true;
}

}  // namespace

bool copyOver(const std::string& from, const std::string& to, std::string* error, bool* touched) {
    SignalBlock block;
    *touched = false;
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        if (*touched) forgetTemp(from);
        return false;
    };
    Descriptor in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return fail("cannot read the result");
    Descriptor out{open(to.c_str(), O_WRONLY | O_CLOEXEC)};
    if (out.fd < 0) return fail("cannot write over it");
    struct stat st {};
    if (fstat(in.fd, &st) != 0) return fail("cannot read the result");
    const off_t size = st.st_size;
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(__EMSCRIPTEN__)
    // Reserved beyond the present end without changing the file: a full disk fails here.
    // (The browser's file system declares fallocate but has none.)
    if (size > 0 && fallocate(out.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return fail("no room for the result");
#endif
    std::vector<char> block64(1 << 16);
    off_t at = 0;
    for (;;) {
        const ssize_t n = read(in.fd, block64.data(), block64.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read the result");
        if (n == 0) break;
        *touched = true;
        if (!writeAll(out.fd, block64.data(), std::size_t(n), at)) return fail("writing over it failed");
        at += n;
    }
    *touched = true;
    if (ftruncate(out.fd, size) != 0 || fsync(out.fd) != 0) return fail("writing over it failed");
    unlink(from.c_str());
    forgetTemp(from);
    return true;
}

void removeFile(const std::string& path) {
    SignalBlock block;
    unlink(path.c_str());
    forgetTemp(path);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Device and inode together identify a file, so hard and symbolic links to it match; both paths
// must exist.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Follows links in the last component only and returns the first path that is not a link, existing
// or not. A cycle stops after 40 hops.
std::string resolveLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) return p;
        std::string target(buf.data(), std::size_t(n));
        // A relative target counts from the link's own folder: /a/link pointing to b/c becomes
        // /a/b/c.
        if (target[0] != '/') {
            const auto slash = p.rfind('/');
            if (slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        }
        p = target;
    }
    return p;
}

bool canCreateIn(const std::string& destination, std::string* error) {
    const auto slash = destination.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
    if (!isDirectory(dir)) {
        if (error) *error = "no folder " + dir;
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        if (error) *error = std::string("cannot create files in ") + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool spawnSelf(const std::vector<std::string>& args, Child* child, std::string* error) {
    const std::string exe = executablePath();
    // argv holds pointers into these strings, so the vector must be complete before they are taken
    // and must outlive the spawn.
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return false;
    }
    child->id = pid;
    return true;
}

// Blocks until one listed child ends and returns its index; running.size() with status 1 means
// that waiting failed. A child outside the list is reaped and ignored.
std::size_t waitAny(const std::vector<Child>& running, int* status) {
    bool forwarded = false;
    for (;;) {
        int st = 0;
        pid_t pid = waitpid(-1, &st, 0);
        if (pid < 0) {
            if (errno == EINTR) {
                // The children get the interrupt once per call, however many more signals arrive.
                if (interrupted() && !forwarded) {
                    for (const auto& c : running) interruptChild(c);
                    forwarded = true;
                }
                continue;
            }
            *status = 1;
            return running.size();  // no child left to wait for
        }
        // A child killed by a signal yields 128 plus its number, so SIGKILL (9) gives 137.
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (running[i].id == pid) {
                *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
                return i;
            }
        }
    }
}

void interruptChild(const Child& child) { kill(pid_t(child.id), SIGINT); }

}  // namespace cli::sys
