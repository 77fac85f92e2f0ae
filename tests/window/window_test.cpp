// The Linux program in a real X server with a window manager: every check of
// support/program_checks.h against build/velquoran and its event probe.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/support/program_checks.h"

namespace {

using namespace wintest;
using namespace wintest::checks;

ProgramUnderTest linux_program() {
    ProgramUnderTest p;
    p.platform = "Linux";
    p.program_argv = {VELQUORAN_BIN};
    p.probe_argv = {VELQ_PROBE_BIN};
    p.reporter_argv = {VELQ_REPORTER_BIN};
    p.typed_keys = all_typed_keys();
    return p;
}

VELQ_PROGRAM_CHECKS(Linux, linux_program());

// A video driver the user chose is theirs to have, display or not: the
// program starts on it and runs, with no complaint about the display.
TEST(LinuxProgram, RunsOnAVideoDriverChosenWithoutADisplay) {
    ChildProcess p = XSession::get().launch({VELQUORAN_BIN}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"});
    EXPECT_EQ(p.wait_exit(1500ms), std::nullopt) << "ended; standard error: " << p.stderr_text();
    EXPECT_EQ(p.stderr_text().find("velquoran:"), std::string::npos) << p.stderr_text();
}

// The AltGr key of another layout is not Alt: what it types is typed, while
// Alt types nothing. (SDL takes that key for the right Alt key; the X key
// event tells them apart, Mod5 and Mod1.) Linux only: wine keeps the
// keyboard layout it found at start.
TEST(LinuxProgram, AltGrOfAnotherLayoutTypesItsCharacter) {
    const std::string setxkbmap = "/usr/bin/setxkbmap";
    if (access(setxkbmap.c_str(), X_OK) != 0) GTEST_SKIP() << setxkbmap << " is not installed";
    // The German layout for this test's length, the US layout again after it.
    struct Layout {
        std::string tool;
        bool set(const char* name) const {
            return XSession::get().launch({tool, name}).wait_exit(10s) == std::optional<int>(0);
        }
        ~Layout() { set("us"); }
    } layout{setxkbmap};
    ASSERT_TRUE(layout.set("de"));

    const ProgramUnderTest program = linux_program();
    RunningWindow probe(program, program.probe_argv);
    ASSERT_TRUE(probe.open());
    ASSERT_TRUE(probe.focused());
    ASSERT_TRUE(probe.proc().wait_for_line("activate", program.activate_timeout));
    Input input(probe.display());
    input.key_down(XK_ISO_Level3_Shift);
    input.key(XK_q);  // "@"
    input.key_up(XK_ISO_Level3_Shift);
    input.key(XK_q, Input::kHoldAlt);
    input.key(XK_x);
    std::vector<std::string> keys;
    ASSERT_TRUE(probe.proc().wait_for_line(
        [&](const std::string& l) {
            if (l.rfind("key ", 0) == 0) keys.push_back(l);
            return l == "key 120";
        },
        5s));
    EXPECT_EQ(keys, (std::vector<std::string>{"key 64", "key 120"}));
}

// With no display to open, standard error holds the program's own message
// and nothing else: no complaint from another video driver tried in the
// display's place. Over a plain terminal XDG_RUNTIME_DIR is often unset, and
// then the Wayland library complains when it is tried.
TEST(LinuxProgram, WithoutADisplayItsOwnMessageIsAllThatIsSaid) {
    int unused = 900;  // a display number no server has taken
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
    const std::string nowhere = ":" + std::to_string(unused);
    const struct {
        std::vector<std::string> env;
        std::string message;
    } cases[] = {
        {{"DISPLAY"},
         "velquoran: no display to open the window on: DISPLAY is not set (set it to the X display, e.g. "
         "DISPLAY=:0)\n"},
        {{"DISPLAY=" + nowhere}, "velquoran: cannot open the display \"" + nowhere + "\" named by DISPLAY\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.front());
        std::vector<std::string> env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        ChildProcess p = XSession::get().launch({VELQUORAN_BIN}, env);
        EXPECT_EQ(p.wait_exit(10s), std::optional<int>(1));
        EXPECT_EQ(p.stderr_text(), c.message);
    }
}

}  // namespace
