/*
 * Supplies the data the real-window checks share, the messages GoogleTest prints for them, and the
 * handle on a started program. all_typed_keys holds one fixed table of key cases, which
 * typed_keys_except filters by name. ProgramUnderTest judges standard error and probe lines by its
 * platform flags. RunningWindow launches a process on the shared X session at construction; open()
 * then binds it to its window, and focused() can only pass after that.
 */
#include "tests/window/support/program_under_test.h"

#include <X11/keysym.h>

#include <algorithm>
#include <optional>

#include "tests/window/support/x_window.h"

namespace wintest {

const std::vector<KeyCase>& all_typed_keys() {
    // kTypesNothing is -1, so no real character code can be mistaken for "no key event".
    constexpr int kNothing = KeyCase::kTypesNothing;
    constexpr unsigned kCtrl = Input::kHoldCtrl, kShift = Input::kHoldShift, kAlt = Input::kHoldAlt;
    // Built once on the first call; the returned reference stays valid for the whole run. Ctrl
    // codes follow the control column: Ctrl_A gives 'a' 0x61 & 0x1F = 1, and Ctrl_bracketleft
    // gives 0x5B & 0x1F = 27.
    static const std::vector<KeyCase> keys = {
        {"plus", XK_plus, 43},         {"minus", XK_minus, 45},
        {"asterisk", XK_asterisk, 42}, {"slash", XK_slash, 47},
        {"period", XK_period, 46},     {"comma", XK_comma, 44},
        {"space", XK_space, 32},       {"KP_Add", XK_KP_Add, 43},
        {"KP_Subtract", XK_KP_Subtract, 45}, {"KP_Multiply", XK_KP_Multiply, 42},
        {"KP_Divide", XK_KP_Divide, 47},     {"KP_Decimal", XK_KP_Decimal, 46},
        {"KP_Enter", XK_KP_Enter, 13},
        {"Return", XK_Return, 13},     {"BackSpace", XK_BackSpace, 8},
        {"Tab", XK_Tab, 9},
        {"Ctrl_A", XK_a, 1, kCtrl},    {"Ctrl_Z", XK_z, 26, kCtrl},
        {"Ctrl_bracketleft", XK_bracketleft, 27, kCtrl},
        {"Ctrl_backslash", XK_backslash, 28, kCtrl},
        {"Ctrl_bracketright", XK_bracketright, 29, kCtrl},
        {"e_acute", XK_eacute, 233},
        // Ctrl types only the layout's control column: none of the command
        // characters, on the main keyboard or the keypad.
        {"Ctrl_minus", XK_minus, kNothing, kCtrl},       {"Ctrl_plus", XK_plus, kNothing, kCtrl},
        {"Ctrl_comma", XK_comma, kNothing, kCtrl},       {"Ctrl_period", XK_period, kNothing, kCtrl},
        {"Ctrl_asterisk", XK_asterisk, kNothing, kCtrl}, {"Ctrl_slash", XK_slash, kNothing, kCtrl},
        {"Ctrl_KP_Subtract", XK_KP_Subtract, kNothing, kCtrl},
        {"Ctrl_equal", XK_equal, kNothing, kCtrl},       {"Ctrl_Tab", XK_Tab, kNothing, kCtrl},
        {"Ctrl_space", XK_space, 32, kCtrl},
        {"Ctrl_Return", XK_Return, 10, kCtrl},           {"Ctrl_KP_Enter", XK_KP_Enter, 10, kCtrl},
        {"Ctrl_BackSpace", XK_BackSpace, 127, kCtrl},    {"Ctrl_Escape", XK_Escape, 27, kCtrl},
        {"Ctrl_Shift_A", XK_a, 1, kCtrl | kShift},       {"Ctrl_Shift_2", XK_2, 0, kCtrl | kShift},
        {"Ctrl_Shift_6", XK_6, 30, kCtrl | kShift},      {"Ctrl_Shift_minus", XK_minus, 31, kCtrl | kShift},
        {"Ctrl_Shift_bracketleft", XK_bracketleft, 27, kCtrl | kShift},
        {"Ctrl_Shift_space", XK_space, 0, kCtrl | kShift},
        // With Alt a key is a system key and types nothing, Escape included;
        // Ctrl with Alt is AltGr, which types nothing on the US layout.
        {"Alt_minus", XK_minus, kNothing, kAlt},         {"Alt_period", XK_period, kNothing, kAlt},
        {"Alt_a", XK_a, kNothing, kAlt},                 {"Alt_Return", XK_Return, kNothing, kAlt},
        {"Alt_Escape", XK_Escape, kNothing, kAlt},
        {"Ctrl_Alt_minus", XK_minus, kNothing, kCtrl | kAlt},
    };
    return keys;
}

// Keeps the table's order and compares whole names exactly; a name that matches no case removes
// nothing.
std::vector<KeyCase> typed_keys_except(std::initializer_list<std::string_view> names) {
    std::vector<KeyCase> keys;
    for (const KeyCase& k : all_typed_keys()) {
        if (std::find(names.begin(), names.end(), std::string_view(k.name)) == names.end()) keys.push_back(k);
    }
    return keys;
}

::testing::AssertionResult ProgramUnderTest::clean_stderr(const std::string& err) const {
    // Only the program's own "velquoran:" prefix counts as a complaint when other writers share
    // the stream; otherwise any byte at all fails.
    const bool clean = stderr_is_the_programs_alone ? err.empty() : err.find("velquoran:") == std::string::npos;
    if (clean) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "standard error: " << err;
}

std::string ProgramUnderTest::line_text(const std::string& line) const {
    // Removes a single trailing CR only when the platform ends its lines in CR LF, so "ready\r"
    // becomes "ready". Without that flag, or without the CR, the line comes back unchanged.
    if (crlf_lines && !line.empty() && line.back() == '\r') return line.substr(0, line.size() - 1);
    return line;
}

// GoogleTest finds these overloads by argument lookup in this namespace and prints the name
// instead of raw bytes.
void PrintTo(const ProgramUnderTest& p, std::ostream* os) { *os << p.platform; }

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

// The process starts here, before any window is looked for. program_ is kept as a reference, so
// the ProgramUnderTest must outlive this object. XSession::get() throws if the shared session
// cannot come up.
RunningWindow::RunningWindow(const ProgramUnderTest& program, const std::vector<std::string>& argv,
                             bool stdin_pipe)
    : program_(program), d_(XSession::get().display()), proc_(XSession::get().launch(argv, {}, stdin_pipe)) {}

::testing::AssertionResult RunningWindow::open() {
    // Matches both the fixed title and _NET_WM_PID equal to this child's pid, so a window left by
    // another process is not taken. client_ stays 0 until this succeeds.
    const std::optional<Window> w = find_window(d_, kWindowTitle, proc_.pid(), program_.window_timeout);
    if (!w) return ::testing::AssertionFailure() << "no window; stderr: " << proc_.stderr_text();
    client_ = *w;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunningWindow::focused() {
    // Compares the server's focus with client_, so it can only pass after open() has set client_.
    if (wait_until([&] { return input_focus(d_) == client_; }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window never got the input focus";
}

}  // namespace wintest
