#pragma once
// Linux backend of the forms run time (SDL2 window surface plus a few X11
// calls). forms::run_application is the entry the program uses; the pieces
// below are for tests and measurements that need the backend without the
// window description.

#include <cstdint>
#include <functional>

#include "forms/application.h"
#include "forms/window.h"

namespace forms::sdl {

// The colour of the picture box where no picture covers it: the free strips
// right of and below a 400 x 500 frame. The classic button-face grey.
inline constexpr std::uint32_t kBoxBackgroundRgb = 0xC0C0C0;

// Opens the window exactly as forms::run_built_window does and hands its run time
// to `body`, with the empty box drawn and on screen but no event processed
// and Activate never raised: for benchmarks that time the run time's own
// work, one pass (set_box_picture, do_events) at a time. No form is attached,
// so input reaches no handler. The window closes when `body` returns.
// Returns 0, or 1 when SDL fails or `body` throws (message on stderr).
int with_opened_window(BuiltWindow window, const std::function<void(Runtime&)>& body);

}  // namespace forms::sdl
