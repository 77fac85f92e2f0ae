#pragma once
// What the picture box hears of the pointer, decided from the X server's own
// pointer events rather than from SDL's. The program reads its input late,
// once per pass of its loop, and SDL stamps and counts clicks when it reads
// them and adds moves of its own for crossings; X events carry the time, the
// position and the buttons and modifiers held at the moment each happened,
// so what they mean does not depend on when they are read.
//
//  - MouseMove: one per X pointer move that X reports to the window. X
//    reports moves over the window and, while a button pressed in it is held
//    (the implicit grab), moves anywhere, each once; it reports no move for
//    the pointer leaving the window (a crossing is no move).
//  - DblClick: a left press within kDoubleClickMs of the left press before
//    it (X server time) and within kDoubleClickDistance pixels of it in x and
//    in y, when that press was no double click itself; raised on the press.
//  - Click: the left button's release over the box, after a left press over
//    the box that was no double click.

#include <cstdint>
#include <optional>

union _XEvent;  // Xlib's XEvent

namespace forms::sdl {

struct BoxPointerEvent {
    enum class Kind { Click, DblClick, MouseMove };
    Kind kind = Kind::MouseMove;
    // MouseMove only: the buttons held (1 left, 2 right, 4 middle), the
    // modifiers held (1 Shift, 2 Ctrl, 4 Alt) and the position in pixels
    // from the window's top-left corner, negative left of or above it.
    std::int16_t button = 0;
    std::int16_t shift = 0;
    int x = 0, y = 0;

    bool operator==(const BoxPointerEvent&) const = default;
};

class PointerRules {
public:
    static constexpr std::uint32_t kDoubleClickMs = 500;
    static constexpr int kDoubleClickDistance = 4;

    // `window`: the X window whose events count; the box covers its
    // top-left `box_width` x `box_visible_height` pixels.
    PointerRules(unsigned long window, int box_width, int box_visible_height);

    // The box's event for one X event, in the order X delivered them;
    // nothing for events that mean nothing to the box.
    std::optional<BoxPointerEvent> on_x_event(const _XEvent& e);

private:
    struct Press {
        std::uint32_t time;
        int x, y;
    };
    bool over_box(int x, int y) const;
    std::optional<BoxPointerEvent> left_press(std::uint32_t time, int x, int y);
    std::optional<BoxPointerEvent> left_release(int x, int y);

    unsigned long window_;
    int box_width_, box_visible_height_;
    std::optional<Press> counted_;  // the last left press, when it can start a double click
    bool clicking_ = false;         // a left press over the box that may end in a Click
};

// True for the X events PointerRules reads: presses, releases and moves.
bool is_pointer_event(const _XEvent& e);

// When `e` is an XInput 2 pointer move (XI_Motion of the extension with
// `xi_opcode`, its data fetched), rewrites it in place as the core
// MotionNotify it stands for and returns true. SDL asks the server for
// XInput 2 moves on its window, and the server then reports moves made with
// no button held that way only; moves during a drag still come as core
// MotionNotify.
bool as_core_motion(_XEvent& e, int xi_opcode);

}  // namespace forms::sdl
