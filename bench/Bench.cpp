// lumadrift_bench: times the module through ENTRYPOINT, the way a host replays a recorded
// action, on a photograph given as a binary PPM. For each case and thread count (the module
// takes it from LUMADRIFT_THREADS, set here before every call) one line
// "bench: CASE threads=N NS ns/px", the best of a few runs (the machine may be shared); the
// one-thread run also as "bench: CASE NS ns/px", and each other count's speed-up over it as
// "bench: CASE speed-up threads=N S". Before the cases, at every thread count, what the
// machine's memory gives a pass at most: "bench: memory copy threads=N G GB/s" (a copy between
// two buffers of the working image's size already in memory, the bytes read and written
// counted) and "bench: memory first-touch threads=N G GB/s" (fresh memory written once, as a
// thread's new scratch is; "first-touch-large-pages" with the large pages the module asks for
// its full-size buffers, where the system has them; --case memory runs these alone). And what
// the processors give a pass that never waits for memory: "bench: processors threads=N S", the
// speed-up of the same chain of integer work on every thread over one thread; where the clock
// drops as more cores run, or the cores are a virtual machine's, it stays below N, and no pass
// can scale better.
//
//   lumadrift_bench MODULE IMAGE.ppm [--runs N] [--case NAME]... [--threads N]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "hostside/HostSession.h"
#include "hostside/ModuleLoader.h"

namespace {

// One setting as text: a four-character key and its value, which textEntry turns into a descriptor
// entry. Both pointers refer to string literals, so nothing is owned or freed.
struct Setting {
    const char* code;  // scripting key
    const char* value;
};

struct Case {
    const char* name;
    bool sixteenBit;
    std::vector<Setting> settings;
};

// The cases of the benchmark table; unnamed settings keep their defaults.
std::vector<Case> cases() {
    const std::vector<Setting> tone = {{"ShDt", "50"}, {"HiDt", "30"}, {"AtCr", "1"},
                                       {"Satu", "10"}, {"Cont", "10"}, {"Mono", "0"}};
    auto with = [](std::vector<Setting> a, const std::vector<Setting>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        {"defaults", false, {}},
        {"tone", false, tone},
        // The tone stage as it opens: by luminance (the default), shadows and highlights only.
        {"tone-mono", false, {{"ShDt", "50"}, {"HiDt", "30"}}},
        {"sharpen-r1", false, {{"EnDr", "0"}, {"SSAm", "100"}}},
        {"sharpen-r15", false, {{"EnDr", "0"}, {"SSAm", "100"}, {"SSRd", "15"}}},
        {"hisharp-r4", false, {{"EnDr", "0"}, {"SpMt", "1"}, {"HSAm", "200"}, {"SSAm", "200"}, {"SSRd", "4"}}},
        {"smooth-r30", false, {{"EnDr", "0"}, {"SmAm", "100"}, {"SmRd", "30"}}},
        {"all", false, with(tone, {{"SSAm", "100"}, {"SmAm", "100"}, {"SmRd", "3"}})},
        {"tone-16bit", true, tone},
        // Not in the table: the exchange with the host and the analysis alone.
        {"exchange-only", false, {{"EnDr", "0"}, {"EnSh", "0"}}},
    };
}

void setThreads(int n) {
    const std::string value = std::to_string(n);
    setenv("LUMADRIFT_THREADS", value.c_str(), 1);
}

// Runs part(i) for i in 0 .. n - 1, each on a thread of its own (the first on this one).
template <class Part>
void onThreads(int n, const Part& part) {
    std::vector<std::thread> others;
    for (int i = 1; i < n; ++i) others.emplace_back(part, i);
    part(0);
    for (std::thread& t : others) t.join();
}

// The best of runs of a memory pass over bytes on n threads, in GB/s of moved bytes.
void memoryFigures(std::size_t bytes, int n, int runs) {
    const std::size_t share = (bytes / std::size_t(n) + 63) / 64 * 64;
    auto range = [&](int i, std::size_t& from, std::size_t& to) {
        from = std::min(bytes, share * std::size_t(i));
        to = std::min(bytes, from + share);
    };
    auto best = [&](auto&& pass) {
        double ns = 1e300;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            pass();
            ns = std::min(ns, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
        }
        return ns;
    };
    std::vector<std::uint8_t> a(bytes, 1), b(bytes, 2);
    const double copy = best([&] {
        onThreads(n, [&](int i) {
            std::size_t from = 0, to = 0;
            range(i, from, to);
            std::memcpy(b.data() + from, a.data() + from, to - from);
        });
    });
    std::printf("bench: memory copy threads=%d %.1f GB/s\n", n, 2.0 * double(bytes) / copy);
    a = {};
    b = {};
    auto firstTouch = [&](bool largePages) {
        return best([&] {
            std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[bytes]);
#ifdef MADV_HUGEPAGE
            // As the module asks for its full-size buffers.
            if (largePages) {
                const auto at = (reinterpret_cast<std::uintptr_t>(fresh.get()) + 4095) / 4096 * 4096;
                madvise(reinterpret_cast<void*>(at), bytes - 4096, MADV_HUGEPAGE);
            }
#endif
            onThreads(n, [&](int i) {
                std::size_t from = 0, to = 0;
                range(i, from, to);
                std::memset(fresh.get() + from, 3, to - from);
            });
        });
    };
    std::printf("bench: memory first-touch threads=%d %.1f GB/s\n", n, double(bytes) / firstTouch(false));
#ifdef MADV_HUGEPAGE
    std::printf("bench: memory first-touch-large-pages threads=%d %.1f GB/s\n", n, double(bytes) / firstTouch(true));
#endif
    std::fflush(stdout);
}

// Work in registers alone: a chain of multiplies the compiler can neither fold nor spread.
std::uint64_t registerChain(std::uint64_t seed, std::uint64_t steps) {
    std::uint64_t x = seed | 1, y = seed ^ 0x9E3779B97F4A7C15ull;
    for (std::uint64_t i = 0; i < steps; ++i) {
        x = x * 6364136223846793005ull + y;
        y ^= x >> 17;
    }
    return x ^ y;
}

// The speed-up of the chain on n threads at once, each the same steps, over one thread: the
// best of runs of each, taken in turns so that both see the machine in the same state.
double processorSpeedUp(int n, int runs) {
    constexpr std::uint64_t kSteps = 100'000'000;
    std::vector<std::uint64_t> sink(std::size_t(n) * 8);  // a line apart: no sharing
    auto seconds = [&](int threads) {
        const auto t0 = std::chrono::steady_clock::now();
        onThreads(threads, [&](int i) { sink[std::size_t(i) * 8] = registerChain(std::uint64_t(i), kSteps); });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double one = 1e300, all = 1e300;
    for (int r = 0; r < runs; ++r) {
        one = std::min(one, seconds(1));
        all = std::min(all, seconds(n));
    }
    return n * one / all;
}

// The cast views c as the five-character array of a literal, so the key must be exactly four
// characters plus its terminating zero.
ps::uint32 code(const char* c) { return ps::fourCC(*reinterpret_cast<const char(*)[5]>(c)); }

// Binary PPM (P6, maxval 255).
bool readPpm(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // A header with a comment line ends here as well, because a # where a number is expected fails
    // the stream.
    if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return false;
    // Skips the single whitespace byte after maxval; without this every sample would be shifted by
    // one byte.
    in.get();
    // Widening before the multiplication keeps the byte count out of int arithmetic. A file with
    // fewer bytes makes the read below fail, so the result is false.
    rgb.resize(std::size_t(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return bool(in);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lumadrift_bench MODULE IMAGE.ppm [--runs N] [--case NAME]...\n");
        return 2;
    }
    int runs = 3;
    std::vector<std::string> only;
    std::vector<int> threads;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--case") == 0)
            only.push_back(argv[i + 1]);
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads.push_back(std::max(1, std::atoi(argv[i + 1])));
    }
    if (threads.empty()) threads.push_back(1);

    std::string error;
    auto module = hostside::Module::load(argv[1], &error);
    if (!module) {
        std::fprintf(stderr, "lumadrift_bench: %s\n", error.c_str());
        return 1;
    }
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    if (!readPpm(argv[2], width, height, rgb)) {
        std::fprintf(stderr, "lumadrift_bench: cannot read %s\n", argv[2]);
        return 1;
    }
    const double pixels = double(width) * height;
    if (only.empty() || std::find(only.begin(), only.end(), "memory") != only.end())
        for (const int n : threads) {
            memoryFigures(std::size_t(width) * height * 4, n, runs);
            if (n != 1) std::printf("bench: processors threads=%d %.2f\n", n, processorSpeedUp(n, runs));
        }

    for (const Case& c : cases()) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        hostside::HostSession session(module->entry());
        session.setImage(width, height, 3, c.sixteenBit ? 16 : 8);
        if (c.sixteenBit) {
            auto* words = reinterpret_cast<std::uint16_t*>(session.inputData());
            for (std::size_t i = 0; i < rgb.size(); ++i) words[i] = std::uint16_t((rgb[i] * 32768u + 127) / 255);
        } else {
            std::memcpy(session.inputData(), rgb.data(), rgb.size());
        }
        hostside::Descriptor replay;
        for (const Setting& s : c.settings) replay.push_back(hostside::textEntry(code(s.code), s.value));
        session.setReplayDescriptor(replay);
        session.setOutputFromInput(false);  // the host's copy is not the module's time

        double single = 0.0;
        for (const int n : threads) {
            setThreads(n);
            double best = 1e300;
            for (int r = 0; r < runs; ++r) {
                std::memcpy(session.outputData(), session.inputData(), session.imageBytes());
                const auto t0 = std::chrono::steady_clock::now();
                const ps::int16 result = session.run();
                const auto t1 = std::chrono::steady_clock::now();
                if (result != ps::noErr) {
                    std::fprintf(stderr, "lumadrift_bench: %s: result %d\n", c.name, int(result));
                    return 1;
                }
                best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
            }
            if (n == 1) {
                single = best;
                std::printf("bench: %s %.2f ns/px\n", c.name, best / pixels);
            }
            std::printf("bench: %s threads=%d %.2f ns/px\n", c.name, n, best / pixels);
            if (n != 1 && single > 0.0) std::printf("bench: %s speed-up threads=%d %.2f\n", c.name, n, single / best);
            std::fflush(stdout);
        }
    }
    return 0;
}
