// Every failure names the file and the reason, exits non-zero, writes nothing (no output,
// no temporary file left behind) and leaves the input as it was.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Keeps the leading part of the bytes, with `keep` as a fraction from 0 to 1. The product is cut
// down to a whole number, so 0.05 of 1,050 bytes keeps 52. The result is a prefix: what is left is
// unchanged, and only the tail is gone.
std::string truncated(const std::string& bytes, double keep) {
    return bytes.substr(0, std::size_t(bytes.size() * keep));
}

// A PNG's signature, header and the start of its pixel data: enough to learn its size.
void pngHeaderOnly(const std::string& path, std::uint32_t w, std::uint32_t h) {
    // The 13 bytes of IHDR data: two big-endian sizes, then depth 8, colour type 2 (RGB) and zeros
    // for compression, filter and interlace. The explicit length 5 is needed because the literal
    // holds zero bytes; taken as a C string it would end after the second byte and the chunk would
    // be too short.
    const std::string ihdr = bigEndian32(w) + bigEndian32(h) + std::string("\x08\x02\x00\x00\x00", 5);
    // The IDAT data is only the two-byte zlib header, so the size can be learnt but no row can be
    // decoded. A refusal that speaks of the size therefore has to come from IHDR alone.
    writeBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
                         pngChunk("IDAT", std::string("\x78\x9c", 2)));
}

// Writes a complete 8 x 8 RGB TIFF with 32-bit floating-point samples. Nothing in it is damaged,
// so the sample depth is what the reader has to refuse.
void floatTiff(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row of interleaved samples: 8 pixels of 3 channels make 24 floats. The same row is
    // written for each of the 8 lines.
    std::vector<float> row(24, 0.5f);
    for (std::uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
}

// A 32 x 32 RGB TIFF followed by a second directory of 8 x 8: another page, or (`thumbnail`)
// a reduced-resolution copy of the first.
void tiffWithSecondDirectory(const std::string& path, bool thumbnail) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // The larger image is written first, so it is the first directory and the 8 x 8 one follows
    // it. The tags are set again on each pass because TIFFWriteDirectory closes the current
    // directory and starts an empty one.
    for (std::uint32_t size : {32u, 8u}) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, size);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, size);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Only the 8 x 8 directory can be marked as a reduced image, and only when `thumbnail` is
        // set; the 32 x 32 one is a page in both forms. With `thumbnail` false the file counts as
        // 2 pages, with it true as 1, which is what the page rows in the table rely on.
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, size == 8 && thumbnail ? FILETYPE_REDUCEDIMAGE : FILETYPE_PAGE);
        std::vector<std::uint8_t> row(size * 3, 0x80);
        for (std::uint32_t y = 0; y < size; ++y) TIFFWriteScanline(t, row.data(), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// One row of the failure table. The names are relative to the test's temporary folder, and the
// test looks for `named`, a colon, a space and `reason` as one run of text in the error output.
struct ErrorCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::function<void(const TempDir&)> setup;  // makes the input
    std::string input;                          // file name in the folder
    std::string output;                         // file name in the folder
    std::string named;                          // the file the message must name
    // The text right after the file name and colon. The start of the message is enough, since the
    // test searches for a substring; an empty reason asks only that the file be named.
    std::string reason;
    // Arguments put after the input and output names. An argument containing ".ldp" is turned into
    // a path in the temporary folder, the others are passed as they stand. The default lets most
    // rows leave it out.
    std::vector<std::string> extra = {};
};

// The setups run long after this function has returned, so the helper lambdas capture by value.
// The captured `name` pointers stay valid because the rows pass string literals.
std::vector<ErrorCase> errorCases() {
    auto photo = [](const char* name, FileFormat f, int ch = 3, int bits = 8) {
        return [=](const TempDir& d) { save(d.file(name), makeImage(64, 48, ch, bits), f, 5); };
    };
    // `make` is called when the test runs, not when the table is built, so the contents exist only
    // for the row that needs them.
    auto bytes = [](const char* name, std::function<std::string()> make) {
        return [=](const TempDir& d) { writeBytes(d.file(name), make()); };
    };
    // Saves a whole 64 x 48 image first and then writes its leading part over it, so the file
    // starts as a real one of its format. For PPM the samples alone take 64 * 48 * 3 = 9216 bytes;
    // keeping 0.7 leaves the short header whole and the samples about 30% short.
    auto cut = [](const char* name, FileFormat f, double keep) {
        return [=](const TempDir& d) {
            save(d.file(name), makeImage(64, 48, 3, 8), f, 5);
            writeBytes(d.file(name), truncated(readBytes(d.file(name)), keep));
        };
    };
    // Each row should have one thing wrong, or its reason may be hidden by another refusal. The
    // maxval row carries all 8 * 8 * 6 bytes that two-byte samples need, so it is not short as
    // well. The PBM row is short by one line: 64 pixels at one bit are 8 bytes a row, so 48 rows
    // need 384 bytes and the 47 given make 376.
    return {
        {"missing", [](const TempDir&) {}, "nope.png", "out.png", "nope.png", "No such file or directory"},
        {"directory", [](const TempDir& d) { fs::create_directory(d.path() / "sub.png"); }, "sub.png", "out.png",
         "sub.png", "is a directory"},
        {"empty", bytes("empty.png", [] { return std::string(); }), "empty.png", "out.png", "empty.png", "empty file"},
        {"text", bytes("notes.png", [] { return std::string("hello, world\n"); }), "notes.png", "out.png", "notes.png",
         "unsupported format"},
        {"bmp", bytes("a.bmp", [] { return std::string("BM\x36\x00\x00\x00", 6) + std::string(60, '\0'); }), "a.bmp",
         "out.png", "a.bmp", "unsupported format"},
        {"png_truncated", cut("t.png", FileFormat::Png, 0.5), "t.png", "out.png", "t.png", "corrupt or truncated PNG"},
        {"png_corrupt",
         [](const TempDir& d) {
             save(d.file("c.png"), makeImage(64, 48, 3, 8), FileFormat::Png);
             std::string b = readBytes(d.file("c.png"));
             // Changes 16 bytes in the middle and leaves the length alone, so this is damage
             // rather than truncation. XOR with a nonzero value is certain to alter each byte,
             // where writing a fixed value could match what was already there.
             for (std::size_t i = b.size() / 2; i < b.size() / 2 + 16; ++i) b[i] = char(b[i] ^ 0x5a);
             writeBytes(d.file("c.png"), b);
         },
         "c.png", "out.png", "c.png", "corrupt or truncated PNG"},
        {"jpeg_truncated", cut("t.jpg", FileFormat::Jpeg, 0.6), "t.jpg", "out.png", "t.jpg",
         "corrupt or truncated JPEG"},
        {"jpeg_header_only", cut("h.jpg", FileFormat::Jpeg, 0.05), "h.jpg", "out.png", "h.jpg", "corrupt JPEG"},
        {"tiff_truncated", cut("t.tif", FileFormat::Tiff, 0.5), "t.tif", "out.tif", "t.tif", "corrupt TIFF"},
        {"ppm_truncated", cut("t.ppm", FileFormat::Ppm, 0.7), "t.ppm", "out.ppm", "t.ppm", "truncated image data"},
        {"pbm_truncated", bytes("t.pbm", [] { return std::string("P4\n64 48\n") + std::string(8 * 47, '\x0f'); }),
         "t.pbm", "out.pbm", "t.pbm", "truncated image data (376 of 384 bytes)"},
        {"pnm_maxval", bytes("m.ppm", [] { return std::string("P6\n8 8\n1023\n") + std::string(8 * 8 * 6, 'x'); }),
         "m.ppm", "out.ppm", "m.ppm", "unsupported PNM maxval 1023"},
        {"pnm_ascii", bytes("a.ppm", [] { return std::string("P3\n1 1\n255\n0 0 0\n"); }), "a.ppm", "out.ppm", "a.ppm",
         "unsupported PNM variant P3"},
        {"tiff_float", [](const TempDir& d) { floatTiff(d.file("f.tif")); }, "f.tif", "out.tif", "f.tif",
         "unsupported TIFF depth: 32"},
        {"tiff_pages_into_one_page_format",
         [](const TempDir& d) { tiffWithSecondDirectory(d.file("pages.tif"), false); }, "pages.tif", "out.png",
         "pages.tif",
         "has 2 pages, and PNG holds one; nothing written (write TIFF to keep every page, or choose one with --page "
         "N)"},
        {"page_past_the_last",
         [](const TempDir& d) { tiffWithSecondDirectory(d.file("pages.tif"), false); },
         "pages.tif",
         "out.tif",
         "pages.tif",
         "has 2 pages; there is no page 3",
         {"--page", "3"}},
        {"thumbnail_is_no_page",
         [](const TempDir& d) { tiffWithSecondDirectory(d.file("thumb.tif"), true); },
         "thumb.tif",
         "out.tif",
         "thumb.tif",
         "has 1 page; there is no page 2",
         {"--page", "2"}},
        {"page_of_a_one_page_format",
         photo("in.ppm", FileFormat::Ppm),
         "in.ppm",
         "out.ppm",
         "in.ppm",
         "has one page; there is no page 2",
         {"--page", "2"}},
        {"too_wide", [](const TempDir& d) { pngHeaderOnly(d.file("w.png"), 40000, 100); }, "w.png", "out.png", "w.png",
         "image too large: 40000 x 100"},
        {"too_small", [](const TempDir& d) { save(d.file("small.ppm"), makeImage(5, 9, 3, 8), FileFormat::Ppm); },
         "small.ppm", "out.ppm", "small.ppm", ""},
        {"output_extension", photo("in.ppm", FileFormat::Ppm), "in.ppm", "out.bmp", "out.bmp",
         "unknown output format (name it .png, .tif, .jpg, .webp, .ppm, .pgm, .pbm or .pam)"},
        {"output_is_folder",
         [](const TempDir& d) {
             // A sound input, so the refusal can only be about the output name, which is an
             // existing folder.
             save(d.file("in.ppm"), makeImage(64, 48, 3, 8), FileFormat::Ppm);
             fs::create_directory(d.path() / "done");
         },
         "in.ppm", "done", "done", "is a folder; to write into it, give --out-dir"},
        {"output_folder_missing", photo("in.ppm", FileFormat::Ppm), "in.ppm", "no/such/dir/out.ppm",
         "no/such/dir/out.ppm", "cannot create a file beside it"},
        {"sixteen_into_jpeg", photo("in16.png", FileFormat::Png, 3, 16), "in16.png", "out.jpg", "out.jpg",
         "JPEG holds 8-bit samples only; the image has 16 (add --depth 8, or write PNG, TIFF or PAM instead)"},
        {"depth_16_into_jpeg",
         photo("in8.ppm", FileFormat::Ppm),
         "in8.ppm",
         "out.jpg",
         "out.jpg",
         "JPEG holds 8-bit samples only; --depth 16 asks for 16 (drop it",
         {"--depth", "16"}},
        {"alpha_into_jpeg", photo("ina.pam", FileFormat::Pam, 4, 8), "ina.pam", "out.jpg", "out.jpg",
         "JPEG holds no alpha; the image has an alpha channel (add --flatten"},
        {"alpha_into_ppm", photo("ina.pam", FileFormat::Pam, 4, 8), "ina.pam", "out.ppm", "out.ppm",
         "PPM holds no alpha; the image has an alpha channel (add --flatten"},
        {"corrupt_onto_itself",
         cut("self.png", FileFormat::Png, 0.5),
         "self.png",
         "self.png",
         "self.png",
         "corrupt or truncated PNG",
         {"--in-place"}},
        {"onto_itself_without_in_place", photo("self.ppm", FileFormat::Ppm), "self.ppm", "self.ppm", "self.ppm",
         "is the input; give --in-place"},
        {"existing_output_without_overwrite",
         [](const TempDir& d) {
             save(d.file("in.ppm"), makeImage(64, 48, 3, 8), FileFormat::Ppm);
             // The output exists before the run, so the test takes the branch that compares its
             // bytes before and after.
             save(d.file("b.ppm"), makeImage(64, 48, 3, 8, 2), FileFormat::Ppm);
         },
         "in.ppm", "b.ppm", "b.ppm", "exists; give --overwrite"},
        {"record_folder_missing",
         photo("in.ppm", FileFormat::Ppm),
         "in.ppm",
         "out.ppm",
         "no/such/rec.ldp",
         "no folder",
         {"--record", "no/such/rec.ldp"}},
        {"record_is_folder",
         [](const TempDir& d) {
             save(d.file("in.ppm"), makeImage(64, 48, 3, 8), FileFormat::Ppm);
             // A folder under the very name given to --record. The input and output are fine, so
             // this also checks that an unusable record path stops the run before the output is
             // written.
             fs::create_directory(d.path() / "rec.ldp");
         },
         "in.ppm",
         "out.ppm",
         "rec.ldp",
         "is a directory",
         {"--record", "rec.ldp"}},
        {"module_missing",
         photo("in.ppm", FileFormat::Ppm),
         "in.ppm",
         "out.ppm",
         "no-such-module.so",
         "cannot load the filter module",
         {"--module", "no-such-module.so"}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// Runs once per row, each in a fresh folder: make the input, note the state of the folder, run the
// program, then check the status, the message and that the state is the same.
TEST_P(Errors, NameFileAndReasonAndWriteNothing) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    c.setup(dir);
    // Taken after the setup and before the run: earlier it would lack the input and any existing
    // output, later it would include whatever the run left behind.
    const auto before = dir.names();
    // Some rows have no input file or a folder in its place, so only a regular file is read. The
    // empty string left for the others also switches off the comparison at the end.
    const std::string inputBytes = fs::is_regular_file(dir.file(c.input)) ? readBytes(dir.file(c.input)) : "";
    // Also true for the rows that name the input as the output, where the file must come through
    // the refused run unchanged.
    const bool outputExisted = fs::exists(dir.file(c.output));
    const std::string outputBytes = outputExisted ? readBytes(dir.file(c.output)) : "";
    std::vector<std::string> args{"apply", dir.file(c.input), dir.file(c.output)};
    // "no/such/rec.ldp" becomes a path inside the temporary folder, so a record written by mistake
    // would land there; "--page", "3" and the module name go through untouched.
    for (const auto& e : c.extra) args.push_back(e.find(".ldp") != std::string::npos ? dir.file(e) : e);
    RunResult r = run(args);
    // Status 1 marks a failure with a file, as against status 2 for a mistake on the command line,
    // which UsageMistakes checks.
    EXPECT_EQ(r.status, 1) << r.err;
    // Searched as a substring because the program is given full paths: the folder may stand before
    // the name, but the reason must follow it directly.
    EXPECT_NE(r.err.find(c.named + ": " + c.reason), std::string::npos) << r.err;
    // This row's reason is empty, so the check above would accept any text after the name; these
    // searches pin the wording. The name is turned into a std::string because comparing two `const
    // char*` would compare addresses.
    if (std::string(c.name) == "too_small") {
        // The module's own message, then the host's line naming the file.
        EXPECT_NE(r.err.find("greater than 5 pixels"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("5 x 9 pixels refused"), std::string::npos) << r.err;
    }
    if (outputExisted) {
        EXPECT_EQ(readBytes(dir.file(c.output)), outputBytes);
    } else {
        EXPECT_FALSE(fs::exists(dir.file(c.output)));
    }
    EXPECT_EQ(dir.names(), before);  // no output and no temporary file
    if (!inputBytes.empty()) {
        EXPECT_EQ(readBytes(dir.file(c.input)), inputBytes);
    }
}

// The cases appear as Cli/Errors.NameFileAndReasonAndWriteNothing/ followed by the row's name.
INSTANTIATE_TEST_SUITE_P(Cli, Errors, ::testing::ValuesIn(errorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// More than the memory at hand is refused from the header, before anything is allocated.
TEST(ErrorsMemory, TooLargeForMemoryIsRefusedBeforeAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow memory as the program "
                    "starts: no address-space or data limit small enough to refuse the image lets it start";
#endif
    TempDir dir;
    // The header alone, with no samples after it. It promises 20000 * 20000 * 4 channels * 2 bytes
    // = 3,200,000,000 bytes, and the expected reason is memory, so that check has to come before
    // the one for short data.
    writeBytes(dir.file("big.pam"),
               "P7\nWIDTH 20000\nHEIGHT 20000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    // `ulimit -v` counts in units of 1024 bytes, so the limit is about 1 GB, under a third of what
    // the samples need. The shell takes cliPath() as $0 and the rest as "$@"; `exec` puts the
    // program in the shell's place, so the status is its own.
    RunResult r = run(
        {"-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"", cliPath(), "apply", dir.file("big.pam"), dir.file("out.pam")},
        {}, "/bin/sh");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("big.pam: image too large for the memory at hand"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.pam")));
}

// The memory cgroups' limits count: v2's memory.max and memory.high, v1's limit, of the group
// and its ancestors, less what each group uses beyond page cache it can drop; a group path of
// another namespace falls back to the mount's own limits.
struct CgroupCase {
    const char* name;
    // Written to the file `self-cgroup` in the form of /proc/self/cgroup: hierarchy number,
    // controllers, group path. A v2 line has 0 and no controllers, as in "0::/job".
    std::string selfCgroup;
    std::vector<std::pair<std::string, std::string>> files;  // under the stand-in root
    // The amount as the message prints it, just before " are available".
    const char* available;
};

class ErrorsCgroup : public ::testing::TestWithParam<CgroupCase> {};

// Builds a small cgroup tree in the temporary folder and points the program at it through
// LUMADRIFT_TEST_CGROUP_ROOT, so the result does not depend on the limits of the machine running
// the test.
TEST_P(ErrorsCgroup, LimitOfTheGroupRefusesTheImage) {
    const CgroupCase& c = GetParam();
    TempDir dir;
    const fs::path root = dir.path() / "cgroup";
    fs::create_directories(root);
    writeBytes((root / "self-cgroup").string(), c.selfCgroup);
    for (const auto& [file, text] : c.files) {
        // Files of one group share a folder; create_directories accepts one that already exists,
        // so the order of the entries does not matter.
        fs::create_directories((root / file).parent_path());
        writeBytes((root / file).string(), text + "\n");
    }
    // The samples alone are 8000 * 8000 * 3 = 192,000,000 bytes, about 183 MB in units of 1024 *
    // 1024. The first case has 200 MB available and must still be refused, so the estimate has to
    // count more than the raw samples. Raising a case's limit much further could let the image
    // through to the check for short data.
    writeBytes(dir.file("big.pam"), "P7\nWIDTH 8000\nHEIGHT 8000\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
    RunResult r =
        run({"apply", dir.file("big.pam"), dir.file("out.pam")}, {{"LUMADRIFT_TEST_CGROUP_ROOT", root.string()}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(
        r.err.find(std::string("big.pam: image too large for the memory at hand: 8000 x 8000 pixels need about ")),
        std::string::npos)
        << r.err;
    // Only the available amount is pinned; the estimate of what the image needs is left open, so
    // it can change without touching the cases.
    EXPECT_NE(r.err.find(std::string(", ") + c.available + " are available"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.pam")));
}

// In units of 1024 * 1024 bytes, the first case has a limit of 300, with 200 in use of which 100
// is droppable cache: 300 - (200 - 100) = 200. The second has no limit on a/b, but its parent
// gives 150 - 50 = 100. The third takes the smaller of 500 for the group and 120 for the root. The
// fourth names a path that is not in the tree, so the root's 90 counts.
INSTANTIATE_TEST_SUITE_P(Cli, ErrorsCgroup,
                         ::testing::Values(CgroupCase{"v2_max_less_used_beyond_cache",
                                                      "0::/job\n",
                                                      {{"job/memory.max", "314572800"},
                                                       {"job/memory.high", "max"},
                                                       {"job/memory.current", "209715200"},
                                                       {"job/memory.stat", "anon 1\ninactive_file 104857600"}},
                                                      "200 MB"},
                                           CgroupCase{"v2_high_of_an_ancestor",
                                                      "0::/a/b\n",
                                                      {{"a/b/memory.max", "max"},
                                                       {"a/memory.high", "157286400"},
                                                       {"a/memory.current", "52428800"}},
                                                      "100 MB"},
                                           CgroupCase{"v1_tightest_of_group_and_root",
                                                      "5:devices:/\n4:memory:/job\n",
                                                      {{"memory/job/memory.limit_in_bytes", "524288000"},
                                                       {"memory/memory.limit_in_bytes", "125829120"},
                                                       {"memory/memory.usage_in_bytes", "0"}},
                                                      "120 MB"},
                                           CgroupCase{"group_of_another_namespace",
                                                      "0::/not/visible/here\n",
                                                      {{"memory.max", "94371840"}, {"memory.current", "0"}},
                                                      "90 MB"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorsPermissions, UnreadableInput) {
    // Permission bits do not stop root from reading, so the run would succeed and the test would
    // fail for no fault of the program.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    save(dir.file("in.ppm"), makeImage(16, 16, 3, 8), FileFormat::Ppm);
    // Done after saving, since the file could not be written once its permissions are gone.
    fs::permissions(dir.file("in.ppm"), fs::perms::none);
    RunResult r = run({"apply", dir.file("in.ppm"), dir.file("out.ppm")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in.ppm: Permission denied"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.ppm")));
}

}  // namespace

namespace {

// Mistakes on the command line: exit status 2, and a message that names the mistake and its fix.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

class UsageMistakes : public ::testing::TestWithParam<UsageCase> {};

// No file is created here, and in.png is not expected to exist. Status 2 instead of 1 therefore
// also shows that the arguments are judged before the input is opened.
TEST_P(UsageMistakes, NameTheMistakeAndItsFix) {
    const UsageCase& c = GetParam();
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// In the first case the value stands as an argument of its own, and the message has to join the
// two into the form that works: "ShadowAmount" and "30" become "--set ShadowAmount=30".
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageMistakes,
    ::testing::Values(
        UsageCase{"set_without_equals",
                  {"apply", "in.png", "out.png", "--set", "ShadowAmount", "30"},
                  "--set ShadowAmount: expected Key=Value (write --set ShadowAmount=30)"},
        UsageCase{"set_beside_list", {"settings", "--list", "--set", "NoSuchKey=1"}, "--set does not apply to --list"},
        UsageCase{"standard_output_without_format",
                  {"apply", "in.png", "-"},
                  "--format png, tif, jpg, webp, ppm, pgm, pbm or pam"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A reduced-resolution copy after the image is no page of its own: the file is read.
TEST(Errors, TiffWithAThumbnailDirectoryIsRead) {
    // PNG is chosen as output on purpose: it holds one page, so if the reduced copy were counted
    // the run would be refused like the row with two real pages. Both use the same writer and
    // differ only in the `thumbnail` flag.
    TempDir dir;
    tiffWithSecondDirectory(dir.file("thumb.tif"), true);
    RunResult r = run({"apply", dir.file("thumb.tif"), dir.file("out.png")});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
