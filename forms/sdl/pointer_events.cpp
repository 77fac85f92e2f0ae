/*
 * Turns the X pointer events of one window into the box's Click, DblClick and MouseMove.
 * on_x_event drops other windows' events, turns each move straight into a MouseMove with buttons
 * and modifiers taken from the core state, and passes left presses and releases to left_press and
 * left_release. Those two share counted_, the press a later press may pair with, and clicking_,
 * whether the next release may make a Click. as_core_motion rewrites XInput 2 moves as core
 * MotionNotify events so that they take the same path.
 */
#include "forms/sdl/pointer_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstdlib>

namespace forms::sdl {
namespace {

std::int16_t buttons_of(unsigned state) {
    std::int16_t button = 0;
    if (state & Button1Mask) button |= 1;
    if (state & Button3Mask) button |= 2;  // right
    if (state & Button2Mask) button |= 4;  // middle
    return button;
}

std::int16_t modifiers_of(unsigned state) {
    std::int16_t shift = 0;
    if (state & ShiftMask) shift |= 1;
    if (state & ControlMask) shift |= 2;
    if (state & Mod1Mask) shift |= 4;  // Alt
    return shift;
}

// X's times are milliseconds in 32 bits that wrap about every 49.7 days.
std::uint32_t server_time(Time t) { return static_cast<std::uint32_t>(t); }

}  // namespace

PointerRules::PointerRules(unsigned long window, int box_width, int box_visible_height)
    : window_(window), box_width_(box_width), box_visible_height_(box_visible_height) {}

bool PointerRules::over_box(int x, int y) const {
    return x >= 0 && y >= 0 && x < box_width_ && y < box_visible_height_;
}

std::optional<BoxPointerEvent> PointerRules::on_x_event(const XEvent& e) {
    if (e.xany.window != window_) return std::nullopt;
    switch (e.type) {
        case ButtonPress:
            // Only button 1 reaches the click counting, so a right or middle press neither starts
            // nor breaks a double click.
            if (e.xbutton.button != Button1) return std::nullopt;
            return left_press(server_time(e.xbutton.time), e.xbutton.x, e.xbutton.y);
        case ButtonRelease:
            if (e.xbutton.button != Button1) return std::nullopt;
            return left_release(e.xbutton.x, e.xbutton.y);
        case MotionNotify:
            return BoxPointerEvent{BoxPointerEvent::Kind::MouseMove, buttons_of(e.xmotion.state),
                                   modifiers_of(e.xmotion.state), e.xmotion.x, e.xmotion.y};
        default:
            return std::nullopt;
    }
}

std::optional<BoxPointerEvent> PointerRules::left_press(std::uint32_t time, int x, int y) {
    // Unsigned difference: right across the wrap of the server's clock.
    const bool second = counted_ && time - counted_->time < kDoubleClickMs &&
                        std::abs(x - counted_->x) <= kDoubleClickDistance &&
                        std::abs(y - counted_->y) <= kDoubleClickDistance;
    if (second) {
        // The press after a double click starts a new count, and this
        // press's release makes no Click.
        counted_.reset();
        clicking_ = false;
        if (over_box(x, y)) return BoxPointerEvent{BoxPointerEvent::Kind::DblClick};
        return std::nullopt;
    }
    // counted_ is set here even when the press is outside the box, so that press can still pair
    // with the next one.
    counted_ = Press{time, x, y};
    // A press off the box can never end in a Click, whatever the release position.
    clicking_ = over_box(x, y);
    return std::nullopt;
}

std::optional<BoxPointerEvent> PointerRules::left_release(int x, int y) {
    const bool was_clicking = clicking_;
    clicking_ = false;
    // Both ends count: a press on the box, dragged off and released outside it, makes no Click.
    if (was_clicking && over_box(x, y)) return BoxPointerEvent{BoxPointerEvent::Kind::Click};
    return std::nullopt;
}

bool is_pointer_event(const XEvent& e) {
    return e.type == ButtonPress || e.type == ButtonRelease || e.type == MotionNotify;
}

bool as_core_motion(XEvent& e, int xi_opcode) {
    if (e.type != GenericEvent || e.xcookie.extension != xi_opcode || e.xcookie.evtype != XI_Motion ||
        e.xcookie.data == nullptr) {
        return false;
    }
    const auto& d = *static_cast<const XIDeviceEvent*>(e.xcookie.data);
    // The core state: modifiers in the low byte, buttons 1 to 5 above them.
    unsigned state = static_cast<unsigned>(d.mods.effective) & 0xFFu;
    for (int b = 1; b <= 5; ++b) {
        // buttons.mask_len counts bytes, hence the times 8; button 3 sets Button1Mask << 2, which
        // is Button3Mask. Buttons past the mask's end count as not held.
        if (b < d.buttons.mask_len * 8 && XIMaskIsSet(d.buttons.mask, b)) state |= Button1Mask << (b - 1);
    }
    XMotionEvent m{};
    m.type = MotionNotify;
    m.serial = e.xcookie.serial;
    m.send_event = e.xcookie.send_event;
    m.display = e.xcookie.display;
    m.window = d.event;
    m.root = d.root;
    m.subwindow = d.child;
    m.time = d.time;
    // Core positions are whole pixels; XInput 2 may give fractions.
    m.x = static_cast<int>(std::floor(d.event_x));
    m.y = static_cast<int>(std::floor(d.event_y));
    m.x_root = static_cast<int>(std::floor(d.root_x));
    m.y_root = static_cast<int>(std::floor(d.root_y));
    m.state = state;
    m.is_hint = NotifyNormal;
    m.same_screen = True;
    e.xmotion = m;
    return true;
}

}  // namespace forms::sdl
