// Playback as the viewer steers it: the program in a real window, real keys
// and mouse actions through XTest. The program run here is the reporting
// player (tests/window/probe/reporting_player.cpp): the same window on the
// same run time, telling every event it is handed and every picture it sets.
// So the checks read the exact frames the program showed, pass by pass,
// relative to the input it got, however busy the machine is and however
// short a frame lasts; wherever the animation stands still, the screen must
// show that frame too.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/player_report.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr int kFrames = 22;
// Passes a frame must stay for to count as standing still: far more than
// the one or two a command takes to act.
constexpr std::size_t kStill = 6;

const FrameBand& band() {
    static const FrameBand b(FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames"));
    return b;
}

int mod22(int f) { return ((f % kFrames) + kFrames) % kFrames; }

// Frame 4 is the same picture as frame 0, so the screen shows both as 0.
int seen_as(int frame) {
    frame = mod22(frame);
    return frame == 4 ? 0 : frame;
}

// Names the cases of a table after their `name` field.
template <class Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

std::string list(const std::vector<int>& frames) {
    std::ostringstream s;
    for (std::size_t i = 0; i < frames.size(); ++i) s << (i ? " " : "") << frames[i];
    return s.str();
}

// Checks that `frames` (one per pass) go on from `from` by steps of `delta`.
::testing::AssertionResult steps_of(int delta, int from, const std::vector<int>& frames) {
    int at = from;
    for (int f : frames) {
        if (f != mod22(at + delta)) {
            return ::testing::AssertionFailure()
                   << "from " << from << " the frames went " << list(frames) << ", not by steps of " << delta;
        }
        at = f;
    }
    return ::testing::AssertionSuccess();
}

// The pointer's place in pixels of the client area, from a move the program
// was handed in the box's user scale.
std::optional<std::pair<int, int>> move_pixel(const std::string& event) {
    int button = 0, shift = 0;
    float x = 0, y = 0;
    if (std::sscanf(event.c_str(), "move %d %d %f %f", &button, &shift, &x, &y) != 4) return std::nullopt;
    return std::pair{static_cast<int>(std::lround(x * 403 / 14.882803f)),
                     static_cast<int>(std::lround(y * 768 / 29.84375f))};
}

// The reporting player, started with the pointer away from its window: over
// the window, the pointer would set the delay from its position as the
// window opens.
class Player {
public:
    Player()
        : session_(XSession::get()),
          d_(session_.display()),
          input_(d_),
          proc_(launch(session_, input_)),
          report_(proc_) {}

    // Window found and focused, Activate handed over, loading done: frame 0
    // set first, then frame 1 by the first pass of the loop.
    ::testing::AssertionResult start() {
        const std::optional<Window> w = find_window(d_, kTitle, proc_.pid(), 20s);
        if (!w) return ::testing::AssertionFailure() << "no window; stderr: " << proc_.stderr_text();
        client_ = *w;
        if (!wait_until([&] { return input_focus(d_) == client_; }, 10s)) {
            return ::testing::AssertionFailure() << "the window never got the input focus";
        }
        if (!report_.until_event("activate", 30s)) return ::testing::AssertionFailure() << "no Activate";
        const std::vector<int> first = report_.frames(2, 30s);
        if (first != std::vector<int>{0, 1}) {
            return ::testing::AssertionFailure() << "the first frames set were " << list(first) << ", not 0 then 1";
        }
        return ::testing::AssertionSuccess();
    }

    Input& input() { return input_; }
    Window client() const { return client_; }
    ChildProcess& proc() { return proc_; }
    ReportReader& report() { return report_; }
    // The frame set last.
    int shown() const { return report_.last_frame(); }

    // Reads the report up to the event `event` (as the probe writes it):
    // the frame set last is then the one the event came on.
    ::testing::AssertionResult handled(const std::string& event) {
        if (report_.until_event(event)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the program was never handed \"" << event << "\"";
    }
    // Likewise up to a pointer move to (x, y) in the client area.
    ::testing::AssertionResult handled_move(int x, int y) {
        if (report_.until_event([&](const std::string& e) { return move_pixel(e) == std::pair{x, y}; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the program was never handed the move to " << x << "," << y;
    }

    // The next pass sets frame `want`, and with no input it stays for
    // `passes` more passes and shows on the screen.
    ::testing::AssertionResult steps_to_and_stands(int want, std::size_t passes = kStill) {
        const int from = shown();
        const std::vector<int> next = report_.frames(1);
        if (next.empty()) return ::testing::AssertionFailure() << "the loop stopped";
        if (next[0] != mod22(want)) {
            return ::testing::AssertionFailure() << "from " << from << " to " << next[0] << ", expected " << mod22(want);
        }
        return stands(passes);
    }
    // The frame set last stays for `passes` passes and shows on the screen.
    ::testing::AssertionResult stands(std::size_t passes = kStill) {
        const int f = shown();
        const std::vector<int> next = report_.frames(passes);
        if (next.size() < passes) return ::testing::AssertionFailure() << "the loop stopped";
        for (int g : next) {
            if (g != f) return ::testing::AssertionFailure() << "moved on from " << f << " with no input: " << list(next);
        }
        int seen = -1;
        if (wait_until([&] { return (seen = band().which_frame(d_, client_)) == seen_as(f); }, 10s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "frame " << f << " stands, the screen shows " << seen;
    }

    // "/" from the start state: pauses after one step back. Returns the
    // frame it stands on.
    ::testing::AssertionResult pause(int& paused_on) {
        input_.key(XK_slash);
        if (auto h = handled("key 47"); !h) return h;
        if (auto s = steps_to_and_stands(shown() - 1); !s) {
            return s << " (\"/\" while playing from the start should stop one frame back)";
        }
        paused_on = shown();
        return ::testing::AssertionSuccess();
    }

private:
    static ChildProcess launch(const XSession& session, Input& input) {
        input.move_to(DefaultRootWindow(session.display()), 0, 0);
        return session.launch({VELQ_REPORTER_BIN});
    }

    XSession& session_;
    Display* d_;
    Input input_;
    ChildProcess proc_;
    ReportReader report_;
    Window client_ = 0;
};

// --- Start and speed ---------------------------------------------------------

// One frame a pass from the start. With the pointer over the box's top-left
// corner the delay count is almost 0, so a pass takes far less of the
// processor's time than at the start's count.
TEST(Playback, PlaysForwardFromTheStartAndFasterWithThePointerAtTheTopLeft) {
    Player p;
    ASSERT_TRUE(p.start());

    const std::vector<Report> start = p.report().shows(9);
    ASSERT_EQ(start.size(), 9u) << "playback stopped";
    std::vector<int> forward;
    for (const Report& r : start) forward.push_back(r.frame);
    EXPECT_TRUE(steps_of(1, 1, forward));

    p.input().move_to(p.client(), 2, 2);
    ASSERT_TRUE(p.handled_move(2, 2));
    const std::vector<Report> fast = p.report().shows(201);
    ASSERT_EQ(fast.size(), 201u) << "playback stopped";
    const auto per_pass = [](const std::vector<Report>& shows) {
        return static_cast<double>(shows.back().cpu_us - shows.front().cpu_us) / static_cast<double>(shows.size() - 1);
    };
    const double slow_us = per_pass(start), fast_us = per_pass(fast);
    EXPECT_GT(slow_us, 3 * fast_us) << "processor time a pass: " << slow_us << " us at the start, " << fast_us
                                    << " us with the pointer at the top-left";
}

// --- Keyboard ------------------------------------------------------------------

struct StepKey {
    const char* name;
    KeySym sym;
    int code;  // the character it types
    int delta;
};
void PrintTo(const StepKey& k, std::ostream* os) { *os << k.name; }

class PausedStep : public ::testing::TestWithParam<StepKey> {};

// While paused, each press moves exactly one frame and the animation stays
// paused; the pause itself holds over many delays.
TEST_P(PausedStep, EachPressMovesOneFrame) {
    const StepKey& key = GetParam();
    Player p;
    ASSERT_TRUE(p.start());
    int paused_on = -1;
    ASSERT_TRUE(p.pause(paused_on));

    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        p.input().key(key.sym);
        ASSERT_TRUE(p.handled("key " + std::to_string(key.code)));
        ASSERT_TRUE(p.steps_to_and_stands(p.shown() + key.delta, press == 3 ? kStill : 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PausedStep,
                         ::testing::Values(StepKey{"asterisk", XK_asterisk, 42, 1}, StepKey{"space", XK_space, 32, 1},
                                           StepKey{"period", XK_period, 46, 1}, StepKey{"slash", XK_slash, 47, -1},
                                           StepKey{"KP_Multiply", XK_KP_Multiply, 42, 1},
                                           StepKey{"KP_Divide", XK_KP_Divide, 47, -1}),
                         name_of<StepKey>);

struct PlayKey {
    const char* name;
    KeySym sym;
    int code;
    int direction;
    KeySym pause;  // a pause key that would step against the direction if it stepped at all
    int pause_code;
};
void PrintTo(const PlayKey& k, std::ostream* os) { *os << k.name; }

class PlayFromPause : public ::testing::TestWithParam<PlayKey> {};

// From a pause, a play key moves two frames on the pass that handles it and
// one on each pass after. The pause that follows stops on the frame shown.
TEST_P(PlayFromPause, FirstPassMovesTwoFramesThenOneEach) {
    const PlayKey& key = GetParam();
    Player p;
    ASSERT_TRUE(p.start());
    int paused_on = -1;
    ASSERT_TRUE(p.pause(paused_on));

    p.input().key(key.sym);
    ASSERT_TRUE(p.handled("key " + std::to_string(key.code)));
    const std::vector<int> played = p.report().frames(4);
    ASSERT_EQ(played.size(), 4u) << "playback did not go on: " << list(played);
    ASSERT_EQ(played[0], mod22(paused_on + 2 * key.direction))
        << "from " << paused_on << " the first frame was " << played[0] << ", expected a move of "
        << 2 * key.direction;
    EXPECT_TRUE(steps_of(key.direction, played[0], {played.begin() + 1, played.end()}));

    p.input().key(key.pause);
    ASSERT_TRUE(p.handled("key " + std::to_string(key.pause_code)));
    EXPECT_TRUE(p.stands()) << "a pause while playing must not step";
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayFromPause,
                         ::testing::Values(PlayKey{"plus", XK_plus, 43, 1, XK_slash, 47},
                                           PlayKey{"comma", XK_comma, 44, 1, XK_slash, 47},
                                           PlayKey{"minus", XK_minus, 45, -1, XK_asterisk, 42},
                                           PlayKey{"KP_Add", XK_KP_Add, 43, 1, XK_KP_Divide, 47},
                                           PlayKey{"KP_Subtract", XK_KP_Subtract, 45, -1, XK_KP_Multiply, 42}),
                         name_of<PlayKey>);

// --- Mouse mode 1 ------------------------------------------------------------------

struct PlayState {
    const char* name;
    KeySym key;     // gives the state
    int code;       // the character it types
    int direction;  // frames per pass in it: 1, -1, or 0 when paused
};
void PrintTo(const PlayState& s, std::ostream* os) { *os << s.name; }

class MouseMode1 : public ::testing::TestWithParam<PlayState> {};

// A click enters mouse mode 1: the pointer going down steps forward, going up
// steps back, resting stands. The next click puts back the play state of the
// first, from the frame mode 1 reached.
TEST_P(MouseMode1, PointerStepsFramesAndTheNextClickRestoresPlay) {
    const PlayState& state = GetParam();
    Player p;
    ASSERT_TRUE(p.start());
    Input& in = p.input();
    const Window w = p.client();

    in.key(state.key);
    ASSERT_TRUE(p.handled("key " + std::to_string(state.code)));
    if (state.direction == 0) {
        ASSERT_TRUE(p.steps_to_and_stands(p.shown() - 1)) << "no pause";
    } else {
        // Two frames on the pass that handles the key, then one a pass.
        const int from = p.shown();
        const std::vector<int> played = p.report().frames(4);
        ASSERT_EQ(played.size(), 4u);
        ASSERT_EQ(played[0], mod22(from + 2 * state.direction)) << "from " << from << ": " << list(played);
        ASSERT_TRUE(steps_of(state.direction, played[0], {played.begin() + 1, played.end()}));
    }

    // Into the window (which speeds playback up), click: mode 1. Nothing
    // changes until the first move, which pauses, stepping only if the
    // animation was paused.
    in.move_to(w, 200, 100);
    ASSERT_TRUE(p.handled_move(200, 100));
    in.button_down();
    in.button_up();
    ASSERT_TRUE(p.handled("click"));
    in.move_to(w, 200, 110);
    ASSERT_TRUE(p.handled_move(200, 110));
    ASSERT_TRUE(p.steps_to_and_stands(p.shown() + (state.direction == 0 ? 1 : 0)))
        << "the first move in mode 1 should stop the animation";

    struct Move {
        int y, delta;
    };
    const Move moves[] = {{120, 1}, {130, 1}, {140, 1}, {135, -1}, {125, -1}};
    for (const Move& m : moves) {
        SCOPED_TRACE("pointer to y " + std::to_string(m.y));
        in.move_to(w, 200, m.y);
        ASSERT_TRUE(p.handled_move(200, m.y));
        ASSERT_TRUE(p.steps_to_and_stands(p.shown() + m.delta)) << "with the pointer resting";
    }
    const int reached = p.shown();
    EXPECT_TRUE(p.stands()) << "with the pointer resting";

    // The click back to mode 0, in place (a move would be a command).
    in.button_down();
    in.button_up();
    ASSERT_TRUE(p.handled("click"));
    if (state.direction == 0) {
        EXPECT_TRUE(p.stands()) << "the pause did not come back";
    } else {
        const std::vector<int> after = p.report().frames(12);
        ASSERT_EQ(after.size(), 12u) << "playback did not go on after the second click: " << list(after);
        EXPECT_TRUE(steps_of(state.direction, reached, after)) << "playback must go on from " << reached;
    }

    in.key(XK_Escape);
    EXPECT_EQ(p.proc().wait_exit(10s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(PlayStates, MouseMode1,
                         ::testing::Values(PlayState{"Forward", XK_plus, 43, 1},
                                           PlayState{"Backward", XK_minus, 45, -1},
                                           PlayState{"Paused", XK_slash, 47, 0}),
                         name_of<PlayState>);

// --- Ending ------------------------------------------------------------------

struct Ending {
    const char* name;
    void (*act)(Player&);
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class Ends : public ::testing::TestWithParam<Ending> {};

TEST_P(Ends, WithStatusZero) {
    Player p;
    ASSERT_TRUE(p.start());
    GetParam().act(p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.proc().wait_exit(10s), std::optional<int>(0));
    EXPECT_EQ(p.proc().stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Input, Ends,
                         ::testing::Values(
                             // Both keys reach the program in one processing of
                             // events, held while they are typed: Escape is
                             // handled with "+" pending.
                             Ending{"EscapeWithACommandPending",
                                    [](Player& p) {
                                        ASSERT_TRUE(p.proc().stop());
                                        p.input().key(XK_plus);
                                        p.input().key(XK_Escape);
                                        std::this_thread::sleep_for(50ms);
                                        p.proc().resume();
                                        ASSERT_TRUE(p.handled("key 43"));
                                        const std::optional<Report> next = p.report().next();
                                        ASSERT_TRUE(next);
                                        EXPECT_EQ(next->line, "key 27") << "the keys came in different passes";
                                    }},
                             Ending{"DoubleClick",
                                    [](Player& p) { p.input().double_click(p.client(), 150, 150); }},
                             Ending{"DoubleClickInMouseMode1",
                                    [](Player& p) {
                                        // Mode 1 shows: the move after the click stops the animation.
                                        p.input().click(p.client(), 100, 100);
                                        ASSERT_TRUE(p.handled("click"));
                                        p.input().move_to(p.client(), 150, 150);
                                        ASSERT_TRUE(p.handled_move(150, 150));
                                        // From the start's play it steps one frame on.
                                        ASSERT_TRUE(p.steps_to_and_stands(p.shown() + 1))
                                            << "no mode 1 after the click";
                                        p.input().double_click(p.client(), 150, 150);
                                    }}),
                         name_of<Ending>);

}  // namespace
