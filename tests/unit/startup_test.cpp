// Loading: the frame table fills in frame order with events let run between
// the fillings, frame 0 shows first, and Escape during loading ends it.

#include <gtest/gtest.h>

#include "player/Ostrivel.h"
#include "tests/support/scripted_runtime.h"

using namespace testing_support;

TEST(Startup, LoadsInFrameOrderWithEventsAfterEachSlot) {
    ScriptedRuntime rt(kLoadingProcessings);  // ends at the first pass's delay
    Ostrivel form(rt);
    rt.Attach(form);
    rt.Run();

    std::vector<std::string> expected = {"take Image1", "show 0"};
    for (int i = 2; i <= 22; ++i) {
        expected.push_back("take Image" + std::to_string(i));
        expected.push_back("events");
    }
    expected.push_back("show 1");  // the first pass
    expected.push_back("events");  // its delay, where the script ends
    EXPECT_EQ(rt.log, expected);
    EXPECT_FALSE(rt.ended);
}

TEST(Startup, StartValuesReplaceWhatInputDuringLoadingWrote) {
    ScriptedRuntime rt(AfterPass(3) - 1);
    Ostrivel form(rt);
    rt.Attach(form);
    rt.At(AfterLoadingSlot(5), {Key('-'), Move(10, 10)});
    rt.Run();
    EXPECT_EQ(rt.shown, (std::vector<int>{0, 1, 2, 3}));  // forward, as without the key
    EXPECT_EQ(rt.counts, (std::vector<std::int64_t>{1000001, 1000001, 1000001}));
}

class EndDuringLoading : public ::testing::TestWithParam<Batch> {};

TEST_P(EndDuringLoading, LeavesTheRemainingSlotsEmpty) {
    ScriptedRuntime rt(100);
    Ostrivel form(rt);
    rt.Attach(form);
    rt.At(AfterLoadingSlot(5), GetParam());
    rt.Run();
    EXPECT_TRUE(rt.ended);
    EXPECT_EQ(rt.taken.size(), 6u);  // Image1..Image6, then it stopped
    EXPECT_EQ(rt.shown, std::vector<int>{0});
    EXPECT_EQ(form.n, 0);  // start values never set
}

INSTANTIATE_TEST_SUITE_P(EscapeOrDoubleClick, EndDuringLoading,
                         ::testing::Values(Batch{Key(27)}, Batch{Click(), DblClick()}));
