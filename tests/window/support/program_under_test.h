#pragma once
// The program the real-window checks run against: how to start the program
// and its event probe, and, as plain data, where its platform differs in
// ways the checks must allow for (slower starts, what the window manager is
// offered, what else writes to standard error, line ends, which keys can be
// typed). The Linux build and the Windows build under wine each fill one in;
// program_checks.h holds the checks themselves.

// GoogleTest before Xlib, whose macros (None, Bool) break its headers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/window/support/process.h"
#include "tests/window/support/x_session.h"

namespace wintest {

inline constexpr const char* kWindowTitle =
    "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";

// A key press and the character code the program must get for it.
struct KeyCase {
    static constexpr int kTypesNothing = -1;  // `code` of a key press that raises no KeyPress

    const char* name;  // the test's name
    KeySym sym;
    int code;
    unsigned held = 0;  // modifier keys held, Input::Held
};

// For GoogleTest's messages: the case's name, not its bytes.
void PrintTo(const KeyCase& k, std::ostream* os);

// Every key the checks type: the main keyboard, the keypad, keys typed
// with Ctrl, Ctrl and Shift, Alt, or Ctrl and Alt as a Windows keyboard with
// the US layout types them, and a character no key of the test keyboard
// carries.
const std::vector<KeyCase>& all_typed_keys();
// all_typed_keys() without the ones named.
std::vector<KeyCase> typed_keys_except(std::initializer_list<std::string_view> names);

struct ProgramUnderTest {
    std::string platform;  // for messages: "Linux", "wine"
    std::vector<std::string> program_argv;
    std::vector<std::string> probe_argv;
    // The program telling what it shows (tests/window/probe/reporting_player.cpp).
    std::vector<std::string> reporter_argv;

    // How long to wait for the window to show, for the probe to report its
    // activation, for the first frames to play, and for the program to end.
    std::chrono::milliseconds window_timeout{15s};
    std::chrono::milliseconds activate_timeout{15s};
    std::chrono::milliseconds play_timeout{10s};
    std::chrono::milliseconds exit_timeout{10s};

    // Motif functions the platform offers the window manager on its own, on
    // top of moving, which is all the program asks for.
    long extra_motif_functions = 0;
    // True when nothing but the program writes to its standard error, which
    // must then stay empty; otherwise it must carry none of the program's
    // own messages.
    bool stderr_is_the_programs_alone = true;
    // How many pixels the centre of the window's frame may lie off the
    // screen's centre. The frame is the window manager's; where the program
    // centres a frame of another size, drawn by its own platform, the frame
    // seen is off centre by half the difference.
    int centring_tolerance_px = 1;
    // True when the probe's lines end in CR LF.
    bool crlf_lines = false;
    // What the program's standard error must say when it is started with no
    // display.
    std::string no_display_message = "DISPLAY";
    // Run to its end after that start, where it may leave behind what later
    // starts would meet.
    std::vector<std::string> after_start_without_display;
    std::vector<KeyCase> typed_keys;

    // Whether `err`, the standard error of a program that ran cleanly, shows
    // no complaint of the program's.
    ::testing::AssertionResult clean_stderr(const std::string& err) const;
    // One line of the probe's output without its line end.
    std::string line_text(const std::string& line) const;
};

// For GoogleTest's messages: the platform, not the bytes.
void PrintTo(const ProgramUnderTest& p, std::ostream* os);

// The program or the probe started in the test session, its window found.
class RunningWindow {
public:
    // With `stdin_pipe` the test writes the program's standard input.
    RunningWindow(const ProgramUnderTest& program, const std::vector<std::string>& argv, bool stdin_pipe = false);

    // Waits for the window and the focus; false (with a message) if either fails.
    ::testing::AssertionResult open();
    ::testing::AssertionResult focused();

    Display* display() const { return d_; }
    Window client() const { return client_; }
    ChildProcess& proc() { return proc_; }

private:
    const ProgramUnderTest& program_;
    Display* d_;
    ChildProcess proc_;
    Window client_ = 0;
};

}  // namespace wintest
