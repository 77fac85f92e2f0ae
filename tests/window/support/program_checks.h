#pragma once
// The checks of the window as the user meets it, in a real X server with a
// window manager, written once for any ProgramUnderTest: the program's window
// (title, size, hints, place, first frames, ending) and, through the probe
// program, the events the run time makes of real input.
//
// This header defines tests. Include it from exactly one file of a test
// binary, which then runs every check against its program with
//   VELQ_PROGRAM_CHECKS(Name, program)
// where `program` is an expression giving a ProgramUnderTest.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/player_report.h"
#include "tests/window/support/program_under_test.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace wintest::checks {

constexpr int kClientW = 403, kClientH = 503;
constexpr std::uint32_t kBackground = 0xC0C0C0;  // the box where no frame covers it

// A check of one ProgramUnderTest.
class ProgramTest : public ::testing::Test {
protected:
    virtual const ProgramUnderTest& program() const = 0;
};

// --- The program's window ----------------------------------------------------

class ProgramWindow : public ProgramTest, public ::testing::WithParamInterface<ProgramUnderTest> {
protected:
    const ProgramUnderTest& program() const override { return GetParam(); }
};

TEST_P(ProgramWindow, TitleSizeHintsAndPlace) {
    RunningWindow app(program(), program().program_argv);
    ASSERT_TRUE(app.open());
    Display* d = app.display();

    const std::string title = window_title(d, app.client());
    EXPECT_EQ(title, kWindowTitle);
    EXPECT_EQ(title.size(), 68u);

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

    // Move only, border and title: no minimise, maximise, resize or menu, and
    // no close unless the platform offers it to every window.
    const std::optional<MotifHints> motif = motif_hints(d, app.client());
    ASSERT_TRUE(motif);
    EXPECT_EQ(motif->flags & (MotifHints::kFlagFunctions | MotifHints::kFlagDecorations),
              MotifHints::kFlagFunctions | MotifHints::kFlagDecorations);
    EXPECT_EQ(motif->functions & ~program().extra_motif_functions, MotifHints::kFuncMove)
        << "functions " << motif->functions;
    EXPECT_EQ(motif->decorations, MotifHints::kDecorBorder | MotifHints::kDecorTitle);

    // Centred with its frame and title bar. The window manager may settle the
    // frame a moment after mapping, so give it that moment.
    const XSession& s = XSession::get();
    Rect frame;
    const bool centred = wait_until(
        [&] {
            frame = root_geometry(d, frame_of(d, app.client()));
            const int twice_off = 2 * program().centring_tolerance_px;
            return std::abs(2 * frame.x + frame.width - s.screen_width()) <= twice_off &&
                   std::abs(2 * frame.y + frame.height - s.screen_height()) <= twice_off;
        },
        3s);
    EXPECT_TRUE(centred) << "frame " << frame.width << "x" << frame.height << " at " << frame.x << ","
                         << frame.y << " on " << s.screen_width() << "x" << s.screen_height();
    EXPECT_GT(frame.height, client.height) << "expected a title bar above the client area";
}

// The program, held after each processing of events (when what it set last
// is on its way to the screen), tells each picture it sets: frame 0 first,
// through loading, then 1 and 2 as it plays, each on the screen in turn. The
// hold makes every frame wait for its look however busy the machine is.
TEST_P(ProgramWindow, ShowsFrameZeroFirstThenPlaysWithBackgroundStrips) {
    static const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");
    std::vector<std::string> argv = program().reporter_argv;
    argv.push_back("--hold");
    RunningWindow app(program(), argv, true);
    ASSERT_TRUE(app.open());
    ReportReader report(app.proc());

    std::vector<int> set;  // every frame set, in order
    int screen = -1;
    while (set.size() < 3 || set.back() != screen) {
        const std::optional<Report> r = report.next(program().play_timeout);
        ASSERT_TRUE(r) << "the window did not play; frames set: " << ::testing::PrintToString(set)
                       << "; standard error: " << app.proc().stderr_text();
        if (r->kind == Report::Kind::Show) set.push_back(r->frame);
        if (r->kind != Report::Kind::Held) continue;
        if (!set.empty()) {
            const bool shown = wait_until(
                [&] {
                    const std::optional<Capture> c = capture(app.display(), app.client(), kClientW, kClientH);
                    screen = c ? frames.which_frame(*c) : -1;
                    return screen == set.back();
                },
                program().play_timeout);
            ASSERT_TRUE(shown) << "frame " << set.back() << " set, the screen shows " << screen;
        }
        if (set.size() < 3) {
            ASSERT_TRUE(app.proc().write_stdin("\n"));
        }
    }
    EXPECT_EQ(set, (std::vector<int>{0, 1, 2}));

    const std::optional<Capture> c = capture(app.display(), app.client(), kClientW, kClientH);
    ASSERT_TRUE(c);
    int wrong = 0;
    for (int y = 0; y < kClientH; ++y) {
        for (int x = 0; x < kClientW; ++x) {
            if ((x >= frames.width() || y >= frames.height()) && c->at(x, y) != kBackground) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the free strips that are not the background colour";
    EXPECT_TRUE(program().clean_stderr(app.proc().stderr_text()));
}

// Ctrl+[ types the Escape character, so it ends the program as Escape does.
TEST_P(ProgramWindow, EscapeAndCtrlBracketEndWithStatusZero) {
    for (const KeyCase& k : {KeyCase{"Escape", XK_Escape, 27}, KeyCase{"Ctrl+[", XK_bracketleft, 27, Input::kHoldCtrl}}) {
        SCOPED_TRACE(k.name);
        RunningWindow app(program(), program().program_argv);
        ASSERT_TRUE(app.open());
        ASSERT_TRUE(app.focused());
        Input(app.display()).key(k.sym, k.held);
        EXPECT_EQ(app.proc().wait_exit(program().exit_timeout), std::optional<int>(0));
        EXPECT_TRUE(program().clean_stderr(app.proc().stderr_text()));
    }
}

// Started where there is no display (DISPLAY unset, over a plain terminal),
// the program says so and stops, instead of running on with no window.
TEST_P(ProgramWindow, WithoutADisplayStopsAtOnceWithAMessage) {
    ChildProcess p = XSession::get().launch(program().program_argv, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    const std::optional<int> status = p.wait_exit(program().exit_timeout);
    if (!program().after_start_without_display.empty()) {
        XSession::get().launch(program().after_start_without_display).wait_exit(program().exit_timeout);
    }
    ASSERT_TRUE(status) << "still running without a display";
    EXPECT_NE(*status, 0);
    EXPECT_NE(p.stderr_text().find(program().no_display_message), std::string::npos)
        << "standard error: " << p.stderr_text();
}

TEST_P(ProgramWindow, DoubleClickEndsWithStatusZero) {
    RunningWindow app(program(), program().program_argv);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    Input(app.display()).double_click(app.client(), 200, 200);
    EXPECT_EQ(app.proc().wait_exit(program().exit_timeout), std::optional<int>(0));
}

TEST_P(ProgramWindow, CloseRequestFromTheSystemEndsWithStatusZero) {
    RunningWindow app(program(), program().program_argv);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    request_close(app.display(), app.client());
    EXPECT_EQ(app.proc().wait_exit(program().exit_timeout), std::optional<int>(0));
}

// --- The events, through the probe -------------------------------------------

struct Move {
    int button = 0, shift = 0;
    float x = 0, y = 0;
};

inline std::optional<Move> parse_move(const std::string& line) {
    Move m;
    if (std::sscanf(line.c_str(), "move %d %d %f %f", &m.button, &m.shift, &m.x, &m.y) != 4) return std::nullopt;
    return m;
}

// Whether the move was to pixel (x, y) of the client area.
inline bool at_pixel(const Move& m, int x, int y) {
    return std::lround(m.x * kClientW / 14.882803f) == x && std::lround(m.y * 768 / 29.84375f) == y;
}

inline bool is_move(const std::string& line) { return line.rfind("move ", 0) == 0; }

// The pixel of the client area a move reports, back from the box's scale.
inline std::pair<int, int> pixel_of(const Move& m) {
    return {static_cast<int>(std::lround(m.x * kClientW / 14.882803f)),
            static_cast<int>(std::lround(m.y * 768 / 29.84375f))};
}
inline bool is_key(const std::string& line) { return line.rfind("key ", 0) == 0; }

// The probe started, activated and focused before each check.
class ProbeTest : public ProgramTest {
protected:
    void SetUp() override {
        app_.emplace(program(), program().probe_argv);
        input_.emplace(app_->display());
        ASSERT_TRUE(app_->open());
        ASSERT_TRUE(wait_activated(*app_)) << app_->proc().stderr_text();
        ASSERT_TRUE(app_->focused());
    }

    bool wait_activated(RunningWindow& probe) {
        return probe.proc()
            .wait_for_line([&](const std::string& l) { return program().line_text(l) == "activate"; },
                           program().activate_timeout)
            .has_value();
    }
    // The next line `want` accepts, without its line end.
    std::optional<std::string> next_line(bool (*want)(const std::string&), std::chrono::milliseconds timeout) {
        const auto line = app_->proc().wait_for_line(
            [&](const std::string& l) { return want(program().line_text(l)); }, timeout);
        return line ? std::optional<std::string>(program().line_text(*line)) : std::nullopt;
    }
    // The next line that is not a pointer move.
    std::optional<std::string> next_event(std::chrono::milliseconds timeout = 5s) {
        return next_line([](const std::string& l) { return !is_move(l); }, timeout);
    }
    // Moves the pointer to (x, y) in the client area and waits until the
    // probe has reported the move: the probe has then read all input made
    // before. When the pointer is there already it goes by a pixel beside
    // it, which is reported first, so that there is a move to report
    // (Windows reports none to where the pointer was, and merges moves that
    // wait in the queue into the last).
    ::testing::AssertionResult point_at(int x, int y) {
        if (pointer_position(app_->display(), app_->client()) == std::pair{x, y}) {
            if (auto r = moved_to(x + 1, y); !r) return r;
        }
        return moved_to(x, y);
    }
    ::testing::AssertionResult moved_to(int x, int y) {
        input_->move_to(app_->client(), x, y);
        const auto line = app_->proc().wait_for_line(
            [&](const std::string& l) {
                const auto m = parse_move(program().line_text(l));
                return m && pixel_of(*m) == std::pair{x, y};
            },
            5s);
        if (line) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no move reported at " << x << "," << y;
    }
    // Stops the probe (SIGSTOP) for as long as it lives, as a long frame
    // delay of the program would: input made meanwhile waits in the queue
    // and is read in one go when the probe goes on.
    class Stopped {
    public:
        explicit Stopped(ChildProcess& p) : pid_(p.pid()) { kill(pid_, SIGSTOP); }
        ~Stopped() { kill(pid_, SIGCONT); }
        Stopped(const Stopped&) = delete;
        Stopped& operator=(const Stopped&) = delete;

    private:
        pid_t pid_;
    };
    // Moves the pointer to (x, y) once the server has moved it to the last
    // place (a window manager's grab may hold the pointer a moment after a
    // press, and moves made meanwhile are reported at its last place), then
    // types "a", which keeps this move apart from the next in the queue
    // (Windows merges moves that wait there into the last).
    void move_apart(int x, int y) {
        input_->move_to(app_->client(), x, y);
        EXPECT_TRUE(wait_until([&] { return pointer_position(app_->display(), app_->client()) == std::pair{x, y}; },
                               5s))
            << "the server did not move the pointer to " << x << "," << y;
        input_->key(XK_a);
    }
    // The moves the probe reports up to the "x" typed last.
    std::vector<Move> moves_up_to_x() {
        std::vector<Move> moves;
        EXPECT_TRUE(app_->proc().wait_for_line(
            [&](const std::string& l) {
                if (const auto m = parse_move(program().line_text(l))) moves.push_back(*m);
                return program().line_text(l) == "key 120";
            },
            5s));
        return moves;
    }
    std::optional<Move> next_move_where(bool (*ok)(const Move&), std::chrono::milliseconds timeout = 5s) {
        const auto line = app_->proc().wait_for_line(
            [&](const std::string& l) {
                const auto m = parse_move(l);
                return m && ok(*m);
            },
            timeout);
        return line ? parse_move(*line) : std::nullopt;
    }

    std::optional<RunningWindow> app_;
    std::optional<Input> input_;
};

class Probe : public ProbeTest, public ::testing::WithParamInterface<ProgramUnderTest> {
protected:
    const ProgramUnderTest& program() const override { return GetParam(); }
};

TEST_P(Probe, PointerPositionsInTheBoxScale) {
    const Window w = app_->client();
    input_->move_to(w, 50, 50);
    input_->move_to(w, 0, 0);
    const auto origin = next_move_where([](const Move& m) { return m.x == 0 && m.y == 0; });
    ASSERT_TRUE(origin) << "no move at the top-left corner";
    EXPECT_EQ(origin->button, 0);
    EXPECT_EQ(origin->shift, 0);

    // The bottom row of the client area is only about two thirds down the
    // box, which reaches below the window.
    input_->move_to(w, 402, 502);
    const auto corner = next_move_where([](const Move& m) { return m.y > 19.0f; });
    ASSERT_TRUE(corner) << "no move at the bottom-right corner";
    EXPECT_NEAR(corner->x, 402 * 14.882803f / 403, 1e-4);
    EXPECT_NEAR(corner->y, 502 * 29.84375f / 768, 1e-4);
    EXPECT_LT(corner->y, 19.6f);
}

TEST_P(Probe, DragOutsideTheWindowReportsNegativePositions) {
    const Window w = app_->client();
    input_->move_to(w, 20, 20);
    input_->button_down();
    input_->move_to(w, -40, -30);
    const auto outside = next_move_where([](const Move& m) { return m.x < 0 && m.y < 0; });
    input_->button_up();
    ASSERT_TRUE(outside) << "no move reported outside the window while the button was held";
    EXPECT_EQ(outside->button, 1);
    EXPECT_NEAR(outside->x, -40 * 14.882803f / 403, 1e-4);
    EXPECT_NEAR(outside->y, -30 * 29.84375f / 768, 1e-4);
    // The program takes the release before the check ends. Under wine a
    // release that the program never took leaves the button down for the
    // next program in the prefix: its moves would all carry it.
    input_->key(XK_x);
    EXPECT_EQ(next_event(), std::optional<std::string>("key 120"));
}

// The move checked is the one to where the pointer went while held: under
// wine the window also reports, with nothing held, where the pointer stood
// when it appeared (the screen's centre when the server has just started).
TEST_P(Probe, MovesCarryButtonAndShiftStateAndRightButtonMakesNoClick) {
    const Window w = app_->client();
    input_->move_to(w, 30, 30);
    ASSERT_TRUE(next_move_where([](const Move& m) { return at_pixel(m, 30, 30); }));
    input_->key_down(XK_Shift_L);
    input_->button_down(3);
    input_->move_to(w, 60, 60);
    const auto held = next_move_where([](const Move& m) { return at_pixel(m, 60, 60); });
    input_->button_up(3);
    input_->key_up(XK_Shift_L);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->button, 2);
    EXPECT_EQ(held->shift, 1);
    EXPECT_EQ(next_event(700ms), std::nullopt);
}

TEST_P(Probe, ClickGivesClick) {
    input_->click(app_->client(), 200, 200);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
    EXPECT_EQ(next_event(700ms), std::nullopt);
}

TEST_P(Probe, ClickOnTheFreeStripGivesClick) {
    input_->click(app_->client(), 401, 501);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
}

// A press in the box whose release comes outside the window is no click:
// left of the window, and below it, where the box goes on but is not seen.
// The key typed after the release is the next event. (The pointer stays
// outside until then: Xvfb may give a release the position of a pointer
// move that follows it closely.)
TEST_P(Probe, PressReleasedOutsideTheWindowGivesNoClick) {
    const Window w = app_->client();
    struct Drag {
        int press_x, press_y, release_x, release_y;
    };
    // Pressed apart, so that the second press makes no double click.
    for (const Drag& d : {Drag{200, 200, -40, 100}, Drag{100, 300, 200, kClientH + 40}}) {
        SCOPED_TRACE(testing::Message() << "released at " << d.release_x << "," << d.release_y);
        input_->move_to(w, d.press_x, d.press_y);
        input_->button_down();
        input_->move_to(w, d.release_x, d.release_y);
        input_->button_up();
        input_->key(XK_x);
        EXPECT_EQ(next_event(), std::optional<std::string>("key 120"));
    }
}

// The pointer leaving the window with no button held is no move of the box,
// whichever side it leaves by; coming back in is an ordinary move.
TEST_P(Probe, LeavingTheWindowGivesNoMove) {
    const Window w = app_->client();
    for (const auto& [x, y] : {std::pair{-30, 200}, std::pair{200, -60}, std::pair{kClientW + 30, 200},
                               std::pair{200, kClientH + 30}}) {
        SCOPED_TRACE(testing::Message() << "left to " << x << "," << y);
        input_->move_to(w, 190, 190);
        input_->move_to(w, 200, 200);
        ASSERT_TRUE(app_->proc().wait_for_line(
            [&](const std::string& l) {
                const auto m = parse_move(program().line_text(l));
                return m && pixel_of(*m) == std::pair{200, 200};
            },
            5s));
        input_->move_to(w, x, y);
        input_->move_to(w, 150, 150);
        std::vector<std::pair<int, int>> between;
        const auto back = app_->proc().wait_for_line(
            [&](const std::string& l) {
                const auto m = parse_move(program().line_text(l));
                if (!m) return false;
                if (pixel_of(*m) == std::pair{150, 150}) return true;
                if (pixel_of(*m) != std::pair{200, 200}) between.push_back(pixel_of(*m));
                return false;
            },
            5s);
        EXPECT_TRUE(back) << "no move on coming back in";
        for (const auto& [mx, my] : between) ADD_FAILURE() << "a move at " << mx << "," << my << " while leaving";
    }
}

TEST_P(Probe, DoubleClickGivesClickThenDblClickOnly) {
    input_->double_click(app_->client(), 150, 150);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
    EXPECT_EQ(next_event(), std::optional<std::string>("dblclick"));
    EXPECT_EQ(next_event(700ms), std::nullopt) << "the second release must not click";
}

// Two clicks at one place made while the probe does not read its input, and
// read in one go afterwards: whether they make a double click goes by the time
// between them, not by when they were read.
TEST_P(Probe, ClicksReadLateAreTimedByWhenTheyWereMade) {
    struct Case {
        std::chrono::milliseconds apart;
        const char* second;  // what the second click gives
    };
    for (const Case& c : {Case{800ms, "click"}, Case{200ms, "dblclick"}}) {
        SCOPED_TRACE(testing::Message() << "clicks " << c.apart.count() << " ms apart");
        ASSERT_TRUE(point_at(150, 150));
        {
            const Stopped stopped(app_->proc());
            input_->button_down();
            input_->button_up();
            std::this_thread::sleep_for(c.apart);
            input_->button_down();
            input_->button_up();
        }
        EXPECT_EQ(next_event(), std::optional<std::string>("click"));
        EXPECT_EQ(next_event(), std::optional<std::string>(c.second));
        EXPECT_EQ(next_event(700ms), std::nullopt);
    }
}

// A quick drag out of the window and back, made while the probe does not
// read its input and read in one go afterwards: every position the pointer
// takes while the button is held reaches MouseMove once, in order, with the
// left button; none is lost or repeated.
TEST_P(Probe, DragOutAndBackReadLateReportsEachPositionOnce) {
    ASSERT_TRUE(point_at(50, 50));
    const std::vector<std::pair<int, int>> path = {{50, -20}, {60, 40}, {70, -25}};
    {
        const Stopped stopped(app_->proc());
        input_->button_down();
        for (const auto& [x, y] : path) move_apart(x, y);
        input_->button_up();
        input_->key(XK_x);
    }
    std::vector<std::pair<int, int>> held;  // where the moves with the left button held went
    for (const Move& m : moves_up_to_x()) {
        if (m.button & 1) held.push_back(pixel_of(m));
    }
    EXPECT_EQ(held, path);
}

// A move read late carries the modifiers held when it was made, not those
// held when it is read.
TEST_P(Probe, MoveReadLateCarriesTheModifiersOfItsMoment) {
    ASSERT_TRUE(point_at(50, 50));
    {
        const Stopped stopped(app_->proc());
        input_->key_down(XK_Shift_L);
        input_->key_down(XK_Control_L);
        move_apart(60, 60);
        input_->key_up(XK_Control_L);
        input_->key_up(XK_Shift_L);
        move_apart(70, 60);
        input_->key(XK_x);
    }
    std::vector<std::tuple<int, int, int>> moves;  // x, button, shift
    for (const Move& m : moves_up_to_x()) moves.emplace_back(pixel_of(m).first, m.button, m.shift);
    EXPECT_EQ(moves, (std::vector<std::tuple<int, int, int>>{{60, 0, 3}, {70, 0, 0}}));
}

// A drag that ends outside the window ends there: moves made outside after
// the release are no moves of the box, however late the release is read.
TEST_P(Probe, NoMovesOutsideAfterADragEndsThere) {
    ASSERT_TRUE(point_at(50, 50));
    input_->button_down();
    ASSERT_TRUE(moved_to(50, -20));
    {
        const Stopped stopped(app_->proc());
        input_->button_up();
        move_apart(80, -40);
        move_apart(90, -45);
        input_->key(XK_x);
    }
    for (const Move& m : moves_up_to_x()) ADD_FAILURE() << "a move at " << pixel_of(m).first << "," << pixel_of(m).second;
}

TEST_P(Probe, KeysThatTypeNoCharacterGiveNothing) {
    for (KeySym sym : {XK_Left, XK_Right, XK_Up, XK_Down, XK_F1, XK_Shift_L, XK_Control_L}) input_->key(sym);
    input_->key(XK_a);
    EXPECT_EQ(next_line(is_key, 5s), std::optional<std::string>("key 97"));
}

TEST_P(Probe, EscapeGives27AndEndsWithStatusZero) {
    input_->key(XK_Escape);
    EXPECT_EQ(next_line(is_key, 5s), std::optional<std::string>("key 27"));
    EXPECT_EQ(app_->proc().wait_exit(program().exit_timeout), std::optional<int>(0));
    EXPECT_TRUE(program().clean_stderr(app_->proc().stderr_text()));
}

TEST_P(Probe, SwitchingAwayAndBackDoesNotActivateAgain) {
    {
        RunningWindow other(program(), program().probe_argv);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(wait_activated(other));
        ASSERT_TRUE(other.focused());
        // Back to the first window, as its taskbar button would.
        request_activate(app_->display(), app_->client());
        ASSERT_TRUE(app_->focused());
        input_->key(XK_Escape);
        ASSERT_TRUE(app_->proc().wait_exit(program().exit_timeout));
    }
    int activations = 0;
    for (const std::string& l : app_->proc().take_lines()) activations += program().line_text(l) == "activate";
    EXPECT_EQ(activations, 0) << "Activate came again after the first";
}

class ProbeKeys : public ProbeTest, public ::testing::WithParamInterface<std::tuple<ProgramUnderTest, KeyCase>> {
protected:
    const ProgramUnderTest& program() const override { return std::get<0>(GetParam()); }
    const KeyCase& key_case() const { return std::get<1>(GetParam()); }
};

// Each character arrives once: the next key after it is the "x" typed next
// (Escape's character ends the probe, so nothing follows it). A key press
// that types nothing gives nothing: the next key is that "x".
TEST_P(ProbeKeys, TypedCharacterGivesItsCodeOnce) {
    input_->key(key_case().sym, key_case().held);
    if (key_case().code != KeyCase::kTypesNothing) {
        EXPECT_EQ(next_line(is_key, 5s), "key " + std::to_string(key_case().code));
        if (key_case().code == 27) return;
    }
    input_->key(XK_x);
    EXPECT_EQ(next_line(is_key, 5s), std::optional<std::string>("key 120"));
}

inline std::string key_case_name(const ::testing::TestParamInfo<ProbeKeys::ParamType>& info) {
    return std::get<1>(info.param).name;
}

}  // namespace wintest::checks

// Runs every check above against `program`: test names start with `name`/.
#define VELQ_PROGRAM_CHECKS(name, program)                                                              \
    INSTANTIATE_TEST_SUITE_P(name, ProgramWindow, ::testing::Values(program));                         \
    INSTANTIATE_TEST_SUITE_P(name, Probe, ::testing::Values(program));                                 \
    INSTANTIATE_TEST_SUITE_P(name, ProbeKeys,                                                          \
                             ::testing::Combine(::testing::Values(program),                            \
                                                ::testing::ValuesIn((program).typed_keys)),            \
                             ::wintest::checks::key_case_name)
