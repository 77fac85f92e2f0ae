#pragma once
// Looking at and driving top-level windows of another process: finding them
// by title, reading their properties and pixels, and sending real input
// through the XTest extension (the server cannot tell it from a keyboard or
// mouse). Every input call flushes and syncs before it returns.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wintest {

using namespace std::chrono_literals;

// Polls `ready` every `every` until it is true or `timeout` has passed.
template <class Pred>
bool wait_until(Pred ready, std::chrono::milliseconds timeout, std::chrono::milliseconds every = 2ms);

// The viewable top-level client window whose title (_NET_WM_NAME, else
// WM_NAME) is `title`; when `pid` is given, only a window whose _NET_WM_PID
// is that process. Window managers reparent clients into frames, so the
// search goes down the whole tree. Nothing if none shows within `timeout`.
std::optional<Window> find_window(Display* d, const std::string& title, int pid = 0,
                                  std::chrono::milliseconds timeout = 10s,
                                  std::chrono::milliseconds every = 5ms);

// The window manager's frame around `client`: its ancestor just below the
// root, or the client itself when nobody reparented it.
Window frame_of(Display* d, Window client);

std::string window_title(Display* d, Window w);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;  // x, y relative to the root window
};
Rect root_geometry(Display* d, Window w);

struct SizeHints {
    bool has_min = false, has_max = false;
    int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};
std::optional<SizeHints> normal_hints(Display* d, Window w);

// Motif window manager hints: flags, functions, decorations, input mode, status.
struct MotifHints {
    static constexpr long kFlagFunctions = 1, kFlagDecorations = 2;
    static constexpr long kFuncAll = 1, kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8,
                          kFuncMaximize = 16, kFuncClose = 32;
    static constexpr long kDecorAll = 1, kDecorBorder = 2, kDecorResizeH = 4, kDecorTitle = 8,
                          kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64;
    long flags = 0, functions = 0, decorations = 0;
};
std::optional<MotifHints> motif_hints(Display* d, Window w);

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<std::array<long, 4>> frame_extents(Display* d, Window w);

// Asks the window manager to close the window, as a taskbar or its close
// shortcut would (_NET_CLOSE_WINDOW to the root window).
void request_close(Display* d, Window client);

// Asks the window manager to activate (raise and focus) the window, as a
// taskbar does when its button is clicked (_NET_ACTIVE_WINDOW).
void request_activate(Display* d, Window client);

// The window with the input focus, as the server sees it.
Window input_focus(Display* d);

// Where the server has the pointer, relative to the client area's top-left
// corner. While a client's grab freezes the pointer, input waits unprocessed
// and the pointer stays where it was.
std::pair<int, int> pointer_position(Display* d, Window client);

// --- Input -----------------------------------------------------------------

class Input {
public:
    explicit Input(Display* d);

    // Modifier keys to hold around a key press, combined with |.
    enum Held : unsigned { kNothingHeld = 0, kHoldCtrl = 1u << 0, kHoldShift = 1u << 1, kHoldAlt = 1u << 2 };

    // Presses and releases the key that types `sym`: with Shift when the
    // keysym sits on the shifted level (e.g. "+" on a US keyboard), inside
    // the modifier keys `held` (left Ctrl, left Shift, left Alt); a keysym
    // no key carries is first given a spare keycode.
    void key(KeySym sym, unsigned held = kNothingHeld);
    void key_down(KeySym sym);
    void key_up(KeySym sym);

    // Pointer to (x, y) relative to the client area's top-left corner;
    // negative and large values go outside the window.
    void move_to(Window client, int x, int y);
    void button_down(unsigned button = 1);
    void button_up(unsigned button = 1);
    void click(Window client, int x, int y, unsigned button = 1);
    // Two clicks at one place, well within the double-click time.
    void double_click(Window client, int x, int y);

private:
    struct KeyStroke {
        KeyCode code = 0;
        bool shift = false;
    };
    KeyStroke stroke_for(KeySym sym);
    void sync();

    Display* d_;
};

// --- Pixels ----------------------------------------------------------------

// A client area's pixels as 0xRRGGBB: on a visual of channel masks, each
// component scaled from its bits to 0..255; on a palette visual, each
// pixel's cell in the window's colormap.
struct Capture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
std::optional<Capture> capture(Display* d, Window client, int width, int height);
// The pixels of the client area's rectangle at (x, y); a thin band reads back
// far faster than the whole area.
std::optional<Capture> capture_rect(Display* d, Window client, int x, int y, int width, int height);

// 0xRRGGBB as capture() reads it back from a window that was given it on a
// visual with these masks: each component cut to the mask's top bits (as a
// program converting colours to such a visual does), then scaled back.
std::uint32_t as_shown_with_masks(std::uint32_t rgb, unsigned long red_mask, unsigned long green_mask,
                                  unsigned long blue_mask);

// --- Implementation of the template ----------------------------------------

template <class Pred>
bool wait_until(Pred ready, std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace wintest
