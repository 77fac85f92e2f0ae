#include "tests/window/support/program_under_test.h"

#include <X11/keysym.h>

#include <algorithm>
#include <optional>

#include "tests/window/support/x_window.h"

namespace wintest {

const std::vector<KeyCase>& all_typed_keys() {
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
        {"Ctrl_A", XK_a, 1, true},     {"Ctrl_Z", XK_z, 26, true},
        {"Ctrl_bracketleft", XK_bracketleft, 27, true},
        {"Ctrl_backslash", XK_backslash, 28, true},
        {"Ctrl_bracketright", XK_bracketright, 29, true},
        {"e_acute", XK_eacute, 233},
    };
    return keys;
}

std::vector<KeyCase> typed_keys_except(std::initializer_list<std::string_view> names) {
    std::vector<KeyCase> keys;
    for (const KeyCase& k : all_typed_keys()) {
        if (std::find(names.begin(), names.end(), std::string_view(k.name)) == names.end()) keys.push_back(k);
    }
    return keys;
}

::testing::AssertionResult ProgramUnderTest::clean_stderr(const std::string& err) const {
    const bool clean = stderr_is_the_programs_alone ? err.empty() : err.find("velquoran:") == std::string::npos;
    if (clean) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "standard error: " << err;
}

std::string ProgramUnderTest::line_text(const std::string& line) const {
    if (crlf_lines && !line.empty() && line.back() == '\r') return line.substr(0, line.size() - 1);
    return line;
}

void PrintTo(const ProgramUnderTest& p, std::ostream* os) { *os << p.platform; }

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.name; }

RunningWindow::RunningWindow(const ProgramUnderTest& program, const std::vector<std::string>& argv,
                             bool stdin_pipe)
    : program_(program), d_(XSession::get().display()), proc_(XSession::get().launch(argv, {}, stdin_pipe)) {}

::testing::AssertionResult RunningWindow::open() {
    const std::optional<Window> w = find_window(d_, kWindowTitle, proc_.pid(), program_.window_timeout);
    if (!w) return ::testing::AssertionFailure() << "no window; stderr: " << proc_.stderr_text();
    client_ = *w;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunningWindow::focused() {
    if (wait_until([&] { return input_focus(d_) == client_; }, 10s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window never got the input focus";
}

}  // namespace wintest
