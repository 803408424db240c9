// The command-line host's seam to the operating system: a POSIX side (SystemPosix.cpp)
// and a Windows side (SystemWin32.cpp). Everything else in cli/ is portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli::sys {

// The command line's arguments after the program name, as UTF-8 (Windows: from its UTF-16
// form, whatever the code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Bytes this process can still allocate without swapping itself to death or hitting its
// address-space limit or its memory cgroup's; nullopt when unknown.
std::optional<std::uint64_t> availableMemory();

bool stderrIsTerminal();
// Standard input and output carry bytes unchanged (Windows would turn line feeds).
void setBinaryStdio();

// Processors this process may run on (its affinity, not the machine's count); at least 1.
int availableProcessors();
// Sets a variable of this process's environment (the module loaded here reads it).
void setEnvironment(const char* name, const std::string& value);

// Ctrl-C (and SIGTERM / console close) sets the interrupted flag and calls `onInterrupt`
// (which must be async-signal-safe); a second one removes the temporary files of
// createTempFileBeside and ends the process at once (status 130), unless switched off
// (a batch parent, which has no such file and waits for its children instead).
void installInterruptHandler(void (*onInterrupt)());
bool interrupted();
void setSecondInterruptEnds(bool ends);

// Full path of the running executable.
std::string executablePath();

// A new, empty file beside `destination` that only this process uses; its path. At most
// three at a time; replaceFile or removeFile ends its life.
std::string createTempFileBeside(const std::string& destination);
// Moves `from` over `to` in one step (replacing `to`); false with the reason in *error.
bool replaceFile(const std::string& from, const std::string& to, std::string* error);
void removeFile(const std::string& path);
// Names the file has (hard links); 1 when unknown.
int linkCount(const std::string& path);
// Writes the bytes of the complete file `from` over the file `to` itself, which keeps its
// inode and so every hard link, then removes `from`; uninterrupted by signals. Space for the
// new bytes is reserved first where the file system can, so that a full disk fails before
// `to` is touched. On failure: the reason in *error, and *touched says whether `to` was
// already partly written (`from` is then kept, the complete result, and no longer removed
// on an interrupt).
bool copyOver(const std::string& from, const std::string& to, std::string* error, bool* touched);
// Anything at `path`, a dangling link included.
bool pathExists(const std::string& path);
// Whether both name the same file (after links).
bool sameFile(const std::string& a, const std::string& b);
// `path` with symbolic links of its last component followed to the file they name (which
// need not exist yet), so that writing replaces the target and keeps the link.
std::string resolveLinks(const std::string& path);
// The folder a file would be written into exists and lets this process create files there;
// false with the reason.
bool canCreateIn(const std::string& destination, std::string* error);
bool isDirectory(const std::string& path);
// The last component of a path.
std::string baseName(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);

// Child processes of this executable, for the batch runner.
struct Child {
    std::intptr_t id = 0;  // pid or process handle
};
// Starts this executable with the arguments (without argv[0]); false with the reason.
bool spawnSelf(const std::vector<std::string>& args, Child* child, std::string* error);
// Waits for any of the children; answers its index in `running` and its exit status
// (non-zero on failure, a signal counts as failure).
std::size_t waitAny(const std::vector<Child>& running, int* status);
// Passes an interrupt on to a child.
void interruptChild(const Child& child);

}  // namespace cli::sys
