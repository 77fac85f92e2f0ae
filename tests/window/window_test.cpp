// The window as the user meets it, in a real X server with a window manager:
// the program's window (title, size, hints, place, first frame, ending) and,
// through the probe program, the events the run time makes of real input.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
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
constexpr int kClientW = 403, kClientH = 503;
constexpr std::uint32_t kBackground = 0xC0C0C0;  // the box where no frame covers it

// A program started in the test session, with its window found and focused.
class RunningWindow {
public:
    explicit RunningWindow(const char* program)
        : session_(XSession::get()), d_(session_.display()), proc_(session_.launch({program})) {}

    // Waits for the window and the focus; false (with a message) if either fails.
    ::testing::AssertionResult open() {
        const std::optional<Window> w = find_window(d_, kTitle, proc_.pid(), 15s);
        if (!w) return ::testing::AssertionFailure() << "no window; stderr: " << proc_.stderr_text();
        client_ = *w;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult focused() {
        if (wait_until([&] { return input_focus(d_) == client_; }, 10s)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window never got the input focus";
    }

    Display* display() const { return d_; }
    Window client() const { return client_; }
    ChildProcess& proc() { return proc_; }

private:
    XSession& session_;
    Display* d_;
    ChildProcess proc_;
    Window client_ = 0;
};

// --- The program's window ----------------------------------------------------

TEST(ProgramWindow, TitleSizeHintsAndPlace) {
    RunningWindow app(VELQUORAN_BIN);
    ASSERT_TRUE(app.open());
    Display* d = app.display();

    EXPECT_EQ(window_title(d, app.client()), kTitle);
    EXPECT_EQ(std::string(kTitle).size(), 68u);

    const Rect client = root_geometry(d, app.client());
    EXPECT_EQ(client.width, kClientW);
    EXPECT_EQ(client.height, kClientH);

    // Not resizable: the window manager gets equal minimum and maximum sizes.
    const std::optional<SizeHints> hints = normal_hints(d, app.client());
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->has_min && hints->has_max);
    EXPECT_EQ(hints->min_width, kClientW);
    EXPECT_EQ(hints->min_height, kClientH);
    EXPECT_EQ(hints->max_width, kClientW);
    EXPECT_EQ(hints->max_height, kClientH);

    // Move only, border and title: no close, minimise, maximise, resize or menu.
    const std::optional<MotifHints> motif = motif_hints(d, app.client());
    ASSERT_TRUE(motif);
    EXPECT_EQ(motif->flags & (MotifHints::kFlagFunctions | MotifHints::kFlagDecorations),
              MotifHints::kFlagFunctions | MotifHints::kFlagDecorations);
    EXPECT_EQ(motif->functions, MotifHints::kFuncMove);
    EXPECT_EQ(motif->decorations, MotifHints::kDecorBorder | MotifHints::kDecorTitle);

    // Centred with its frame and title bar. The window manager may settle the
    // frame a moment after mapping, so give it that moment.
    const XSession& s = XSession::get();
    Rect frame;
    const bool centred = wait_until(
        [&] {
            frame = root_geometry(d, frame_of(d, app.client()));
            return std::abs(2 * frame.x + frame.width - s.screen_width()) <= 2 &&
                   std::abs(2 * frame.y + frame.height - s.screen_height()) <= 2;
        },
        3s);
    EXPECT_TRUE(centred) << "frame " << frame.width << "x" << frame.height << " at " << frame.x << ","
                         << frame.y << " on " << s.screen_width() << "x" << s.screen_height();
    EXPECT_GT(frame.height, client.height) << "expected a title bar above the client area";
}

TEST(ProgramWindow, ShowsFrameZeroFirstThenPlaysWithBackgroundStrips) {
    static const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");
    RunningWindow app(VELQUORAN_BIN);
    ASSERT_TRUE(app.open());

    // Until the program sets frame 0 the window shows no frame (-1).
    std::vector<SeenFrame> seen = record_frames(app.display(), app.client(), frames, 10s, 3ms, 12);
    std::vector<int> shown;
    for (const SeenFrame& f : seen) {
        if (f.frame >= 0) shown.push_back(f.frame);
    }
    ASSERT_GE(shown.size(), 3u) << "the window did not play";
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[1], 1);
    EXPECT_EQ(shown[2], 2);

    const std::optional<Capture> c = capture(app.display(), app.client(), kClientW, kClientH);
    ASSERT_TRUE(c);
    int wrong = 0;
    for (int y = 0; y < kClientH; ++y) {
        for (int x = 0; x < kClientW; ++x) {
            if ((x >= frames.width() || y >= frames.height()) && c->at(x, y) != kBackground) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the free strips that are not the background colour";
    EXPECT_EQ(app.proc().stderr_text(), "");
}

TEST(ProgramWindow, EscapeEndsWithStatusZero) {
    RunningWindow app(VELQUORAN_BIN);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    Input(app.display()).key(XK_Escape);
    EXPECT_EQ(app.proc().wait_exit(10s), std::optional<int>(0));
    EXPECT_EQ(app.proc().stderr_text(), "");
}

TEST(ProgramWindow, CloseRequestFromTheSystemEndsWithStatusZero) {
    RunningWindow app(VELQUORAN_BIN);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    request_close(app.display(), app.client());
    EXPECT_EQ(app.proc().wait_exit(10s), std::optional<int>(0));
}

// --- The events, through the probe -------------------------------------------

struct Move {
    int button = 0, shift = 0;
    float x = 0, y = 0;
};

std::optional<Move> parse_move(const std::string& line) {
    Move m;
    if (std::sscanf(line.c_str(), "move %d %d %f %f", &m.button, &m.shift, &m.x, &m.y) != 4) return std::nullopt;
    return m;
}

bool is_move(const std::string& line) { return line.rfind("move ", 0) == 0; }
bool is_key(const std::string& line) { return line.rfind("key ", 0) == 0; }

class Probe : public ::testing::Test {
protected:
    Probe() : app_(VELQ_PROBE_BIN), input_(app_.display()) {}

    void SetUp() override {
        ASSERT_TRUE(app_.open());
        ASSERT_TRUE(app_.proc().wait_for_line("activate", 15s)) << app_.proc().stderr_text();
        ASSERT_TRUE(app_.focused());
    }

    // The next line that is not a pointer move.
    std::optional<std::string> next_event(std::chrono::milliseconds timeout = 5s) {
        return app_.proc().wait_for_line([](const std::string& l) { return !is_move(l); }, timeout);
    }
    std::optional<Move> next_move_where(bool (*ok)(const Move&), std::chrono::milliseconds timeout = 5s) {
        const auto line = app_.proc().wait_for_line(
            [&](const std::string& l) {
                const auto m = parse_move(l);
                return m && ok(*m);
            },
            timeout);
        return line ? parse_move(*line) : std::nullopt;
    }

    RunningWindow app_;
    Input input_;
};

TEST_F(Probe, PointerPositionsInTheBoxScale) {
    const Window w = app_.client();
    input_.move_to(w, 50, 50);
    input_.move_to(w, 0, 0);
    const auto origin = next_move_where([](const Move& m) { return m.x == 0 && m.y == 0; });
    ASSERT_TRUE(origin) << "no move at the top-left corner";
    EXPECT_EQ(origin->button, 0);
    EXPECT_EQ(origin->shift, 0);

    // The bottom row of the client area is only about two thirds down the
    // box, which reaches below the window.
    input_.move_to(w, 402, 502);
    const auto corner = next_move_where([](const Move& m) { return m.y > 19.0f; });
    ASSERT_TRUE(corner) << "no move at the bottom-right corner";
    EXPECT_NEAR(corner->x, 402 * 14.882803f / 403, 1e-4);
    EXPECT_NEAR(corner->y, 502 * 29.84375f / 768, 1e-4);
    EXPECT_LT(corner->y, 19.6f);
}

TEST_F(Probe, DragOutsideTheWindowReportsNegativePositions) {
    const Window w = app_.client();
    input_.move_to(w, 20, 20);
    input_.button_down();
    input_.move_to(w, -40, -30);
    const auto outside = next_move_where([](const Move& m) { return m.x < 0 && m.y < 0; });
    input_.button_up();
    ASSERT_TRUE(outside) << "no move reported outside the window while the button was held";
    EXPECT_EQ(outside->button, 1);
    EXPECT_NEAR(outside->x, -40 * 14.882803f / 403, 1e-4);
    EXPECT_NEAR(outside->y, -30 * 29.84375f / 768, 1e-4);
}

TEST_F(Probe, MovesCarryButtonAndShiftStateAndRightButtonMakesNoClick) {
    const Window w = app_.client();
    input_.move_to(w, 30, 30);
    input_.key_down(XK_Shift_L);
    input_.button_down(3);
    input_.move_to(w, 60, 60);
    const auto held = next_move_where([](const Move& m) { return m.x > 2.0f; });
    input_.button_up(3);
    input_.key_up(XK_Shift_L);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->button, 2);
    EXPECT_EQ(held->shift, 1);
    EXPECT_EQ(next_event(700ms), std::nullopt);
}

TEST_F(Probe, ClickGivesClick) {
    input_.click(app_.client(), 200, 200);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
    EXPECT_EQ(next_event(700ms), std::nullopt);
}

TEST_F(Probe, ClickOnTheFreeStripGivesClick) {
    input_.click(app_.client(), 401, 501);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
}

TEST_F(Probe, DoubleClickGivesClickThenDblClickOnly) {
    input_.double_click(app_.client(), 150, 150);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
    EXPECT_EQ(next_event(), std::optional<std::string>("dblclick"));
    EXPECT_EQ(next_event(700ms), std::nullopt) << "the second release must not click";
}

TEST_F(Probe, KeysThatTypeNoCharacterGiveNothing) {
    for (KeySym sym : {XK_Left, XK_Right, XK_Up, XK_Down, XK_F1, XK_Shift_L, XK_Control_L}) input_.key(sym);
    input_.key(XK_a);
    EXPECT_EQ(app_.proc().wait_for_line(is_key, 5s), std::optional<std::string>("key 97"));
}

TEST_F(Probe, EscapeGives27AndEndsWithStatusZero) {
    input_.key(XK_Escape);
    EXPECT_EQ(app_.proc().wait_for_line(is_key, 5s), std::optional<std::string>("key 27"));
    EXPECT_EQ(app_.proc().wait_exit(10s), std::optional<int>(0));
    EXPECT_EQ(app_.proc().stderr_text(), "");
}

TEST_F(Probe, SwitchingAwayAndBackDoesNotActivateAgain) {
    {
        RunningWindow other(VELQ_PROBE_BIN);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.proc().wait_for_line("activate", 15s));
        ASSERT_TRUE(other.focused());
        // Back to the first window, as its taskbar button would.
        request_activate(app_.display(), app_.client());
        ASSERT_TRUE(app_.focused());
        input_.key(XK_Escape);
        ASSERT_TRUE(app_.proc().wait_exit(10s));
    }
    int activations = 0;
    for (const std::string& l : app_.proc().take_lines()) activations += l == "activate";
    EXPECT_EQ(activations, 0) << "Activate came again after the first";
}

struct KeyCase {
    const char* name;
    KeySym sym;
    int code;
};

class ProbeKeys : public Probe, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ProbeKeys, TypedCharacterGivesItsCode) {
    input_.key(GetParam().sym);
    EXPECT_EQ(app_.proc().wait_for_line(is_key, 5s), "key " + std::to_string(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    MainKeyboardAndKeypad, ProbeKeys,
    ::testing::Values(KeyCase{"plus", XK_plus, 43}, KeyCase{"minus", XK_minus, 45},
                      KeyCase{"asterisk", XK_asterisk, 42}, KeyCase{"slash", XK_slash, 47},
                      KeyCase{"period", XK_period, 46}, KeyCase{"comma", XK_comma, 44},
                      KeyCase{"space", XK_space, 32}, KeyCase{"KP_Add", XK_KP_Add, 43},
                      KeyCase{"KP_Subtract", XK_KP_Subtract, 45}, KeyCase{"KP_Multiply", XK_KP_Multiply, 42},
                      KeyCase{"KP_Divide", XK_KP_Divide, 47}, KeyCase{"KP_Decimal", XK_KP_Decimal, 46},
                      KeyCase{"Return", XK_Return, 13}, KeyCase{"BackSpace", XK_BackSpace, 8},
                      KeyCase{"e_acute", XK_eacute, 233}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
