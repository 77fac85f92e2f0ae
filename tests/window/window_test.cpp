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
    p.typed_keys = all_typed_keys();
    return p;
}

VELQ_PROGRAM_CHECKS(Linux, linux_program());

}  // namespace
