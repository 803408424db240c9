// Ctrl-C and batches: an interrupt reaches the module through abortProc and nothing is
// written; a batch runs files in processes of their own, goes on past a failure and
// reports it at the end.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Each progress report of the module pauses, so the run is still inside the filter when
// the signal comes.
const std::map<std::string, std::string> slowRun{{"LUMADRIFT_TEST_PROGRESS_DELAY_MS", "100"}};

// Takes the arguments by value, so a caller's own vector stays as it was. The settings go at the
// end, after the command, files and options; as the last --set of a key wins, they would override
// the same key in `args`.
std::vector<std::string> heavy(std::vector<std::string> args) {
    for (const auto& s : strongSettings()) args.push_back(s);
    args.insert(args.end(), {"--set", "SmoothAmount=200", "--set", "SmoothRadius=8"});
    return args;
}

TEST(Interrupt, CtrlCStopsTheRunAndWritesNothing) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(400, 300, 3, 16), FileFormat::Png);
    save(dir.file("out.png"), makeImage(8, 8, 3, 8), FileFormat::Png);  // an older result stays
    // These bytes are compared after the interrupt: --overwrite allows out.png to be replaced, so
    // only a run that stops before its final write leaves them alone.
    const std::string old = readBytes(dir.file("out.png"));
    // Listed before logs exists, and logs is removed again before the second listing, so a
    // leftover temporary file would show up as an extra name.
    const auto before = dir.names();
    fs::create_directory(dir.path() / "logs");
    pid_t pid =
        start(heavy({"apply", dir.file("in.png"), dir.file("out.png"), "--overwrite"}), slowRun, dir.path() / "logs");
    // The signal has to land while the filter is running. With 100 ms per progress report, seven
    // reports in a row already fill these 700 ms; a shorter delay in slowRun could let the run end
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGINT);
    RunResult r = finish(pid, dir.path() / "logs");
    // fs::remove takes only an empty directory and throws otherwise, so the logs must be gone once
    // finish returns.
    fs::remove(dir.path() / "logs");
    // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted program.
    EXPECT_EQ(r.status, 130) << "the run ended before the interrupt: does the module report progress?\n" << r.err;
    EXPECT_NE(r.err.find("interrupted; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir.file("out.png")), old);
    EXPECT_EQ(dir.names(), before);
}

TEST(Batch, GoesOnPastFailuresAndMatchesSingleRuns) {
    TempDir dir;
    fs::create_directory(dir.path() / "in");
    save(dir.file("in/a.png"), makeImage(40, 30, 3, 8, 1), FileFormat::Png);
    // The name says PNG but the content is plain text, so this file fails on its bytes while its
    // neighbours succeed.
    writeBytes(dir.file("in/b.png"), "not an image");
    save(dir.file("in/c.tif"), makeImage(30, 40, 4, 16, 2), FileFormat::Tiff, 5);
    save(dir.file("in/d.ppm"), makeImage(20, 20, 3, 8, 3), FileFormat::Ppm);
    // The out folder is not made beforehand; the run has to create it.
    RunResult r = run(heavy({"apply", dir.file("in/a.png"), dir.file("in/b.png"), dir.file("in/c.tif"),
                             dir.file("in/d.ppm"), "--out-dir", dir.file("out"), "-j", "3"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("b.png: unsupported format"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 4 files failed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out/b.png")));
    for (const char* name : {"a.png", "c.tif", "d.ppm"}) {
        ASSERT_TRUE(fs::exists(dir.file(std::string("out/") + name))) << name;
        // Same input and settings, but another output name and a process without batch options.
        // Equal bytes therefore also mean that nothing tied to the name or the moment of writing
        // gets into the file.
        RunResult single = run(
            heavy({"apply", dir.file(std::string("in/") + name), dir.file(std::string("single-") + name), "--quiet"}));
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(readBytes(dir.file(std::string("out/") + name)), readBytes(dir.file(std::string("single-") + name)))
            << name;
    }
}

TEST(Threads, EveryCountGivesTheSameFile) {
    // Through the module's threads (--threads, or LUMADRIFT_THREADS) and in a batch sharing
    // the processors: the same bytes as one thread; counts outside 1..64 are refused.
    TempDir dir;
    // 211 rows do not divide evenly by the counts below: 2 and 7 each leave 1 over, 64 leaves 19.
    // A split by rows would thus have to cope with uneven shares.
    save(dir.file("in.png"), makeImage(300, 211, 3, 8, 4), FileFormat::Png);
    RunResult one = run(heavy({"apply", dir.file("in.png"), dir.file("one.png"), "--threads", "1", "--quiet"}));
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string want = readBytes(dir.file("one.png"));
    for (const char* n : {"2", "7", "64"}) {
        const std::string out = dir.file(std::string("t") + n + ".png");
        RunResult r = run(heavy({"apply", dir.file("in.png"), out, "--threads", n, "--quiet"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readBytes(out), want) << n << " threads";
    }
    // No --threads here, so the count can come only from the variable.
    RunResult byVariable =
        run(heavy({"apply", dir.file("in.png"), dir.file("env.png"), "--quiet"}), {{"LUMADRIFT_THREADS", "5"}});
    ASSERT_EQ(byVariable.status, 0) << byVariable.err;
    EXPECT_EQ(readBytes(dir.file("env.png")), want);
    RunResult batch = run(heavy({"apply", dir.file("in.png"), "--out-dir", dir.file("batch"), "--threads", "3"}));
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(readBytes(dir.file("batch/in.png")), want);
    // 0 and 65 lie just outside the range and x is no number. Status 2 marks a refused command
    // line, unlike the 1 of a run whose files failed.
    for (const char* bad : {"0", "65", "x"}) {
        RunResult r = run({"apply", dir.file("in.png"), dir.file("bad.png"), "--threads", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_FALSE(fs::exists(dir.file("bad.png"))) << bad;
    }
}

TEST(Batch, FormatOptionAndNameClashes) {
    TempDir dir;
    fs::create_directories(dir.path() / "x");
    save(dir.file("a.ppm"), makeImage(16, 16, 3, 8), FileFormat::Ppm);
    save(dir.file("x/a.ppm"), makeImage(16, 16, 3, 8), FileFormat::Ppm);
    RunResult r = run({"apply", dir.file("a.ppm"), "--out-dir", dir.file("out"), "--format", "png", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The format is taken from the loaded file, so a PPM merely renamed to .png would not pass.
    EXPECT_EQ(load(dir.file("out/a.png")).hints.format, FileFormat::Png);
    // Both inputs map to out2/a.ppm. The clash is found from the names alone, before the output
    // folder is made.
    r = run({"apply", dir.file("a.ppm"), dir.file("x/a.ppm"), "--out-dir", dir.file("out2")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("would both be written to"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out2")));
}

TEST(Interrupt, CtrlCStopsABatch) {
    TempDir dir;
    std::vector<std::string> args{"apply"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "in" + std::to_string(i) + ".png";
        save(dir.file(name), makeImage(300, 200, 3, 8, std::uint32_t(i)), FileFormat::Png);
        args.push_back(dir.file(name));
    }
    // With two jobs for four inputs, some files are still waiting when the signal comes.
    args.insert(args.end(), {"--out-dir", dir.file("out"), "-j", "2"});
    fs::create_directory(dir.path() / "logs");
    pid_t pid = start(heavy(args), slowRun, dir.path() / "logs");
    // The batch must have created out by the end of this pause, because the directory iterators
    // below throw on a missing folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGINT);
    RunResult r = finish(pid, dir.path() / "logs");
    EXPECT_EQ(r.status, 130) << r.err;
    // Files that were being filtered are not written, and no temporary file is left.
    for (const auto& e : fs::directory_iterator(dir.path() / "out"))
        EXPECT_EQ(e.path().filename().string().rfind(".in", 0), std::string::npos) << e.path();
    // Files finished before the signal may stay, so the count is bounded rather than fixed; four
    // would mean that the interrupt came too late to stop anything.
    EXPECT_LT(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), 4);
}

}  // namespace

namespace {

// Runs the host with stdout and stderr on a pseudo-terminal; answers what it showed.
std::string runOnTerminal(const std::vector<std::string>& args, int* status,
                          const std::map<std::string, std::string>& env = {}) {
    // forkpty gives the child the terminal's far end as its standard streams and the parent
    // `master`. Variables are set after the fork, so the test's own environment is untouched. The
    // child must not get past execProgram, or a second copy of the test would run on.
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execProgram(cliPath(), args);
    }
    std::string shown;
    char buf[4096];
    // Reads before waiting: a child blocked on a full terminal buffer would never exit. On Linux
    // the read fails with EIO once the child's end is closed, so a negative result is the normal
    // end here, as 0 is.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, std::size_t(n));
    int st = 0;
    waitpid(pid, &st, 0);
    // Closed only after the child has ended, since closing the master hangs up its terminal. A
    // child ended by a signal is reported as -1.
    close(master);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return shown;
}

TEST(Progress, BarOnlyOnATerminalAndNotWhenQuiet) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(200, 150, 3, 8), FileFormat::Png);
    int status = -1;
    const std::string shown = runOnTerminal(heavy({"apply", dir.file("in.png"), dir.file("a.png")}), &status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("in.png ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;

    const std::string quiet =
        runOnTerminal(heavy({"apply", dir.file("in.png"), dir.file("b.png"), "--quiet"}), &status);
    EXPECT_EQ(status, 0);
    // The terminal carries both streams, so an empty text proves that neither was written to.
    EXPECT_EQ(quiet, "");
    // No --quiet this time: the missing terminal alone must suppress the bar. The heavy settings
    // matter too, as a run that changes no pixel prints a note to stderr.
    RunResult piped = run(heavy({"apply", dir.file("in.png"), dir.file("c.png")}));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST(Progress, NamesThePhaseAndTheTimeLeft) {
    // Reading and writing slowed, so that a run lasts long enough for an estimate to be shown.
    const std::map<std::string, std::string> slow{{"LUMADRIFT_TEST_PROGRESS_DELAY_MS", "7"},
                                                  {"LUMADRIFT_TEST_DELAY_PHASES", "read,write"}};
    TempDir dir;
    save(dir.file("in.png"), makeImage(200, 100, 3, 8), FileFormat::Png);
    save(dir.file("in2.png"), makeImage(200, 100, 3, 8, 2), FileFormat::Png);
    int status = -1;
    // Default settings are enough, since the delays and not the filter make the run long. The note
    // about unchanged pixels may appear as well; the searches below tolerate other text.
    const std::string shown = runOnTerminal({"apply", dir.file("in.png"), dir.file("a.png")}, &status, slow);
    EXPECT_EQ(status, 0) << shown;
    for (const char* phase : {"% reading", "% filtering", "% writing", " left"})
        EXPECT_NE(shown.find(phase), std::string::npos) << phase << "\n" << shown;
    // Each redraw clears the line first: a shorter text leaves nothing of a longer one behind.
    EXPECT_NE(shown.find("\r\033[Kin.png ["), std::string::npos) << shown;
    // One job at a time, so the second file is still running after the first is done, and the
    // state 1 of 2 gets displayed.
    const std::string batch = runOnTerminal(
        {"apply", dir.file("in.png"), dir.file("in2.png"), "--out-dir", dir.file("out"), "-j", "1"}, &status, slow);
    EXPECT_EQ(status, 0) << batch;
    EXPECT_NE(batch.find("[1/2 done]"), std::string::npos) << batch;
    EXPECT_NE(batch.find(" left"), std::string::npos) << batch;
}

}  // namespace
