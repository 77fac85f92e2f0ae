// The Linux program started with too little memory (a limit on its address
// space, ulimit -v), from the least with which its own code runs to well
// over what it needs: each run either says that memory ran out and ends with
// status 1, or runs correctly. Never an abort, and never a window that stays
// blank in silence.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr const char* kOutOfMemory = "velquoran: out of memory\n";
// The dynamic loader's status when it cannot map the program's libraries:
// the program's own code never ran, so it had no say.
constexpr int kLoaderFailed = 127;

ChildProcess start_with_limit(int kilobytes) {
    return XSession::get().launch(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\"", VELQUORAN_BIN});
}

// Whether the program's own code runs under `kilobytes`: anything but the
// loader's failure. The run is over before it could open a window, or is
// ended here.
bool program_runs(int kilobytes) {
    ChildProcess p = start_with_limit(kilobytes);
    const std::optional<int> status = p.wait_exit(std::chrono::seconds(2));
    return !status || *status != kLoaderFailed;
}

// Runs the program under `kilobytes`: it must say that memory ran out and
// end with status 1, or open its window, show frames playing and end on
// Escape with status 0. Tells which it did.
::testing::AssertionResult ends_soundly(int kilobytes, const FrameCatalog& frames, bool& ran) {
    ran = false;
    ChildProcess p = start_with_limit(kilobytes);
    Display* d = XSession::get().display();
    std::optional<Window> client;
    wait_until(
        [&] {
            client = find_window(d, kTitle, p.pid(), std::chrono::milliseconds(0));
            return client || !p.running();
        },
        std::chrono::seconds(15), std::chrono::milliseconds(5));
    if (!client) {
        const std::optional<int> status = p.wait_exit(std::chrono::seconds(10));
        if (status == 1 && p.stderr_text() == kOutOfMemory) return ::testing::AssertionSuccess();
        // Right at the loader's edge, in case it moves by a few pages.
        if (status == kLoaderFailed) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no window, status " << (status ? std::to_string(*status) : "running")
                                             << ", standard error: " << p.stderr_text();
    }
    const std::vector<int> shown = frames_seen_playing(d, *client, frames, 3, std::chrono::seconds(10));
    if (!p.running()) {
        const std::optional<int> status = p.wait_exit(std::chrono::seconds(10));
        if (status == 1 && p.stderr_text() == kOutOfMemory) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window went, status " << (status ? std::to_string(*status) : "?")
                                             << ", standard error: " << p.stderr_text();
    }
    if (shown.size() < 3) {
        return ::testing::AssertionFailure() << "the window did not play (saw " << shown.size()
                                             << " frames); standard error: " << p.stderr_text();
    }
    if (!wait_until([&] { return input_focus(d) == *client; }, std::chrono::seconds(10))) {
        return ::testing::AssertionFailure() << "the window never got the focus";
    }
    Input(d).key(XK_Escape);
    const std::optional<int> status = p.wait_exit(std::chrono::seconds(10));
    if (status != 0 || !p.stderr_text().empty()) {
        return ::testing::AssertionFailure() << "Escape ended it with status "
                                             << (status ? std::to_string(*status) : "none (still running)")
                                             << ", standard error: " << p.stderr_text();
    }
    ran = true;
    return ::testing::AssertionSuccess();
}

TEST(OutOfMemory, EveryLimitEndsWithAMessageOrRunsCorrectly) {
    const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");

    // The least limit under which the program's code runs at all, to 16 KB.
    int low = 4096, high = 65536;
    ASSERT_FALSE(program_runs(low));
    ASSERT_TRUE(program_runs(high));
    while (high - low > 16) {
        const int mid = (low + high) / 2;
        (program_runs(mid) ? high : low) = mid;
    }

    // Just above it the C++ run time itself has next to nothing to work
    // with; a fine sweep there, a coarse one up to where the program runs
    // and some way beyond.
    std::vector<int> limits;
    for (int kb = high; kb < high + 400; kb += 16) limits.push_back(kb);
    for (int kb = high + 400; kb <= high + 12000; kb += 800) limits.push_back(kb);
    int first_run = 0;
    for (const int kb : limits) {
        bool ran = false;
        EXPECT_TRUE(ends_soundly(kb, frames, ran)) << "under ulimit -v " << kb;
        if (ran && !first_run) first_run = kb;
    }
    EXPECT_GT(first_run, 0) << "the program never ran, up to " << limits.back() << " KB";
    std::printf("the program's code runs from %d KB; it ran correctly from %d KB (in steps of 800 KB)\n", high,
                first_run);
}

}  // namespace
