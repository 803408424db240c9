/*
 * Starts a program as a child process and collects its exit status and output, and builds the
 * pictures, metadata and raw bytes that tests feed to it. A run has two halves: start forks and
 * sends both output streams to files in a folder, and finish waits, reads those files back and
 * deletes them. The two calls must get the same folder, and a folder serves one child at a time
 * because the file names are fixed. Pictures come from makeImage and reach the disk through save;
 * makeCameraFile then adds metadata with Exiv2 on top.
 */
#include "CliTestSupport.h"

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace clitest {

std::string cliPath() { return LUMADRIFT_CLI_PATH; }
std::string photoPath() { return LUMADRIFT_PHOTO_PATH; }
std::string buildDir() { return LUMADRIFT_BUILD_DIR; }

pid_t start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& dir,
            const std::string& program) {
    const std::string outPath = (dir / ".stdout").string(), errPath = (dir / ".stderr").string();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        // Set in the child after the fork, so the test process keeps its own environment; the last
        // argument lets a value replace an inherited one.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execProgram(program, args);
    }
    return pid;
}

void execProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // Holds pointers into the strings of `all`, which must not change from here on. The program's
    // name is argv[0], and exec needs the closing null pointer.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    // Reached only when exec fails. _exit skips static destructors and exit handlers; a plain exit
    // would run those copied from the parent, among them the one in run that deletes the shared
    // folder.
    _exit(127);
}

std::vector<std::uint8_t> testIccProfile() {
    std::vector<std::uint8_t> p(600, 0);
    auto put = [&](std::size_t at, const char* four) { std::copy(four, four + 4, p.begin() + std::ptrdiff_t(at)); };
    // The profile's size as a big-endian number: 0x0258 is 600, the length of `p`, so the two must
    // change together.
    p[2] = 0x02;
    p[3] = 0x58;
    p[8] = 0x02;
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    const std::uint8_t d50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    std::copy(std::begin(d50), std::end(d50), p.begin() + 68);
    // Bytes 128 to 131 stay zero, which is a tag count of none; the filler starts right after
    // them.
    for (std::size_t i = 132; i < p.size(); ++i) p[i] = std::uint8_t(i * 7);
    return p;
}

std::string bigEndian32(std::uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xff));
    return s;
}

std::string pngChunk(const char* type, const std::string& data) {
    // The CRC covers type and data but not the length, and the length counts the data alone. Empty
    // data thus gives a 12-byte chunk.
    const std::string body = std::string(type, 4) + data;
    return bigEndian32(std::uint32_t(data.size())) + body +
           bigEndian32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string deflated(const std::string& data) {
    // Goes in as the room available, an upper bound, and comes back as the bytes really written,
    // to which the string is then cut.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              uLong(data.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

std::string deflatedRun(std::uint64_t size, char byte) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string piece(1 << 16, byte);
    std::string out;
    unsigned char buffer[1 << 16];
    // A size of 100000 takes two passes: 65536 bytes without a flush, then 34464 with Z_FINISH. A
    // size of 0 still makes one pass, which writes a complete empty stream.
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        const std::uint64_t n = std::min<std::uint64_t>(size, piece.size());
        size -= n;
        flush = size == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = uInt(n);
        // A full buffer means deflate may have more to give, so it is called again until some room
        // is left over.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

std::string libjpegFile(const cli::Image& img, const std::vector<JpegMarker>& markers, bool jfif, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &bytes, &size);
    c.image_width = img.width;
    c.image_height = img.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Has to follow jpeg_set_defaults, which sets this field itself; the colour space has to come
    // before, since the defaults depend on it.
    c.write_JFIF_header = jfif ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers only between the start of compression and the first scanline.
    for (const JpegMarker& m : markers)
        jpeg_write_marker(&c, m.marker, reinterpret_cast<const JOCTET*>(m.data.data()), unsigned(m.data.size()));
    for (std::uint32_t y = 0; y < img.height; ++y) {
        JSAMPROW row = const_cast<JSAMPLE*>(img.samples8.data() + y * img.rowSamples());
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string file(reinterpret_cast<const char*>(bytes), size);
    // jpeg_mem_dest allocated this buffer with malloc and leaves it to the caller; the string
    // above holds its own copy.
    std::free(bytes);
    return file;
}

pid_t start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& dir) {
    return start(args, env, dir, cliPath());
}

void makeCameraFile(const std::string& path, cli::FileFormat format) {
    cli::Image img = makeImage(48, 32, 3, 8);
    img.iccProfile = testIccProfile();
    img.resolution = {2, 300, 300};
    save(path, img, format, 5);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image = Exiv2::ImageFactory::open(path);
    // Loads what save already stored, so that writeMetadata adds to it.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    exif["Exif.Image.Artist"] = "A. Photographer";
    exif["Exif.Image.Make"] = "Camera Maker";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "47/1 30/1 0/1";
    Exiv2::XmpData& xmp = image->xmpData();
    xmp["Xmp.xmp.Rating"] = 4;
    // Each read appends one entry, so the bag ends up with two keywords.
    Exiv2::Value::AutoPtr bag = Exiv2::Value::create(Exiv2::xmpBag);
    bag->read("harbour");
    bag->read("evening");
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), bag.get());
    Exiv2::IptcData& iptc = image->iptcData();
    iptc["Iptc.Application2.Keywords"] = "harbour";
    image->writeMetadata();
}

RunResult finish(pid_t pid, const fs::path& dir) {
    int st = 0;
    waitpid(pid, &st, 0);
    RunResult r;
    // A child killed by SIGINT, signal 2, gives 130, the way a shell reports it.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = readBytes((dir / ".stdout").string());
    r.err = readBytes((dir / ".stderr").string());
    fs::remove(dir / ".stdout");
    fs::remove(dir / ".stderr");
    return r;
}

RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::string& program) {
    // Output files live in a folder of their own so they never show up among a test's files.
    // One per test process, removed when the process ends.
    struct RunDir {
        fs::path path = fs::temp_directory_path() / ("lumadrift-cli-run-" + std::to_string(getpid()));
        RunDir() { fs::create_directories(path); }
        ~RunDir() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    };
    // Made on the first call and shared by all later ones, so calls to run must not overlap within
    // a process.
    static const RunDir dir;
    return finish(start(args, env, dir.path, program), dir.path);
}

TempDir::TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() / ("lumadrift-cli-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // An earlier process with the same id may have left a folder of this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken rights away from the folder, which would stop its removal. The error
    // code keeps the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(path_)) n.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare the list directly.
    std::sort(n.begin(), n.end());
    return n;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

cli::Image makeImage(std::uint32_t w, std::uint32_t h, int channels, int bits, std::uint32_t seed) {
    cli::Image img;
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.bits = bits;
    img.allocate();
    // One draw is used for each sample, so the same seed with another channel count gives a
    // different texture.
    std::mt19937 rng(seed);
    const std::uint32_t maxv = bits == 16 ? 65535 : 255;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::uint32_t v;
                if (c == 3) {
                    v = rng() % (maxv + 1);
                } else {
                    // A dark-to-bright ramp with texture: shadows and highlights to work on.
                    const double ramp = double(x + y * 0.5) / double(w + h * 0.5);
                    // At the top left corner of an 8-bit picture the ramp is 0 and the texture
                    // adds 0 to 31 less about 16, so t runs from about -16 to 15 and the clamp
                    // below turns the negative part into 0.
                    const double t = ramp * ramp * maxv + double(rng() % (maxv / 8 + 1)) - maxv / 16.0;
                    v = std::uint32_t(std::clamp(t + c * maxv / 40.0, 0.0, double(maxv)));
                }
                const std::size_t at = (std::size_t(y) * w + x) * std::size_t(channels) + std::size_t(c);
                if (bits == 16)
                    img.samples16[at] = std::uint16_t(v);
                else
                    img.samples8[at] = std::uint8_t(v);
            }
        }
    }
    return img;
}

void save(const std::string& path, cli::Image img, cli::FileFormat format, std::uint16_t tiffCompression) {
    // `img` is a copy, so the caller's hints stay as they were.
    img.hints.format = format;
    img.hints.tiffCompression = tiffCompression;
    img.hints.tiffPredictor = tiffCompression == 1 ? 1 : 2;
    cli::writeImage(path, img, format, {});
}

cli::Image load(const std::string& path) { return cli::readImage(path); }

std::vector<std::uint16_t> samples(const cli::Image& img) {
    if (img.bits == 16) return img.samples16;
    // Values are widened, not scaled: 255 stays 255, so only pictures of equal depth compare
    // meaningfully.
    return std::vector<std::uint16_t>(img.samples8.begin(), img.samples8.end());
}

std::vector<std::string> strongSettings() {
    return {"--set", "ShadowAmount=40",  "--set", "ShadowLevel=200",   "--set", "HilightAmount=30",
            "--set", "HilightLevel=150", "--set", "ShSharpAmount=150", "--set", "Saturation=10"};
}

}  // namespace clitest
