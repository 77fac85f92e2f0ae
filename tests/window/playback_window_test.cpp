// Playback as the viewer steers it: the real program in a real window, real
// keys and mouse actions through XTest, and the frames it shows read back
// from the screen.
//
// The playing speed depends on the machine and its load, so nothing here
// assumes one: each run measures its own frame period at the start speed and
// derives its waits from it, and the assertions are about the order of the
// frames seen, polled every millisecond or less. Input takes effect one or
// two frames after it is sent, so a check waits for the next new frame
// rather than for a time.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr int kFrames = 22;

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

// Where the animation may stand, given what the screen showed: one frame, or
// {0, 4} while the screen shows 0 and nothing has told them apart yet.
class Position {
public:
    explicit Position(int seen) {
        if (seen == 0) {
            frames_ = {0, 4};
        } else {
            frames_ = {seen};
        }
    }

    // The move by `delta` that ends on what the screen shows now; false (and
    // no change) when no move by `delta` gives that picture.
    bool moved(int delta, int seen) {
        std::set<int> next;
        for (int f : frames_) {
            if (seen_as(f + delta) == seen) next.insert(mod22(f + delta));
        }
        if (next.empty()) return false;
        frames_ = next;
        return true;
    }

    // The moves in [lo, hi] that would end on `seen`, smallest first.
    std::optional<int> move_to(int seen, int lo, int hi) const {
        std::optional<int> best;
        for (int d = lo; d <= hi; ++d) {
            for (int f : frames_) {
                if (seen_as(f + d) == seen && (!best || std::abs(d) < std::abs(*best))) best = d;
            }
        }
        return best;
    }

private:
    std::set<int> frames_;
};

// Checks that `seen` (the frames shown, each different from the one before,
// starting at `from`) goes by steps of `delta`.
::testing::AssertionResult steps_of(int delta, int from, const std::vector<int>& seen) {
    Position p(from);
    for (int f : seen) {
        if (!p.moved(delta, f)) {
            return ::testing::AssertionFailure()
                   << "from " << from << " the frames went " << list(seen) << ", not by steps of " << delta;
        }
    }
    return ::testing::AssertionSuccess();
}

struct Settled {
    int frame = -1;
    std::vector<int> seen;  // every frame shown while waiting, the first and the last included
};

// The program, started with the pointer away from its window: over the
// window, the pointer would set the delay from its position as the window
// opens.
class Player {
public:
    Player()
        : session_(XSession::get()), d_(session_.display()), input_(d_), proc_(launch(session_, input_)) {}

    // Window found and focused, loading done (the loop has shown frame 1 or
    // later), and the frame period at the start speed measured.
    ::testing::AssertionResult start() {
        const std::optional<Window> w = find_window(d_, kTitle, proc_.pid(), 20s);
        if (!w) return ::testing::AssertionFailure() << "no window; stderr: " << proc_.stderr_text();
        client_ = *w;
        if (!wait_until([&] { return input_focus(d_) == client_; }, 10s)) {
            return ::testing::AssertionFailure() << "the window never got the input focus";
        }
        if (!wait_until([&] { return frame() > 0; }, 30s, 1ms)) {
            return ::testing::AssertionFailure() << "the loop never showed a frame after frame 0";
        }
        // Three periods from four changes of frame.
        const auto first = next_frames(4, 30s);
        if (first.size() < 4) return ::testing::AssertionFailure() << "playback stopped: " << first.size();
        period_ = std::chrono::duration_cast<milliseconds>(first.back().at - first.front().at) / 3;
        return ::testing::AssertionSuccess();
    }

    Input& input() { return input_; }
    Window client() const { return client_; }
    ChildProcess& proc() { return proc_; }
    milliseconds period() const { return period_; }
    // Long enough to tell a paused animation from one that only waits for
    // its next frame, with room for a loaded machine.
    milliseconds still() const { return std::max<milliseconds>(700ms, 6 * period_); }

    int frame() const { return band().which_frame(d_, client_); }

    struct Change {
        int frame;
        Clock::time_point at;
    };
    // The next `count` changes of the frame shown; fewer if `timeout` passes.
    // `from` is the frame known to be on screen before the input that should
    // change it: on a loaded machine the change can come before the first
    // look, which must then count as a change already.
    std::vector<Change> next_frames(std::size_t count, milliseconds timeout,
                                    std::chrono::microseconds every = 1ms,
                                    std::optional<int> from = std::nullopt) {
        std::vector<Change> out;
        int shown = from ? *from : frame();
        const auto deadline = Clock::now() + timeout;
        while (out.size() < count && Clock::now() < deadline) {
            std::this_thread::sleep_for(every);
            const int f = frame();
            if (f != shown) {
                out.push_back({f, Clock::now()});
                shown = f;
            }
        }
        return out;
    }
    std::vector<int> next_frame_numbers(std::size_t count, milliseconds timeout,
                                        std::chrono::microseconds every = 1ms,
                                        std::optional<int> from = std::nullopt) {
        std::vector<int> out;
        for (const Change& c : next_frames(count, timeout, every, from)) out.push_back(c.frame);
        return out;
    }

    // Waits until the frame has stayed the same for `still`.
    std::optional<Settled> settle(milliseconds still, milliseconds timeout = 20s) {
        Settled s;
        s.frame = frame();
        s.seen = {s.frame};
        auto since = Clock::now();
        const auto deadline = since + timeout;
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            const int f = frame();
            if (f != s.frame) {
                s.frame = f;
                s.seen.push_back(f);
                since = Clock::now();
            } else if (Clock::now() - since >= still) {
                return s;
            }
        }
        return std::nullopt;
    }

    // True when the frame stays `f` for `span`.
    bool holds(int f, milliseconds span) {
        return !wait_until([&] { return frame() != f; }, span, 1ms);
    }

    // "/" from the start state: pauses after one step back. Returns the
    // frame it stands on.
    ::testing::AssertionResult pause(int& paused_on) {
        input_.key(XK_slash);
        const std::optional<Settled> s = settle(std::max<milliseconds>(1s, still()));
        if (!s) return ::testing::AssertionFailure() << "\"/\" did not stop the animation";
        if (s->frame < 0) return ::testing::AssertionFailure() << "no frame shown after \"/\"";
        if (s->seen.size() < 2) return ::testing::AssertionFailure() << "no frame came after \"/\"";
        const int before = s->seen[s->seen.size() - 2];
        if (!Position(before).moved(-1, s->frame)) {
            return ::testing::AssertionFailure()
                   << "\"/\" while playing from the start should stop one frame back; frames seen: "
                   << list(s->seen);
        }
        paused_on = s->frame;
        return ::testing::AssertionSuccess();
    }

private:
    static ChildProcess launch(const XSession& session, Input& input) {
        input.move_to(DefaultRootWindow(session.display()), 0, 0);
        return session.launch({VELQUORAN_BIN});
    }

    XSession& session_;
    Display* d_;
    Input input_;
    ChildProcess proc_;
    Window client_ = 0;
    milliseconds period_{};
};

// --- Start and speed ---------------------------------------------------------

TEST(Playback, PlaysForwardFromTheStartAndFasterWithThePointerAtTheTopLeft) {
    Player p;
    ASSERT_TRUE(p.start());

    const int from = p.frame();
    const auto start = Clock::now();
    const std::vector<int> forward = p.next_frame_numbers(8, 30s);
    const double start_rate = 8 / std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(forward.size(), 8u) << "playback stopped";
    EXPECT_TRUE(steps_of(1, from, forward));

    // Over the box's top-left corner the delay count is almost 0.
    p.input().move_to(p.client(), 2, 2);
    ASSERT_FALSE(p.next_frame_numbers(1, 10s).empty());
    const auto fast_start = Clock::now();
    const std::size_t changes = p.next_frames(100000, 1s, 250us).size();
    const double fast_rate = changes / std::chrono::duration<double>(Clock::now() - fast_start).count();
    EXPECT_GT(fast_rate, 3 * start_rate) << "frames per second: " << start_rate << " at the start, "
                                         << fast_rate << " with the pointer at the top-left";
}

// --- Keyboard ------------------------------------------------------------------

struct StepKey {
    const char* name;
    KeySym sym;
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

    Position at(paused_on);
    int shown = paused_on;
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        p.input().key(key.sym);
        const std::vector<int> next = p.next_frame_numbers(1, 10s, 1ms, shown);
        ASSERT_EQ(next.size(), 1u) << "the frame did not change";
        ASSERT_TRUE(at.moved(key.delta, next[0]))
            << "from " << shown << " to " << next[0] << ", expected a step of " << key.delta;
        shown = next[0];
        ASSERT_TRUE(p.holds(shown, press == 3 ? p.still() : 3 * p.period()))
            << "moved on from " << shown << " without a key";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PausedStep,
                         ::testing::Values(StepKey{"asterisk", XK_asterisk, 1}, StepKey{"space", XK_space, 1},
                                           StepKey{"period", XK_period, 1}, StepKey{"slash", XK_slash, -1},
                                           StepKey{"KP_Multiply", XK_KP_Multiply, 1},
                                           StepKey{"KP_Divide", XK_KP_Divide, -1}),
                         name_of<StepKey>);

struct PlayKey {
    const char* name;
    KeySym sym;
    int direction;
    KeySym pause;  // a pause key that would step against the direction if it stepped at all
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
    const std::vector<int> played = p.next_frame_numbers(4, 30s, 1ms, paused_on);
    ASSERT_EQ(played.size(), 4u) << "playback did not go on: " << list(played);
    Position at(paused_on);
    ASSERT_TRUE(at.moved(2 * key.direction, played[0]))
        << "from " << paused_on << " the first frame was " << played[0] << ", expected a move of "
        << 2 * key.direction;
    EXPECT_TRUE(steps_of(key.direction, played[0], {played.begin() + 1, played.end()}));

    p.input().key(key.pause);
    const std::optional<Settled> s = p.settle(p.still());
    ASSERT_TRUE(s) << "the pause key did not stop the animation";
    EXPECT_TRUE(steps_of(key.direction, s->seen.front(), {s->seen.begin() + 1, s->seen.end()}))
        << "a pause while playing must not step";
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayFromPause,
                         ::testing::Values(PlayKey{"plus", XK_plus, 1, XK_slash},
                                           PlayKey{"comma", XK_comma, 1, XK_slash},
                                           PlayKey{"minus", XK_minus, -1, XK_asterisk},
                                           PlayKey{"KP_Add", XK_KP_Add, 1, XK_KP_Divide},
                                           PlayKey{"KP_Subtract", XK_KP_Subtract, -1, XK_KP_Multiply}),
                         name_of<PlayKey>);

// --- Mouse mode 1 ------------------------------------------------------------------

struct PlayState {
    const char* name;
    KeySym key;     // gives the state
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
    if (state.direction == 0) {
        ASSERT_TRUE(p.settle(p.still())) << "no pause";
    } else {
        // The key acts one or two frames later; by the fifth frame it plays
        // its way.
        const std::vector<int> played = p.next_frame_numbers(5, 30s);
        ASSERT_EQ(played.size(), 5u);
        ASSERT_TRUE(steps_of(state.direction, played[2], {played.begin() + 3, played.end()}));
    }

    // Into the window (which speeds playback up), click: mode 1. Nothing
    // changes until the first move, which pauses, stepping only if the
    // animation was paused.
    in.move_to(w, 200, 100);
    in.button_down();
    in.button_up();
    in.move_to(w, 200, 110);
    const std::optional<Settled> stood = p.settle(p.still());
    ASSERT_TRUE(stood) << "the first move in mode 1 did not stop the animation";
    ASSERT_GE(stood->frame, 0);

    struct Move {
        int y, delta;
    };
    const Move moves[] = {{120, 1}, {130, 1}, {140, 1}, {135, -1}, {125, -1}};
    Position at(stood->frame);
    int shown = stood->frame;
    for (const Move& m : moves) {
        SCOPED_TRACE("pointer to y " + std::to_string(m.y));
        in.move_to(w, 200, m.y);
        const std::vector<int> next = p.next_frame_numbers(1, 10s, 1ms, shown);
        ASSERT_EQ(next.size(), 1u) << "the frame did not change";
        ASSERT_TRUE(at.moved(m.delta, next[0]))
            << "from " << shown << " to " << next[0] << ", expected a step of " << m.delta;
        shown = next[0];
        ASSERT_TRUE(p.holds(shown, 200ms)) << "moved on from " << shown << " with the pointer resting";
    }
    EXPECT_TRUE(p.holds(shown, p.still())) << "moved on from " << shown << " with the pointer resting";

    // The click back to mode 0, in place (a move would be a command).
    in.button_down();
    in.button_up();
    if (state.direction == 0) {
        EXPECT_TRUE(p.holds(shown, p.still())) << "the pause did not come back";
    } else {
        // Playing again, at mode 1's short delay: count the direction of
        // the steps seen, in case the poll misses a frame.
        const std::vector<int> after = p.next_frame_numbers(24, 10s, 250us);
        ASSERT_GE(after.size(), 12u) << "playback did not go on after the second click: " << list(after);
        EXPECT_TRUE(at.move_to(after[0], std::min(state.direction, 5 * state.direction),
                               std::max(state.direction, 5 * state.direction)))
            << "from " << shown << " playback went on at " << after[0] << ", not from there";
        int with = 0, against = 0;
        for (std::size_t i = 1; i < after.size(); ++i) {
            const std::optional<int> d = Position(after[i - 1]).move_to(after[i], -10, 10);
            if (d && *d * state.direction > 0) ++with;
            if (d && *d * state.direction < 0) ++against;
        }
        EXPECT_GE(with, 4 * against + 1) << "the wrong way: " << shown << " then " << list(after);
    }

    in.key(XK_Escape);
    EXPECT_EQ(p.proc().wait_exit(10s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(PlayStates, MouseMode1,
                         ::testing::Values(PlayState{"Forward", XK_plus, 1},
                                           PlayState{"Backward", XK_minus, -1},
                                           PlayState{"Paused", XK_slash, 0}),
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
                             // Both keys within one delay: Escape is handled with "+" pending.
                             Ending{"EscapeWithACommandPending",
                                    [](Player& p) {
                                        p.input().key(XK_plus);
                                        p.input().key(XK_Escape);
                                    }},
                             Ending{"DoubleClick",
                                    [](Player& p) { p.input().double_click(p.client(), 150, 150); }},
                             Ending{"DoubleClickInMouseMode1",
                                    [](Player& p) {
                                        // Mode 1 shows: the move after the click stops the animation.
                                        p.input().click(p.client(), 100, 100);
                                        p.input().move_to(p.client(), 150, 150);
                                        ASSERT_TRUE(p.settle(p.still())) << "no mode 1 after the click";
                                        p.input().double_click(p.client(), 150, 150);
                                    }}),
                         name_of<Ending>);

}  // namespace
