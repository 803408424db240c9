// Reads a fuzzer's bytes as the choices of one case: small numbers first, the rest as text.
// Past the end every read gives 0, so every input is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return std::uint16_t(byte() | byte() << 8); }
    std::uint32_t u32() { return std::uint32_t(u16()) | std::uint32_t(u16()) << 16; }
    bool flag() { return byte() & 1; }
    std::string bytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    std::string rest() { return bytes(size_ - at_); }
    std::size_t left() const { return size_ - at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A file of this process for the readers that take a path; removed when the process ends.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& name)
        : path(folder() + "/lumadrift-fuzz-" + name + "-" + std::to_string(getpid())) {}
    // In memory where the system has it: rewriting a file on disk for every input flushes it
    // to the disk each time, which cost more than the code under test.
    static std::string folder() {
        struct stat s;
        return stat("/dev/shm", &s) == 0 && S_ISDIR(s.st_mode) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

// A property the target checks was violated: say which, and stop as a crash does, so that
// libFuzzer keeps the input.
[[noreturn]] inline void violated(const std::string& what) {
    std::fprintf(stderr, "property violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
