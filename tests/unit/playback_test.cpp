// The playback loop driven through its commands: the transition table, the
// wrap cases, and the frame delay's counts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "player/Ostrivel.h"
#include "tests/support/scripted_runtime.h"

using namespace testing_support;

namespace {

// Puts the frame difference into -11..10, so a step across the wrap counts as one frame. Since C++
// % keeps the sign of its left operand, 33 is added before the second %, which keeps that operand
// in 12..54. Example: from 21 to 0 gives -21, then 12, then 1; from 0 to 21 gives 21, then 54 % 22
// = 10, then -1.
int Moved(int from, int to) { return ((to - from) % 22 + 22 + 11) % 22 - 11; }  // -11..10

enum class State { Start, Forward, Backward, Paused };
struct Snapshot {
    std::int16_t n, m, mm;
};
// The values of form.n, form.m and form.mm each state must leave. Forward and Backward differ only
// in which of m and mm is 1, and Paused clears n.
Snapshot Of(State s) {
    switch (s) {
        case State::Start: return {1, 0, 0};
        case State::Forward: return {1, 0, 1};
        case State::Backward: return {1, 1, 0};
        case State::Paused: return {0, 0, 0};
    }
    // Reached only if s holds a value outside the four enumerators; it keeps every path returning.
    return {};
}
// The key that gives each command.
constexpr int kNone = 0;

struct Transition {
    State before;
    int command_key;  // kNone, '-', '+', '/', '*'
    // The expected frame difference between pass 3 and pass 4, as Moved measures it.
    int moved;
    State after;
};

std::string Name(State s) {
    switch (s) {
        case State::Start: return "Start";
        case State::Forward: return "Forward";
        case State::Backward: return "Backward";
        case State::Paused: return "Paused";
    }
    return "?";
}

}  // namespace

// Twenty-two frames, numbered 0..21, with no input: passes 0..25 show 0..21, then 0..3 again.
TEST(Playback, FramesAfterStartRunForwardAndWrap) {
    Playthrough run(25);
    std::vector<int> expected;
    for (int pass = 0; pass <= 25; ++pass) expected.push_back(pass % 22);
    EXPECT_EQ(run.rt.shown, expected);
}

namespace {
void PrintTo(const Transition& t, std::ostream* os) {
    *os << Name(t.before) << " + key " << (t.command_key ? static_cast<char>(t.command_key) : '0');
}
}  // namespace

class Transitions : public ::testing::TestWithParam<Transition> {};

TEST_P(Transitions, MoveAndStateOnTheConsumingPass) {
    const Transition& t = GetParam();
    // Reach the state with a key in pass 1's delay, give the command in pass
    // 3's delay, look at pass 4.
    std::map<int, Batch> script;
    // Start needs no key, so it leaves pass 1's delay empty.
    if (t.before == State::Forward) script[1] = {Key('+')};
    if (t.before == State::Backward) script[1] = {Key('-')};
    if (t.before == State::Paused) script[1] = {Key('*')};
    // With kNone, pass 3's delay gets no input, so the row checks what the state does on its own.
    if (t.command_key != kNone) script[3] = {Key(t.command_key)};
    Playthrough run(4, script);

    // The frames around this pass are 3 and 4 in the start state, so a row's moved value is a
    // plain difference unless a wrap is crossed.
    EXPECT_EQ(Moved(run.Shown(3), run.Shown(4)), t.moved);
    const Snapshot want = Of(t.after);
    EXPECT_EQ(run.form.n, want.n);
    EXPECT_EQ(run.form.m, want.m);
    EXPECT_EQ(run.form.mm, want.mm);
}

// In Start and Paused, '/' and '*' show a step of -1 or +1 and then pause; in Forward and Backward
// they give 0 on the consuming pass. Each of '-' and '+' moves two frames from every state.
INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(Transition{State::Start, kNone, +1, State::Start},
                      Transition{State::Start, '-', -2, State::Backward},
                      Transition{State::Start, '+', +2, State::Forward},
                      Transition{State::Start, '/', -1, State::Paused},
                      Transition{State::Start, '*', +1, State::Paused},
                      Transition{State::Forward, kNone, +1, State::Forward},
                      Transition{State::Forward, '-', -2, State::Backward},
                      Transition{State::Forward, '+', +2, State::Forward},
                      Transition{State::Forward, '/', 0, State::Paused},
                      Transition{State::Forward, '*', 0, State::Paused},
                      Transition{State::Backward, kNone, -1, State::Backward},
                      Transition{State::Backward, '-', -2, State::Backward},
                      Transition{State::Backward, '+', +2, State::Forward},
                      Transition{State::Backward, '/', 0, State::Paused},
                      Transition{State::Backward, '*', 0, State::Paused},
                      Transition{State::Paused, kNone, 0, State::Paused},
                      Transition{State::Paused, '-', -2, State::Backward},
                      Transition{State::Paused, '+', +2, State::Forward},
                      Transition{State::Paused, '/', -1, State::Paused},
                      Transition{State::Paused, '*', +1, State::Paused}),
    [](const ::testing::TestParamInfo<Transition>& info) {
        // Any key other than kNone, '-', '+' and '/' is named StepForward; the table uses only '*'
        // there.
        const char* cmd = info.param.command_key == kNone ? "None"
                          : info.param.command_key == '-' ? "Backward"
                          : info.param.command_key == '+' ? "Forward"
                          : info.param.command_key == '/' ? "StepBack"
                                                          : "StepForward";
        return Name(info.param.before) + "_" + cmd;
    });

// script maps a pass number to the inputs given in that pass's delay; frame is what the given pass
// must show.
struct Case {
    const char* name;
    std::map<int, Batch> script;
    int pass;
    int frame;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Cases : public ::testing::TestWithParam<Case> {};

TEST_P(Cases, ShowsTheExpectedFrame) {
    const Case& c = GetParam();
    // The run stops at the pass being checked, so Shown(c.pass) is the last frame shown.
    Playthrough run(c.pass, c.script);
    EXPECT_EQ(run.Shown(c.pass), c.frame);
}

// In the start state pass p shows frame p % 22, which places each command.
INSTANTIATE_TEST_SUITE_P(
    WrapsAndSteps, Cases,
    ::testing::Values(
        Case{"StartAt7_StepForward", {{7, {Key('*')}}}, 8, 8},
        Case{"StartAt7_StepBack", {{7, {Key('/')}}}, 8, 6},
        Case{"ForwardAt7_StepForwardHolds", {{4, {Key('+')}}, {6, {Key('*')}}}, 7, 7},
        Case{"ForwardAt7_StepBackHolds", {{4, {Key('+')}}, {6, {Key('/')}}}, 7, 7},
        Case{"ForwardAt5_PlayForward", {{3, {Key('+')}}, {4, {Key('+')}}}, 5, 7},
        Case{"ForwardAt5_PlayForwardThenOne", {{3, {Key('+')}}, {4, {Key('+')}}}, 6, 8},
        Case{"PlayForwardAt20", {{20, {Key('+')}}}, 21, 0},
        Case{"PlayForwardAt21", {{21, {Key('+')}}}, 22, 1},
        Case{"PlayBackwardAt1", {{1, {Key('-')}}}, 2, 21},
        Case{"PlayBackwardAt0", {{22, {Key('-')}}}, 23, 20},
        Case{"BackwardFrom0", {{2, {Key('-')}}}, 4, 21},
        Case{"PausedAt0_StepBack", {{21, {Key('*')}}, {22, {Key('/')}}}, 23, 21},
        Case{"PausedAt21_StepForward", {{20, {Key('*')}}, {21, {Key('*')}}}, 22, 0},
        Case{"TwoCommandsInOneDelay_LaterWins", {{3, {Key('-'), Key('+')}}}, 4, 5},
        Case{"UnknownKeyAfterCommandKeepsIt", {{3, {Key('-'), Key('a')}}}, 4, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A '*' in pass 2's delay steps to 3 and pauses; every later pass shows frame 3 again, yet still
// counts its delay.
TEST(Playback, PausedPassesStillShowAndDelay) {
    Playthrough run(8, {{2, {Key('*')}}});
    for (int pass = 3; pass <= 8; ++pass) EXPECT_EQ(run.Shown(pass), 3);
    EXPECT_EQ(run.rt.counts.size(), 8u);  // one delay per pass
}

// A value of k with the loop count it must give.
struct DelayCase {
    float k;
    std::int64_t iterations;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << "k = " << c.k; }

class DelayCounts : public ::testing::TestWithParam<DelayCase> {};

// A non-negative k gives floor(k) + 1, so 2.5 gives 3 and 0.7 gives 1; a negative k or NaN gives
// 0.
TEST_P(DelayCounts, FloorPlusOneAndNoneBelowZero) {
    EXPECT_EQ(forms::counted_loop_iterations(GetParam().k), GetParam().iterations);
}

INSTANTIATE_TEST_SUITE_P(Table, DelayCounts,
                         ::testing::Values(DelayCase{1000000.0f, 1000001}, DelayCase{10000.0f, 10001},
                                           DelayCase{0.0f, 1}, DelayCase{0.7f, 1},
                                           DelayCase{2.5f, 3}, DelayCase{-0.5f, 0},
                                           DelayCase{-3.0f, 0},
                                           DelayCase{std::numeric_limits<float>::quiet_NaN(), 0}));

TEST(Playback, EachDelayCountsTheKOfItsMomentThenProcessesEvents) {
    // Pass 1 counts the start value; a move in its delay sets k for pass 2's
    // delay; a move to the left of the box makes k negative: no counting,
    // but events still run (the script goes on to pass 4).
    Playthrough run(4, {{1, {Move(1.0f, 0.5f)}}, {2, {Move(-1.0f, 2.0f)}}, {3, {Move(0.0f, 5.0f)}}});
    // Pass 1 counts the start value, 1000000 + 1. The move (1, 0.5) gives k = 1 * 60 * 0.5 = 30,
    // so 31. The move (-1, 2) gives -120, so 0. The move (0, 5) gives 0, so 1.
    EXPECT_EQ(run.rt.counts, (std::vector<std::int64_t>{1000001, 31, 0, 1}));
    // Events are still processed in the pass whose count is 0, so the script runs on until pass 4.
    EXPECT_EQ(run.rt.processings, AfterPass(4));
}
