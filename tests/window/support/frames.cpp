#include "tests/window/support/frames.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "forms/bitmap.h"

namespace wintest {

namespace {
constexpr int kFrameCount = 22;

// FNV-1a over the pixels: one pass per capture instead of 22 comparisons.
std::uint64_t fnv(const std::uint32_t* p, int width, int height, int stride) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = p + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            h ^= row[x];
            h *= 1099511628211ull;
        }
    }
    return h;
}
}  // namespace

FrameCatalog FrameCatalog::load(const std::string& frames_dir) {
    FrameCatalog cat;
    for (int i = 0; i < kFrameCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02d.bmp", i);
        const std::string path = frames_dir + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto decoded = forms::decode_rle8_bitmap(bytes);
        if (!decoded) throw std::runtime_error(path + ": " + decoded.error().describe());
        const forms::IndexedImage& img = decoded.value().image;
        if (i == 0) {
            cat.width_ = img.width;
            cat.height_ = img.height;
        } else if (img.width != cat.width_ || img.height != cat.height_) {
            throw std::runtime_error(path + ": size differs from frame 0");
        }
        std::vector<std::uint32_t> rgb(img.pixels.size());
        for (std::size_t p = 0; p < rgb.size(); ++p) {
            const forms::Rgb c = img.palette[img.pixels[p]];
            rgb[p] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
        }
        cat.hashes_.push_back(fnv(rgb.data(), img.width, img.height, img.width));
        cat.frames_.push_back(std::move(rgb));
    }
    return cat;
}

std::uint64_t FrameCatalog::hash_of(const Capture& c) const {
    return fnv(c.rgb.data(), width_, height_, c.width);
}

std::vector<int> FrameCatalog::matching(const Capture& c) const {
    std::vector<int> out;
    if (c.width < width_ || c.height < height_) return out;
    const std::uint64_t h = hash_of(c);
    for (int i = 0; i < count(); ++i) {
        if (hashes_[static_cast<std::size_t>(i)] != h) continue;
        // Confirm: a hash collision must not pass for a frame.
        bool same = true;
        const std::vector<std::uint32_t>& f = frames_[static_cast<std::size_t>(i)];
        for (int y = 0; y < height_ && same; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (c.at(x, y) != f[static_cast<std::size_t>(y) * width_ + x]) {
                    same = false;
                    break;
                }
            }
        }
        if (same) out.push_back(i);
    }
    return out;
}

int FrameCatalog::which_frame(const Capture& c) const {
    const std::vector<int> m = matching(c);
    return m.empty() ? -1 : m.front();
}

std::vector<SeenFrame> record_frames(Display* d, Window client, const FrameCatalog& catalog,
                                     std::chrono::milliseconds span, std::chrono::milliseconds every,
                                     std::size_t stop_after) {
    using Clock = std::chrono::steady_clock;
    std::vector<SeenFrame> seen;
    const auto start = Clock::now();
    const auto end = start + span;
    while (Clock::now() < end) {
        const auto shot_at = Clock::now();
        if (auto c = capture(d, client, catalog.width(), catalog.height())) {
            const int f = catalog.which_frame(*c);
            if (seen.empty() || seen.back().frame != f) {
                seen.push_back({f, std::chrono::duration<double, std::milli>(shot_at - start).count()});
                if (stop_after && seen.size() >= stop_after) break;
            }
        }
        std::this_thread::sleep_until(shot_at + every);
    }
    return seen;
}

}  // namespace wintest
