// Keyboard and mouse handlers: what each input writes, and what the loop
// then does with it.

#include <gtest/gtest.h>

#include <cmath>

#include "player/Ostrivel.h"
#include "tests/support/scripted_runtime.h"

using namespace testing_support;

namespace {

struct KeyCase {
    int code;
    int n_after;  // kUnchanged when the key must do nothing
};
constexpr int kUnchanged = 99;

}  // namespace

namespace {
void PrintTo(const KeyCase& c, std::ostream* os) { *os << "code " << c.code; }
}  // namespace

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, WriteOnlyTheirCommand) {
    ScriptedRuntime rt(0);
    Ostrivel form(rt);
    form.n = 1;
    form.l = 5;
    form.m = 0;
    form.mm = 1;
    form.k = 1234.5f;
    form.nm = 1;
    const std::int16_t code = static_cast<std::int16_t>(GetParam().code);
    form.OnPictureKeyPress(code);
    EXPECT_EQ(form.n, GetParam().n_after == kUnchanged ? 1 : GetParam().n_after);
    EXPECT_EQ(form.l, 5);
    EXPECT_EQ(form.mm, 1);
    EXPECT_EQ(form.k, 1234.5f);
    EXPECT_EQ(form.nm, 1);
    EXPECT_FALSE(rt.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(KeyCase{'-', -1}, KeyCase{'+', 3}, KeyCase{',', 3}, KeyCase{'/', -2},
                      KeyCase{'*', 2}, KeyCase{' ', 2}, KeyCase{'.', 2},
                      // nothing: neighbours of the command keys, letters, digits,
                      // Enter, Backspace, Tab, and codes above 127
                      KeyCase{'=', kUnchanged}, KeyCase{'_', kUnchanged}, KeyCase{'a', kUnchanged},
                      KeyCase{'P', kUnchanged}, KeyCase{'0', kUnchanged}, KeyCase{'9', kUnchanged},
                      KeyCase{13, kUnchanged}, KeyCase{8, kUnchanged}, KeyCase{9, kUnchanged},
                      KeyCase{0, kUnchanged}, KeyCase{128, kUnchanged}, KeyCase{171, kUnchanged},
                      KeyCase{255, kUnchanged}, KeyCase{256 + '+', kUnchanged},
                      KeyCase{-213, kUnchanged}, KeyCase{0x2212, kUnchanged}));

TEST(Keys, EscapeEndsInAnyStateAlsoWithACommandPending) {
    for (int nm : {0, 1}) {
        ScriptedRuntime rt(0);
        Ostrivel form(rt);
        form.nm = static_cast<std::int16_t>(nm);
        form.n = 3;
        const std::int16_t esc = 27;
        EXPECT_THROW(form.OnPictureKeyPress(esc), forms::EndProgram);
        EXPECT_TRUE(rt.ended);
        EXPECT_EQ(form.n, 3);
    }
}

TEST(Keys, EscapeInADelayShowsNoFurtherFrame) {
    Playthrough run(10, {{3, {Key('+'), Key(27), Key('-')}}});
    EXPECT_TRUE(run.rt.ended);
    EXPECT_EQ(run.rt.shown, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Mouse, FirstClickEntersModeOneAndSavesTheState) {
    Playthrough run(3, {{2, {Click()}}});
    EXPECT_EQ(run.form.nm, 1);
    EXPECT_EQ(run.form.n1, 1);
    EXPECT_EQ(run.form.m1, 0);
    EXPECT_EQ(run.form.mm1, 0);
    EXPECT_EQ(run.Shown(3), 3);  // entering mode 1 changes nothing that playback uses
    EXPECT_EQ(run.rt.counts.back(), 1000001);
}

TEST(Mouse, ClickInAndStraightOutRepeatsAPendingCommand) {
    // "*" and a click in pass 3's delay: the pass steps and pauses; the click
    // leaving mode 1 puts the pending step back, so it happens once more.
    Playthrough run(6, {{3, {Key('*'), Click()}}, {4, {Click()}}});
    EXPECT_EQ(run.Shown(4), 4);
    EXPECT_EQ(run.Shown(5), 5);
    EXPECT_EQ(run.Shown(6), 5);
    EXPECT_EQ(run.form.nm, 0);
}

TEST(Mouse, ModeOneStepsByVerticalMotion) {
    // Mode 1; the first move compares with yyy unset (0): down, so a step
    // forward; level gives a step forward too; up gives a step back; resting
    // does nothing.
    Playthrough run(8, {{1, {Click(), Move(3.0f, 0.0f)}},
                {2, {Move(4.0f, 0.0f)}},
                {3, {Move(4.0f, 5.0f), Move(4.0f, 2.0f)}},
                {4, {}},
                {5, {Move(1.0f, 2.0f)}}});
    // Pass 2 consumes 2 from the start state: +1 and pause.
    EXPECT_EQ(run.Shown(2), 2);
    EXPECT_EQ(run.Shown(3), 3);  // level: forward
    EXPECT_EQ(run.Shown(4), 2);  // last move of the delay went up: back one
    EXPECT_EQ(run.Shown(5), 2);  // resting
    EXPECT_EQ(run.Shown(6), 3);  // sideways: forward
    EXPECT_EQ(run.rt.counts.at(2), 10001);  // k = 10000 after a mode-1 move
    EXPECT_FLOAT_EQ(run.form.yyy, 2.0f);
}

// Playing forward ("+": m 0, mm 1) or backward ("-": m 1, mm 0), a click
// enters mode 1; moves there step (the first one consumes the play state's
// m and mm: it pauses where it is), then a click restores n, m and mm as
// they were, so playing goes on in the same direction.
struct ModeOneRoundTrip {
    const char* name;
    int play_key;
    std::vector<int> frames;  // shown by passes 3..10
};
void PrintTo(const ModeOneRoundTrip& c, std::ostream* os) { *os << c.name; }

class MouseModeOneRoundTrip : public ::testing::TestWithParam<ModeOneRoundTrip> {};

TEST_P(MouseModeOneRoundTrip, PlaysOnInTheSameDirection) {
    const ModeOneRoundTrip& c = GetParam();
    Playthrough run(10, {{1, {Key(c.play_key)}},
                         {3, {Click()}},
                         {4, {Move(1.0f, 5.0f)}},   // down: the pausing step
                         {5, {Move(1.0f, 8.0f)}},   // down: forward
                         {6, {Move(1.0f, 4.0f)}},   // up: back
                         {7, {Click()}}});
    const std::vector<int> shown(run.rt.shown.begin() + 3, run.rt.shown.end());
    EXPECT_EQ(shown, c.frames);
    EXPECT_EQ(run.form.nm, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MouseModeOneRoundTrip,
    ::testing::Values(ModeOneRoundTrip{"Forward", '+', {4, 5, 5, 6, 5, 6, 7, 8}},
                      ModeOneRoundTrip{"Backward", '-', {20, 19, 19, 20, 19, 18, 17, 16}}),
    [](const ::testing::TestParamInfo<ModeOneRoundTrip>& info) { return std::string(info.param.name); });

TEST(Mouse, ReenteringModeOneComparesWithTheLastModeOneHeight) {
    // Mode 1 with a move at height 10 (pass 2 steps to 2 and pauses); then
    // out, a move up to 2 in mode 0, back in, and a move down to 5: still
    // above 10, so a step back, not forward.
    Playthrough run(3, {{1, {Click(), Move(1.0f, 10.0f)}},
                {2, {Click(), Move(1.0f, 2.0f), Click(), Move(1.0f, 5.0f)}}});
    EXPECT_EQ(run.Shown(2), 2);
    EXPECT_EQ(run.Shown(3), 1);
    EXPECT_EQ(run.form.nm, 1);
    EXPECT_EQ(run.form.yyy, 5.0f);
}

TEST(Mouse, ClickDuringLoadingLeavesPlaybackPausedAfterTheNextClick) {
    Playthrough run(6, {{3, {Click()}}}, {{4, {Click()}}});
    // Loading's click entered mode 1 with everything unset; playback still
    // starts forward; the next click restores n unset: paused.
    EXPECT_EQ(run.Shown(3), 3);
    EXPECT_EQ(run.Shown(4), 3);
    EXPECT_EQ(run.Shown(6), 3);
    EXPECT_EQ(run.form.nm, 0);
    EXPECT_EQ(run.form.n, 0);
}

TEST(Mouse, MoveDuringLoadingKeepsOnlyItsHeight) {
    Playthrough run(2, {}, {{2, {Click(), Move(2.0f, 7.0f)}}});
    EXPECT_EQ(run.form.yyy, 7.0f);
    EXPECT_EQ(run.rt.counts.front(), 1000001);  // start value replaced the move's k
    EXPECT_EQ(run.Shown(2), 2);                 // and n
}

TEST(Mouse, ModeZeroMoveSetsKAndNeverN) {
    Playthrough run(3, {{1, {Key('/'), Move(14.882803f, 19.5f)}}});
    EXPECT_EQ(run.form.n, 0);  // the "/" was consumed; the move did not write n
    EXPECT_EQ(run.rt.counts.at(1), static_cast<std::int64_t>(
                                        std::floor(static_cast<float>(14.882803 * 60.0 * 19.5))) + 1);
}

TEST(Mouse, ModeZeroKIsRoundedOnceFromWiderProducts) {
    // Find a position where rounding each product to single differs from
    // rounding once; the handler must give the once-rounded value.
    bool found = false;
    for (int i = 1; i < 2000 && !found; ++i) {
        const float X = static_cast<float>(i) * 0.0074414f;
        const float Y = 19.43f - static_cast<float>(i) * 0.0031f;
        const float twice = (X * 60.0f) * Y;
        const float once = static_cast<float>((static_cast<double>(X) * 60.0) * static_cast<double>(Y));
        if (twice == once) continue;
        found = true;
        ScriptedRuntime rt(0);
        Ostrivel form(rt);
        const std::int16_t none = 0;
        form.OnPictureMouseMove(none, none, X, Y);
        EXPECT_EQ(form.k, once);
    }
    EXPECT_TRUE(found);
}

TEST(Mouse, ClickLeavingModeOneAfterAMoveLosesTheMovesCommand) {
    Playthrough run(4, {{1, {Key('/')}}, {2, {Click(), Move(1.0f, 3.0f), Click()}}});
    // Paused before; the move's step (2) was replaced by the restored 0.
    EXPECT_EQ(run.Shown(3), run.Shown(2));
    EXPECT_EQ(run.form.k, 10000.0f);
}

TEST(Mouse, DoubleClickEndsInEitherModeAfterItsClickToggles) {
    for (bool in_mode_one : {false, true}) {
        Batch batch;
        if (in_mode_one) batch.push_back(Click());
        batch.push_back(Click());
        batch.push_back(DblClick());
        Playthrough run(10, {{2, batch}});
        EXPECT_TRUE(run.rt.ended);
        EXPECT_EQ(run.form.nm, in_mode_one ? 0 : 1);
        EXPECT_EQ(run.rt.shown.size(), 3u);
    }
}
