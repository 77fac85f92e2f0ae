/*
 * Loads the catalog's bitmap frames as 0xRRGGBB pixel arrays, each with a whole-frame hash. It
 * then names the frame a captured window shows by comparing hashes first and pixels second.
 * FrameBand takes a loaded catalog and finds a run of rows in which every two differing frames
 * differ. It keeps each frame's slice of those rows with its hash, and matches a small rectangle
 * read from the window against them. frames_seen_playing polls full captures through the catalog
 * until it has seen enough changes of frame or time runs out.
 */
#include "tests/window/support/frames.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "forms/bitmap.h"

namespace wintest {

namespace {
// The number of files load reads, 00.bmp to 21.bmp; a missing or bad one throws rather than
// shortening the catalog.
constexpr int kFrameCount = 22;

// FNV-1a over the pixels: one pass per capture instead of 22 comparisons.
std::uint64_t fnv(const std::uint32_t* p, int width, int height, int stride) {
    // Reads only the first width pixels of each row and steps by stride, so a wider capture hashes
    // just its top-left area; with height 1 it hashes a single row, as FrameBand uses it.
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = p + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // Each 32-bit pixel is folded in as one value rather than byte by byte.
            h ^= row[x];
            h *= 1099511628211ull;
        }
    }
    return h;
}
}  // namespace

FrameCatalog FrameCatalog::load(const std::string& frames_dir,
                                const std::function<std::uint32_t(std::uint32_t)>& shown_as) {
    FrameCatalog cat;
    for (int i = 0; i < kFrameCount; ++i) {
        char name[16];
        // %02d gives 00 through 21; the leading slash means frames_dir is passed without a
        // trailing one.
        std::snprintf(name, sizeof name, "/%02d.bmp", i);
        const std::string path = frames_dir + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        // Reads the whole file; the extra parentheses keep this from parsing as a function
        // declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto decoded = forms::decode_rle8_bitmap(bytes);
        if (!decoded) throw std::runtime_error(path + ": " + decoded.error().describe());
        const forms::IndexedImage& img = decoded.value().image;
        // Frame 0 sets the catalog size and every later frame must match it, so every pixels(i)
        // holds width*height entries and one stride serves them all.
        if (i == 0) {
            cat.width_ = img.width;
            cat.height_ = img.height;
        } else if (img.width != cat.width_ || img.height != cat.height_) {
            throw std::runtime_error(path + ": size differs from frame 0");
        }
        std::vector<std::uint32_t> rgb(img.pixels.size());
        for (std::size_t p = 0; p < rgb.size(); ++p) {
            const forms::Rgb c = img.palette[img.pixels[p]];
            // Palette entry to 0xRRGGBB, e.g. r=0x12, g=0x34, b=0x56 gives 0x123456; shown_as then
            // maps it to the displayed colour, so stored pixels and hashes compare directly with
            // captures.
            rgb[p] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
            if (shown_as) rgb[p] = shown_as(rgb[p]);
        }
        // Stride equals width because the decoded pixels are packed.
        cat.hashes_.push_back(fnv(rgb.data(), img.width, img.height, img.width));
        cat.frames_.push_back(std::move(rgb));
    }
    return cat;
}

std::uint64_t FrameCatalog::hash_of(const Capture& c) const {
    // Uses the capture's own width as stride, so only its top-left width_ x height_ area counts;
    // matching checks the capture is at least that large before calling this.
    return fnv(c.rgb.data(), width_, height_, c.width);
}

std::vector<int> FrameCatalog::matching(const Capture& c) const {
    std::vector<int> out;
    // A capture smaller than the frames can show none of them, and hash_of would step beyond its
    // rows.
    if (c.width < width_ || c.height < height_) return out;
    const std::uint64_t h = hash_of(c);
    for (int i = 0; i < count(); ++i) {
        // Frames are tried in index order, so out comes back ascending and identical frames all
        // appear.
        if (hashes_[static_cast<std::size_t>(i)] != h) continue;
        // Confirm: a hash collision must not pass for a frame.
        bool same = true;
        const std::vector<std::uint32_t>& f = frames_[static_cast<std::size_t>(i)];
        for (int y = 0; y < height_ && same; ++y) {
            for (int x = 0; x < width_; ++x) {
                // The frame side indexes the packed vector at y*width_+x.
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
    // front() is the lowest match, since matching fills in ascending order.
    return m.empty() ? -1 : m.front();
}

FrameBand::FrameBand(const FrameCatalog& catalog) : width_(catalog.width()) {
    const int frames = catalog.count(), height = catalog.height();
    // Pairs of frames that differ somewhere (0 and 4 are the same picture).
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < frames; ++i) {
        for (int j = i + 1; j < frames; ++j) {
            // Only pairs that differ somewhere constrain the band; identical frames match on every
            // row and would rule out all of them.
            if (catalog.pixels(i) != catalog.pixels(j)) pairs.emplace_back(i, j);
        }
    }
    // A row tells a pair apart when its hashes differ; equal hashes count as
    // equal rows, which at worst passes over a usable row.
    std::vector<std::vector<std::uint64_t>> row_hash(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < height; ++y) {
            row_hash[static_cast<std::size_t>(i)].push_back(
                fnv(catalog.pixels(i).data() + static_cast<std::ptrdiff_t>(y) * width_, width_, 1, width_));
        }
    }
    int run_top = 0, run = 0;
    top_ = 0;
    rows_ = 0;
    // Scans rows top to bottom, counting the current run of rows where every differing pair has
    // unequal row hashes; only a strictly longer run replaces the best, so the earlier of two
    // equal runs wins.
    for (int y = 0; y < height; ++y) {
        bool all = true;
        for (const auto& [i, j] : pairs) {
            if (row_hash[static_cast<std::size_t>(i)][static_cast<std::size_t>(y)] ==
                row_hash[static_cast<std::size_t>(j)][static_cast<std::size_t>(y)]) {
                // One pair with equal hashes makes this row useless and ends the run.
                all = false;
                break;
            }
        }
        if (!all) {
            run = 0;
            continue;
        }
        if (run == 0) run_top = y;
        ++run;
        if (run > rows_) {
            top_ = run_top;
            // run keeps counting while rows_ is capped, so rows_ never exceeds kMaxRows.
            rows_ = std::min(run, kMaxRows);
        }
    }
    // With no usable row, top_ stays 0 and rows_ becomes the full height, so the band is the whole
    // frame.
    if (rows_ == 0) rows_ = height;
    for (int i = 0; i < frames; ++i) {
        const std::uint32_t* band = catalog.pixels(i).data() + static_cast<std::ptrdiff_t>(top_) * width_;
        // The band spans whole rows, so it is one contiguous slice of the packed frame starting at
        // row top_.
        bands_.emplace_back(band, band + static_cast<std::ptrdiff_t>(rows_) * width_);
        hashes_.push_back(fnv(band, width_, rows_, width_));
    }
}

int FrameBand::which_frame(Display* d, Window client) const {
    const std::optional<Capture> c = capture_rect(d, client, 0, top_, width_, rows_);
    if (!c) return -1;
    // Hashes the capture as packed width_ x rows_ pixels, the same layout as the stored bands.
    const std::uint64_t h = fnv(c->rgb.data(), width_, rows_, width_);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        // A hash hit is confirmed by comparing the whole band, and index order makes the lowest
        // matching frame win.
        if (hashes_[i] == h && bands_[i] == c->rgb) return static_cast<int>(i);
    }
    return -1;
}

std::vector<int> frames_seen_playing(Display* d, Window client, const FrameCatalog& catalog, std::size_t count,
                                     std::chrono::milliseconds timeout) {
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Stops once count entries are collected or the deadline passes; a failed capture is skipped
    // rather than ending the watch.
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (const std::optional<Capture> c = capture(d, client, catalog.width(), catalog.height())) {
            const int f = catalog.which_frame(*c);
            // Only changes are kept: 3,3,5,3 gives {3,5,3}. Unmatched captures (-1) are ignored
            // and do not reset the comparison with the last frame seen.
            if (f >= 0 && (seen.empty() || seen.back() != f)) seen.push_back(f);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return seen;
}

}  // namespace wintest
