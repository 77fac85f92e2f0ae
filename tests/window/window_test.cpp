// The Linux program in a real X server with a window manager: every check of
// support/program_checks.h against build/velquoran and its event probe.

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

}  // namespace
