// The pointer rules of the Linux backend as a table: sequences of X pointer
// events in, the picture box's events out. The events carry the times,
// places and held buttons of the moment they happened, whenever they are read.

// GoogleTest before Xlib, whose macros (None, Bool) break its headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "forms/sdl/pointer_events.h"

namespace forms::sdl {

// For GoogleTest's messages.
void PrintTo(const BoxPointerEvent& e, std::ostream* os) {
    switch (e.kind) {
        case BoxPointerEvent::Kind::Click: *os << "Click"; break;
        case BoxPointerEvent::Kind::DblClick: *os << "DblClick"; break;
        case BoxPointerEvent::Kind::MouseMove:
            *os << "MouseMove(button " << e.button << ", shift " << e.shift << ", " << e.x << "," << e.y << ")";
            break;
    }
}

namespace {

constexpr Window kOurs = 0x1200007;
constexpr Window kOther = 0x1400003;
constexpr int kBoxWidth = 403, kVisibleHeight = 503;

// The fields pointer events share (XButtonEvent, XMotionEvent).
template <class Fields>
void place(Fields& f, int type, Window w, Time time, int x, int y, unsigned state) {
    f.type = type;
    f.window = w;
    f.time = time;
    f.x = x;
    f.y = y;
    f.state = state;
}
XEvent press(Time time, int x, int y, unsigned button = Button1, Window w = kOurs) {
    XEvent e{};
    place(e.xbutton, ButtonPress, w, time, x, y, 0);
    e.xbutton.button = button;
    return e;
}
// A release carries the state before it: its own button still held.
XEvent release(Time time, int x, int y, unsigned button = Button1) {
    XEvent e{};
    place(e.xbutton, ButtonRelease, kOurs, time, x, y, Button1Mask << (button - 1));
    e.xbutton.button = button;
    return e;
}
XEvent motion(Time time, int x, int y, unsigned state = 0, Window w = kOurs) {
    XEvent e{};
    place(e.xmotion, MotionNotify, w, time, x, y, state);
    return e;
}

const BoxPointerEvent kClick{BoxPointerEvent::Kind::Click};
const BoxPointerEvent kDblClick{BoxPointerEvent::Kind::DblClick};
BoxPointerEvent move(std::int16_t button, std::int16_t shift, int x, int y) {
    return {BoxPointerEvent::Kind::MouseMove, button, shift, x, y};
}

std::vector<BoxPointerEvent> run(const std::vector<XEvent>& events) {
    PointerRules rules(kOurs, kBoxWidth, kVisibleHeight);
    std::vector<BoxPointerEvent> out;
    for (const XEvent& e : events) {
        if (const auto b = rules.on_x_event(e)) out.push_back(*b);
    }
    return out;
}

struct Case {
    std::string name;
    std::vector<XEvent> in;
    std::vector<BoxPointerEvent> out;
};

class PointerRulesTable : public ::testing::TestWithParam<Case> {};

TEST_P(PointerRulesTable, GivesTheBoxEvents) { EXPECT_EQ(run(GetParam().in), GetParam().out); }

// A click: press and release at (x, y) from `t` on.
std::vector<XEvent> click_at(Time t, int x, int y) { return {press(t, x, y), release(t + 40, x, y)}; }
std::vector<XEvent> joined(std::initializer_list<std::vector<XEvent>> parts) {
    std::vector<XEvent> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, PointerRulesTable,
    ::testing::Values(
        Case{"OneClick", click_at(1000, 200, 200), {kClick}},
        // Two clicks 0.8 s apart are two clicks, however late both are read.
        Case{"ClicksFarApartInTimeReadTogether", joined({click_at(1000, 150, 150), click_at(1800, 150, 150)}),
             {kClick, kClick}},
        // The double click is raised on the second press; its release makes no Click.
        Case{"TwoQuickPressesAtOnePlace", joined({click_at(1000, 150, 150), click_at(1200, 150, 150)}),
             {kClick, kDblClick}},
        Case{"SecondPressJustWithinTheTime", joined({click_at(1000, 150, 150), click_at(1499, 150, 150)}),
             {kClick, kDblClick}},
        Case{"SecondPressAtTheTimeLimit", joined({click_at(1000, 150, 150), click_at(1500, 150, 150)}),
             {kClick, kClick}},
        Case{"PressesFourPixelsApart", joined({click_at(1000, 150, 150), click_at(1100, 154, 146)}),
             {kClick, kDblClick}},
        Case{"PressesFivePixelsApartAcross", joined({click_at(1000, 150, 150), click_at(1100, 155, 150)}),
             {kClick, kClick}},
        Case{"PressesFivePixelsApartDown", joined({click_at(1000, 150, 150), click_at(1100, 150, 145)}),
             {kClick, kClick}},
        // The press after a double click starts a new count.
        Case{"FourQuickPresses",
             joined({click_at(1000, 150, 150), click_at(1100, 150, 150), click_at(1200, 150, 150),
                     click_at(1300, 150, 150)}),
             {kClick, kDblClick, kClick, kDblClick}},
        // The server's clock wraps after 2^32 ms; 0x150 ms after 0xFFFFFF00 is 0x50.
        Case{"TimeWrapping", joined({click_at(0xFFFFFF00u, 150, 150), click_at(0x50, 150, 150)}),
             {kClick, kDblClick}},
        Case{"PressThenReleaseLeftOfTheWindow", {press(1000, 200, 200), release(1300, -40, 100)}, {}},
        // The box reaches below the window, but that part is not seen.
        Case{"PressThenReleaseBelowTheWindow", {press(1000, 100, 300), release(1300, 100, kVisibleHeight)}, {}},
        Case{"ReleaseOnTheLastVisiblePixel",
             {press(1000, 100, 300), release(1300, kBoxWidth - 1, kVisibleHeight - 1)},
             {kClick}},
        Case{"OtherButtonsMakeNoClick",
             {press(1000, 100, 100, Button3), release(1040, 100, 100, Button3), press(1100, 100, 100, Button2),
              release(1140, 100, 100, Button2), press(1200, 100, 100, 4), release(1200, 100, 100, 4)},
             {}},
        // A right click between two quick left presses leaves them a double click.
        Case{"RightClickBetweenTwoLeftPresses",
             joined({click_at(1000, 150, 150), {press(1050, 150, 150, Button3), release(1060, 150, 150, Button3)},
                     click_at(1100, 150, 150)}),
             {kClick, kDblClick}},
        Case{"EventsOfAnotherWindow",
             {press(1000, 100, 100, Button1, kOther), motion(1010, 120, 120, 0, kOther)},
             {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Moves, PointerRulesTable,
    ::testing::Values(
        Case{"MoveOverTheBox", {motion(1000, 0, 0), motion(1010, 402, 502)}, {move(0, 0, 0, 0), move(0, 0, 402, 502)}},
        // Out of the window and back with the button held: every position
        // once, in order, and no Click for the release outside.
        Case{"DragOutAndBack",
             {press(1000, 50, 50), motion(1010, 50, -20, Button1Mask), motion(1020, 60, 40, Button1Mask),
              motion(1030, 70, -25, Button1Mask), release(1040, 70, -25)},
             {move(1, 0, 50, -20), move(1, 0, 60, 40), move(1, 0, 70, -25)}},
        Case{"DragOutAndBackInToRelease",
             {press(1000, 50, 50), motion(1010, -30, 60, Button1Mask), motion(1020, 60, 60, Button1Mask),
              release(1030, 60, 60)},
             {move(1, 0, -30, 60), move(1, 0, 60, 60), kClick}},
        // Buttons: 1 left, 2 right, 4 middle. Modifiers: 1 Shift, 2 Ctrl,
        // 4 Alt; Caps Lock and Num Lock are none of them.
        Case{"ButtonsAndModifiersOfTheMove",
             {motion(1000, 10, 10, Button3Mask | ShiftMask), motion(1010, 11, 10, Button2Mask | ControlMask),
              motion(1020, 12, 10, Button1Mask | Button3Mask | Mod1Mask | ControlMask),
              motion(1030, 13, 10, LockMask | Mod2Mask | Mod5Mask)},
             {move(2, 1, 10, 10), move(4, 2, 11, 10), move(3, 6, 12, 10), move(0, 0, 13, 10)}}),
    [](const auto& info) { return info.param.name; });

// --- XInput 2 moves ------------------------------------------------------------

constexpr int kXiOpcode = 131;

struct XiMove {
    XIDeviceEvent device{};
    unsigned char buttons[4]{};
    XEvent event{};

    XiMove(int evtype, double x, double y) {
        device.evtype = evtype;
        device.event = kOurs;
        device.time = 4242;
        device.event_x = x;
        device.event_y = y;
        device.buttons.mask_len = sizeof buttons;
        device.buttons.mask = buttons;
        event.xcookie.type = GenericEvent;
        event.xcookie.extension = kXiOpcode;
        event.xcookie.evtype = evtype;
        event.xcookie.data = &device;
    }
};

TEST(XInput2Move, BecomesTheCoreMoveItStandsFor) {
    XiMove m(XI_Motion, 12.75, -3.5);
    XISetMask(m.buttons, 1);
    XISetMask(m.buttons, 3);
    m.device.mods.effective = ShiftMask | Mod2Mask;
    ASSERT_TRUE(as_core_motion(m.event, kXiOpcode));
    EXPECT_EQ(m.event.type, MotionNotify);
    EXPECT_EQ(m.event.xmotion.window, kOurs);
    EXPECT_EQ(m.event.xmotion.time, 4242u);
    EXPECT_EQ(m.event.xmotion.x, 12);
    EXPECT_EQ(m.event.xmotion.y, -4);
    EXPECT_EQ(m.event.xmotion.state, unsigned{Button1Mask | Button3Mask | ShiftMask | Mod2Mask});
    EXPECT_EQ(run({m.event}), std::vector<BoxPointerEvent>{move(3, 1, 12, -4)});
}

TEST(XInput2Move, OtherEventsStayAsTheyAre) {
    XiMove raw(XI_RawMotion, 1, 1);
    EXPECT_FALSE(as_core_motion(raw.event, kXiOpcode));
    EXPECT_EQ(raw.event.type, GenericEvent);
    XiMove other_extension(XI_Motion, 1, 1);
    EXPECT_FALSE(as_core_motion(other_extension.event, kXiOpcode + 1));
    XiMove no_data(XI_Motion, 1, 1);
    no_data.event.xcookie.data = nullptr;
    EXPECT_FALSE(as_core_motion(no_data.event, kXiOpcode));
    XEvent core = motion(1000, 5, 5);
    EXPECT_FALSE(as_core_motion(core, kXiOpcode));
    EXPECT_EQ(core.xmotion.x, 5);
}

}  // namespace
}  // namespace forms::sdl
