// velq-frame-encode: turns one rendered frame (binary PPM, 400 x 500) into a
// frame file: every pixel mapped to the nearest colour of the shared frame
// palette, without dithering, written as an RLE8 bitmap.
//
//   velq-frame-encode IN.ppm OUT.bmp
//
// Dithering would scatter noise over the smooth shading and bloat the RLE
// stream; nearest-colour mapping keeps flat areas flat.

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/bitmap.h"
#include "tools/files.h"

namespace {

// A frame PPM is 400 x 500 x 3 samples of one or two bytes (1.2 MB at most)
// after a header of a few bytes and perhaps comments. Refusing anything
// larger unread keeps a wrong path (a device, a huge file) from filling the
// memory.
constexpr std::size_t kMaxPpmSize = 2 * 1024 * 1024;

struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<forms::Rgb> pixels;  // top row first
};

// Reads the P6 header's numbers: whitespace and # comments between fields.
class HeaderReader {
public:
    explicit HeaderReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    std::optional<long> number() {
        skip_space_and_comments();
        long value = 0;
        std::size_t digits = 0;
        while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            value = value * 10 + (bytes_[pos_] - '0');
            if (value > 1'000'000) return std::nullopt;
            ++pos_;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return value;
    }

    // Exactly one whitespace byte separates the maximum value from the raster.
    bool single_space() {
        if (pos_ >= bytes_.size() || !is_space(bytes_[pos_])) return false;
        ++pos_;
        return true;
    }

    std::size_t pos() const { return pos_; }

private:
    static bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    void skip_space_and_comments() {
        while (pos_ < bytes_.size()) {
            if (is_space(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 2;  // after "P6"
};

// Parses a binary PPM. On failure returns the reason in `error`.
std::optional<Ppm> parse_ppm(const std::vector<std::uint8_t>& bytes, std::string& error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        error = "not a binary PPM (no P6 signature)";
        return std::nullopt;
    }
    HeaderReader header(bytes);
    const auto width = header.number();
    const auto height = header.number();
    const auto maxval = header.number();
    if (!width || !height || !maxval || !header.single_space()) {
        error = "malformed PPM header";
        return std::nullopt;
    }
    if (*maxval < 1 || *maxval > 65535) {
        error = "PPM maximum value " + std::to_string(*maxval) + " out of range";
        return std::nullopt;
    }
    if (*width != forms::kFrameWidth || *height != forms::kFrameHeight) {
        error = "picture is " + std::to_string(*width) + " x " + std::to_string(*height) + ", a frame must be " +
                std::to_string(forms::kFrameWidth) + " x " + std::to_string(forms::kFrameHeight);
        return std::nullopt;
    }
    const std::size_t sample_bytes = *maxval > 255 ? 2 : 1;
    const std::size_t count = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height);
    const std::size_t needed = count * 3 * sample_bytes;
    if (bytes.size() - header.pos() < needed) {
        error = "PPM raster is truncated: " + std::to_string(bytes.size() - header.pos()) + " bytes, " +
                std::to_string(needed) + " needed";
        return std::nullopt;
    }
    // One frame to a file: whatever follows the raster is a fault.
    if (const std::size_t end = header.pos() + needed; bytes.size() > end) {
        const std::size_t extra = bytes.size() - end;
        error = std::to_string(extra) + (extra == 1 ? " byte" : " bytes") + " after the end of the raster at byte " +
                std::to_string(end);
        return std::nullopt;
    }

    Ppm ppm;
    ppm.width = static_cast<int>(*width);
    ppm.height = static_cast<int>(*height);
    ppm.pixels.resize(count);
    const std::uint8_t* p = bytes.data() + header.pos();
    const auto sample = [&]() -> std::uint8_t {
        unsigned v = *p++;
        if (sample_bytes == 2) v = (v << 8) | *p++;
        if (v > static_cast<unsigned>(*maxval)) v = static_cast<unsigned>(*maxval);
        return static_cast<std::uint8_t>((v * 255u + static_cast<unsigned>(*maxval) / 2) / static_cast<unsigned>(*maxval));
    };
    for (forms::Rgb& px : ppm.pixels) {
        px.r = sample();
        px.g = sample();
        px.b = sample();
    }
    return ppm;
}

// Nearest palette entry by a weighted squared RGB distance. The weights follow
// the eye (green counts most, blue least), with red and blue traded against
// each other by how red the colour is; this keeps shaded hues on their own
// ramps rather than sliding to greyish cube colours.
std::uint8_t nearest_index(const forms::Palette& palette, forms::Rgb c) {
    long best = std::numeric_limits<long>::max();
    std::uint8_t best_index = 0;
    for (int i = 0; i < 256; ++i) {
        const forms::Rgb& p = palette[static_cast<std::size_t>(i)];
        const long mean_r = (static_cast<long>(c.r) + p.r) / 2;
        const long dr = static_cast<long>(c.r) - p.r;
        const long dg = static_cast<long>(c.g) - p.g;
        const long db = static_cast<long>(c.b) - p.b;
        const long d = ((512 + mean_r) * dr * dr >> 8) + 4 * dg * dg + ((767 - mean_r) * db * db >> 8);
        // Strictly smaller: ties keep the lower index, so black is entry 0, never 40.
        if (d < best) {
            best = d;
            best_index = static_cast<std::uint8_t>(i);
        }
    }
    return best_index;
}

forms::IndexedImage map_to_palette(const Ppm& ppm) {
    const forms::Palette& palette = forms::frame_palette();
    forms::IndexedImage image;
    image.width = ppm.width;
    image.height = ppm.height;
    image.palette = palette;
    image.pixels.resize(ppm.pixels.size());
    // Renders have few distinct colours; remember each one's index.
    std::vector<std::int16_t> cache(std::size_t{1} << 24, -1);
    for (std::size_t i = 0; i < ppm.pixels.size(); ++i) {
        const forms::Rgb c = ppm.pixels[i];
        const std::size_t key = (std::size_t{c.r} << 16) | (std::size_t{c.g} << 8) | c.b;
        if (cache[key] < 0) cache[key] = nearest_index(palette, c);
        image.pixels[i] = static_cast<std::uint8_t>(cache[key]);
    }
    return image;
}

void run(const std::string& in_path, const std::string& out_path) {
    const std::vector<std::uint8_t> bytes = velq_tools::read_whole_file(in_path, kMaxPpmSize, "a frame PPM");

    std::string error;
    const std::optional<Ppm> ppm = parse_ppm(bytes, error);
    if (!ppm) throw velq_tools::Failure(in_path + ": " + error);

    const std::vector<std::uint8_t> file = forms::encode_rle8_bitmap(map_to_palette(*ppm));
    // Replaced whole or not at all: tools/render_frames.sh writes straight
    // into the committed frames.
    velq_tools::replace_file(out_path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velq-frame-encode IN.ppm OUT.bmp\n";
        return 2;
    }
    velq_tools::ignore_file_size_signal();
    try {
        run(argv[1], argv[2]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "velq-frame-encode: " << e.what() << "\n";
    }
    return 1;
}
