// Ctrl-C in every phase of a run (reading, filtering, writing), once or twice in a row, sent
// to the whole process group as a terminal does: the run ends soon with status 130, the
// older output stays as it was and no temporary file is left, in a single run and in a batch
// whose children get the terminal's signal and the one their parent passes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

struct PhaseCase {
    const char* name;
    const char* phase;  // where the test pause is (LUMADRIFT_TEST_DELAY_PHASES)
    int signals;        // how many SIGINTs in a row
    bool batch;
};

// Starts the host in a process group of its own, as a shell starts a foreground job.
pid_t startGroup(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& logs) {
    const std::string errPath = (logs / "stderr").string();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        FILE* e = std::freopen(errPath.c_str(), "w", stderr);
        (void)e;
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execProgram(cliPath(), args);
    }
    setpgid(pid, pid);
    return pid;
}

bool hasTemporary(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".lumadrift-") != std::string::npos) return true;
    return false;
}

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class InterruptPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(InterruptPhase, EndsSoonAndLeavesNoTemporaryFile) {
    const PhaseCase& c = GetParam();
    TempDir dir, logs;
    // 240 rows at 40 ms a row: each slowed phase would last about 10 s on its own.
    const std::map<std::string, std::string> env{{"LUMADRIFT_TEST_PROGRESS_DELAY_MS", "40"},
                                                 {"LUMADRIFT_TEST_DELAY_PHASES", c.phase}};
    std::vector<std::string> args{"apply"};
    fs::path watch = dir.path();
    if (c.batch) {
        fs::create_directory(dir.path() / "out");
        for (int i = 0; i < 2; ++i) {
            const std::string name = "in" + std::to_string(i) + ".png";
            save(dir.file(name), makeImage(200, 240, 3, 8, std::uint32_t(i + 1)), FileFormat::Png);
            args.push_back(dir.file(name));
        }
        args.insert(args.end(), {"--out-dir", dir.file("out"), "-j", "2"});
        watch = dir.path() / "out";
    } else {
        save(dir.file("in.png"), makeImage(200, 240, 3, 8), FileFormat::Png);
        save(dir.file("out.png"), makeImage(8, 8, 3, 8), FileFormat::Png);
        args.insert(args.end(), {dir.file("in.png"), dir.file("out.png"), "--overwrite"});
    }
    args.insert(args.end(), {"--set", "ShadowAmount=40", "--set", "ShSharpAmount=100"});
    const std::string old = c.batch ? "" : readBytes(dir.file("out.png"));
    const auto before = dir.names();

    const pid_t pid = startGroup(args, env, logs.path());
    // Into the slowed phase: writing shows by its temporary file, the others by time.
    const auto begun = std::chrono::steady_clock::now();
    if (std::string(c.phase) == "write") {
        while (!hasTemporary(watch) && std::chrono::steady_clock::now() - begun < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(hasTemporary(watch)) << "no temporary file appeared";
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < c.signals; ++i) {
        // Apart, so that the second is not merged into the first while it is pending.
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kill(-pid, SIGINT);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    // Let a batch's children (same group, not ours to wait for) finish cleaning up.
    for (int i = 0; i < 200 && kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string err = readBytes((logs.path() / "stderr").string());

    ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(st), 130) << err;
    // Far less than the slowed phase would have lasted: the interrupt took effect in it.
    EXPECT_LT(took, 3.0) << err;
    EXPECT_FALSE(hasTemporary(dir.path())) << err;
    if (!c.batch) {
        EXPECT_EQ(readBytes(dir.file("out.png")), old);
        EXPECT_EQ(dir.names(), before);
    } else {
        EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InterruptPhase,
    ::testing::Values(PhaseCase{"read_once", "read", 1, false}, PhaseCase{"read_twice", "read", 2, false},
                      PhaseCase{"filter_once", "filter", 1, false}, PhaseCase{"filter_twice", "filter", 2, false},
                      PhaseCase{"write_once", "write", 1, false}, PhaseCase{"write_twice", "write", 2, false},
                      PhaseCase{"batch_read", "read", 1, true}, PhaseCase{"batch_filter_twice", "filter", 2, true},
                      PhaseCase{"batch_write", "write", 1, true}, PhaseCase{"batch_write_twice", "write", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
