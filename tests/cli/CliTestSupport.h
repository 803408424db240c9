// Running the `lumadrift` executable from the tests, and making their image fixtures with
// the command-line host's own codecs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/Codecs.h"
#include "cli/Image.h"

namespace clitest {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out, err;
};

// The executable under test, the bundled photo, the native build folder.
std::string cliPath();
std::string photoPath();
std::string buildDir();

// Runs `program args...` with extra environment variables; waits for it.
RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
              const std::string& program = cliPath());
// Starts it without waiting; output goes to files under `dir`.
pid_t start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& dir,
            const std::string& program = cliPath());
RunResult finish(pid_t pid, const fs::path& dir);

// In a forked child: replaces it with `program args...` (searched in PATH); exits 127 when
// that fails.
[[noreturn]] void execProgram(const std::string& program, const std::vector<std::string>& args);

// An ICC display profile header without tags, as libpng and libjpeg check one, then filler:
// a profile for metadata tests that no reader refuses.
std::vector<std::uint8_t> testIccProfile();

// Files built byte by byte, for the readers' tests on damaged and extreme files: a PNG chunk
// (length, type, data, CRC), the big-endian bytes of a number, data compressed by zlib, and
// `size` copies of one byte compressed (made a piece at a time: a bomb expands to more than
// a test should hold).
std::string pngChunk(const char* type, const std::string& data);
std::string bigEndian32(std::uint32_t v);
std::string deflated(const std::string& data);
std::string deflatedRun(std::uint64_t size, char byte);

// A JPEG of `img` (8-bit RGB) made by libjpeg itself, for fixtures the host's writer would not
// make: `markers` (code and data) right after the header, with or without JFIF, progressive.
struct JpegMarker {
    int marker;
    std::string data;
};
std::string libjpegFile(const cli::Image& img, const std::vector<JpegMarker>& markers, bool jfif = true,
                        bool progressive = false);
// A 48 x 32 photo as a camera and an editor leave it, written as `format`: EXIF (orientation 6,
// artist, make, date, GPS latitude), XMP (rating 4, keywords), IPTC keywords, the ICC profile
// above, 300 dpi.
void makeCameraFile(const std::string& path, cli::FileFormat format);

// A fresh folder for one test, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of the files in the folder (to catch left-over temporary files).
    std::vector<std::string> names() const;

private:
    fs::path path_;
};

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// A w x h image with gradients, texture and (when 4 channels) varied alpha.
cli::Image makeImage(std::uint32_t w, std::uint32_t h, int channels, int bits, std::uint32_t seed = 1);
// Writes an image in `format`; TIFF compression from hints.
void save(const std::string& path, cli::Image img, cli::FileFormat format, std::uint16_t tiffCompression = 1);
cli::Image load(const std::string& path);
// Samples as 16-bit values for comparison, whatever the depth.
std::vector<std::uint16_t> samples(const cli::Image& img);

// Settings that make the filter change pixels visibly.
std::vector<std::string> strongSettings();

}  // namespace clitest
