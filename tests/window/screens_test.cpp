// The Linux program on screens unlike the test session's: of other depths,
// and smaller than its window. Each case starts an X server and a window
// manager of its own with that screen.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr int kClientW = 403, kClientH = 503;
constexpr std::uint32_t kBackground = 0xC0C0C0;  // the box where no frame covers it

struct Screen {
    const char* name;
    const char* spec;  // WIDTHxHEIGHTxDEPTH
};

std::string name_of(const ::testing::TestParamInfo<Screen>& info) { return info.param.name; }

// The program's window on `session`, found by its title and process.
std::optional<Window> window_of(const XSession& session, ChildProcess& app) {
    return find_window(session.display(), kTitle, app.pid(), std::chrono::seconds(15));
}

// --- Depths ------------------------------------------------------------------

class ScreenOfDepth : public ::testing::TestWithParam<Screen> {};

// The frames play in order, each pixel in the colour the window's visual
// gives it: exactly through the colormap of an 8-bit palette visual, each
// component cut to the visual's bits at 15 and 16 bits.
TEST_P(ScreenOfDepth, ShowsFrameZeroThenPlaysInTheScreensColours) {
    XSession session(GetParam().spec);
    Display* d = session.display();
    // The program draws on a visual of the screen's default depth, which
    // has the default visual's channel masks, or none for a palette.
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    std::function<std::uint32_t(std::uint32_t)> shown_as;
    if (visual->red_mask) {
        shown_as = [=](std::uint32_t rgb) {
            return as_shown_with_masks(rgb, visual->red_mask, visual->green_mask, visual->blue_mask);
        };
    }
    // Loaded before the program starts, whose first frame may be short.
    const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames", shown_as);

    ChildProcess app = session.launch({VELQUORAN_BIN});
    const std::optional<Window> client = window_of(session, app);
    ASSERT_TRUE(client) << "no window; standard error: " << app.stderr_text();
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, *client, &a));
    EXPECT_EQ(a.depth, DefaultDepth(d, DefaultScreen(d)));
    if (shown_as) {
        EXPECT_EQ(a.visual->red_mask, visual->red_mask);
        EXPECT_EQ(a.visual->green_mask, visual->green_mask);
        EXPECT_EQ(a.visual->blue_mask, visual->blue_mask);
    } else {
        EXPECT_EQ(a.visual->c_class, PseudoColor);
    }

    // Frames in their exact colours, as this screen shows them, one after
    // another. (The order of the first frames is checked on the usual screen,
    // by the program's own report; a poller may miss short frames.)
    const std::vector<int> shown = frames_seen_playing(d, *client, frames, 3, std::chrono::seconds(10));
    ASSERT_GE(shown.size(), 3u) << "the window did not play in the frames' colours; standard error: "
                                << app.stderr_text();

    const std::optional<Capture> c = capture(d, *client, kClientW, kClientH);
    ASSERT_TRUE(c);
    const std::uint32_t background = shown_as ? shown_as(kBackground) : kBackground;
    int wrong = 0;
    for (int y = 0; y < kClientH; ++y) {
        for (int x = 0; x < kClientW; ++x) {
            if ((x >= frames.width() || y >= frames.height()) && c->at(x, y) != background) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the free strips that are not the background colour";

    ASSERT_TRUE(wait_until([&] { return input_focus(d) == *client; }, std::chrono::seconds(10)));
    if (!shown_as) {
        // What the user sees goes through the installed colormap: the window
        // manager installs the window's while it has the focus.
        int count = 0;
        Colormap* installed = XListInstalledColormaps(d, *client, &count);
        EXPECT_NE(std::find(installed, installed + count, a.colormap), installed + count)
            << "the window's colormap is not installed";
        XFree(installed);
    }
    Input(d).key(XK_Escape);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), std::optional<int>(0));
    EXPECT_EQ(app.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenOfDepth,
                         ::testing::Values(Screen{"Depth8", "1280x1024x8"}, Screen{"Depth15", "1280x1024x15"},
                                           Screen{"Depth16", "1280x1024x16"}),
                         name_of);

// A depth SDL has no window surface for: the program says so and stops,
// instead of showing a window that stays blank.
TEST(ScreenOfDepth30, StopsAtOnceSayingTheDepthIsNotSupported) {
    XSession session("640x480x30");
    ChildProcess app = session.launch({VELQUORAN_BIN});
    const std::optional<int> status = app.wait_exit(std::chrono::seconds(15));
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1);
    const std::string err = app.stderr_text();
    EXPECT_EQ(err.rfind("velquoran: ", 0), 0u) << err;
    EXPECT_NE(err.find("depth of 30 bits is not supported"), std::string::npos) << err;
    EXPECT_NE(err.find("15, 16 and 24 bits"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// --- A screen smaller than the window ----------------------------------------

class SmallScreen : public ::testing::TestWithParam<Screen> {};

// Along an axis where the frame fits, it is centred; along one where it does
// not, its top-left corner is at the screen's edge, so the title bar is on
// the screen.
TEST_P(SmallScreen, KeepsTheFramesTopLeftCornerOnTheScreen) {
    XSession session(GetParam().spec);
    Display* d = session.display();
    ChildProcess app = session.launch({VELQUORAN_BIN});
    const std::optional<Window> client = window_of(session, app);
    ASSERT_TRUE(client) << "no window; standard error: " << app.stderr_text();

    const int screen_w = session.screen_width(), screen_h = session.screen_height();
    Rect frame;
    int want_x = 0, want_y = 0;
    const bool placed = wait_until(
        [&] {
            frame = root_geometry(d, frame_of(d, *client));
            want_x = std::max(0, (screen_w - frame.width) / 2);
            want_y = std::max(0, (screen_h - frame.height) / 2);
            return std::abs(frame.x - want_x) <= 1 && std::abs(frame.y - want_y) <= 1;
        },
        std::chrono::seconds(3));
    EXPECT_TRUE(placed) << "frame " << frame.width << "x" << frame.height << " at " << frame.x << "," << frame.y
                        << " on " << screen_w << "x" << screen_h << "; expected at " << want_x << "," << want_y;

    // The title bar: the frame's strip above the client area, on the screen.
    const Rect inside = root_geometry(d, *client);
    EXPECT_GT(inside.y, frame.y) << "no title bar above the client area";
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(inside.y, screen_h);
    EXPECT_GE(frame.x, 0);
    EXPECT_LT(frame.x, screen_w);
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreen,
                         ::testing::Values(Screen{"NeitherWay", "320x240x24"}, Screen{"TooLow", "640x400x24"},
                                           Screen{"TooNarrow", "380x1024x24"}),
                         name_of);

}  // namespace
