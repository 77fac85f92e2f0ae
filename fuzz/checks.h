#pragma once
// What the fuzz targets assert about the two readers of outside bytes, kept
// apart from libFuzzer so that the unit tests can run every input that ever
// found a fault through exactly the same checks.
//
// Each check returns nothing when all holds, or a line saying what broke.
// Errors from the readers are fine: only a broken promise is a failure
// (crashes, out-of-bounds access and leaks are the sanitizers' to report).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "forms/bitmap.h"
#include "forms/description.h"
#include "forms/window.h"

namespace velq_fuzz {

// read_description, and build_window on the same bytes. A description that
// reads must write back byte for byte, and one that builds must also read.
inline std::optional<std::string> check_description(std::span<const std::uint8_t> bytes) {
    const auto read = forms::read_description(bytes);
    const auto built = forms::build_window(bytes);
    if (built && !read) return "build_window accepted bytes that read_description rejects";
    if (!read) {
        if (read.error().offset > bytes.size()) return "read error offset past the end: " + read.error().describe();
        return std::nullopt;
    }
    const std::vector<std::uint8_t> written = forms::write_description(read.value());
    if (written.size() != bytes.size() || !std::equal(written.begin(), written.end(), bytes.begin())) {
        return "write_description(read_description(x)) differs from x (" + std::to_string(written.size()) +
               " bytes written, " + std::to_string(bytes.size()) + " read)";
    }
    if (!built) {
        if (built.error().offset > bytes.size()) return "build error offset past the end: " + built.error().describe();
        return std::nullopt;
    }
    for (const auto& image : built.value().images) {
        if (!image.picture) return "image control " + image.name + " has no picture";
        const forms::IndexedImage& p = image.picture->image();
        if (p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) {
            return "picture of " + image.name + " has a pixel count other than width x height";
        }
    }
    return std::nullopt;
}

// decode_rle8_bitmap; a decoded picture must be whole, its stream must end
// inside the file, and encoding it must give a file that decodes to it again.
inline std::optional<std::string> check_rle8(std::span<const std::uint8_t> bytes) {
    const auto decoded = forms::decode_rle8_bitmap(bytes);
    if (!decoded) {
        if (decoded.error().offset > bytes.size()) return "error offset past the end: " + decoded.error().describe();
        return std::nullopt;
    }
    const forms::IndexedImage& image = decoded.value().image;
    if (image.width < 1 || image.height < 1) return "decoded picture has no pixels";
    if (static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) != image.pixels.size()) {
        return "width x height differs from the pixel count";
    }
    if (decoded.value().stream_end > bytes.size()) return "stream_end past the end of the file";
    const std::vector<std::uint8_t> encoded = forms::encode_rle8_bitmap(image);
    const auto again = forms::decode_rle8_bitmap(encoded);
    if (!again) return "the encoder's file does not decode: " + again.error().describe();
    if (again.value().image != image) return "encode then decode changes the picture";
    if (again.value().stream_end != encoded.size()) return "the encoder's stream does not end at the end of its file";
    return std::nullopt;
}

}  // namespace velq_fuzz
