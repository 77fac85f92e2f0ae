#pragma once
// Telling which of the 22 frames a window shows, from its pixels.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/window/support/x_window.h"

namespace wintest {

class FrameCatalog {
public:
    // Decodes assets/frames/00.bmp ... 21.bmp under `frames_dir` and turns
    // them into 0xRRGGBB through their palettes, and then, when it is
    // given, through `shown_as` (the colour a screen of fewer bits shows
    // for it). Throws on a bad file.
    static FrameCatalog load(const std::string& frames_dir,
                             const std::function<std::uint32_t(std::uint32_t)>& shown_as = nullptr);

    int count() const { return static_cast<int>(frames_.size()); }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint32_t>& pixels(int frame) const { return frames_[static_cast<std::size_t>(frame)]; }

    // Every frame whose pixels the capture's top-left width x height area
    // shows exactly, in increasing order. Frames 0 and 4 are identical, so a
    // window showing either gives {0, 4}.
    std::vector<int> matching(const Capture& c) const;
    // The lowest of those (0 for frame 0 or 4), or -1 when none matches.
    int which_frame(const Capture& c) const;

private:
    std::uint64_t hash_of(const Capture& c) const;

    int width_ = 0, height_ = 0;
    std::vector<std::vector<std::uint32_t>> frames_;
    std::vector<std::uint64_t> hashes_;
};

// Tells the frames apart from a band of whole rows instead of the whole
// picture: the longest run of rows (at most kMaxRows) in each of which every
// two different frames differ. Reading back such a band takes a small
// fraction of a full capture, quick enough to follow playback at its
// shortest delays. Falls back to the whole frame when no row will do.
class FrameBand {
public:
    static constexpr int kMaxRows = 32;

    explicit FrameBand(const FrameCatalog& catalog);

    int top() const { return top_; }
    int rows() const { return rows_; }

    // Like FrameCatalog::which_frame, from the band alone: the lowest frame
    // whose band the window shows (0 for frame 0 or 4), -1 for none or when
    // the window can't be read (it has gone).
    int which_frame(Display* d, Window client) const;

private:
    int width_ = 0, top_ = 0, rows_ = 0;
    std::vector<std::vector<std::uint32_t>> bands_;  // per frame
    std::vector<std::uint64_t> hashes_;
};

// Watches the window until it has shown `count` frames of the catalog, each
// exactly and each other than the one before: a window that plays, in the
// catalog's colours. A poller may miss frames (a short one, or any while it
// is not scheduled), so this says nothing of their order. The frames seen,
// fewer when `timeout` passes first.
std::vector<int> frames_seen_playing(Display* d, Window client, const FrameCatalog& catalog, std::size_t count,
                                     std::chrono::milliseconds timeout);

}  // namespace wintest
