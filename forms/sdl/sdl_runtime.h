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
// right of and below a 400 x 500 frame. The classic button-face grey, which
// is what a box without a picture shows on the original desktop.
inline constexpr std::uint32_t kBoxBackgroundRgb = 0xC0C0C0;

// Shows an already built window and runs the program in it; the same as
// run_application after the description has been read.
int run_built_window(BuiltWindow window, const FormFactory& make_form);

// Opens the window exactly as run_built_window does and hands its run time
// to `body`, with the empty box drawn and on screen but no event processed
// and Activate never raised: for benchmarks that time the run time's own
// work, one pass (set_box_picture, do_events) at a time. No form is attached,
// so input reaches no handler. The window closes when `body` returns.
// Returns 0, or 1 when SDL fails or `body` throws (message on stderr).
int with_opened_window(BuiltWindow window, const std::function<void(Runtime&)>& body);

}  // namespace forms::sdl
