#pragma once
// Starting the program: the platform backend builds the window from the
// description, shows it centred, raises Activate on its first activation and
// returns the process exit status once the program has ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "forms/runtime.h"
#include "forms/window.h"

namespace forms {

using FormFactory = std::function<std::unique_ptr<FormEvents>(Runtime&)>;

// Returns 0 when the program ended normally (end_program, or the window
// closed by the system); prints the error and returns non-zero when the
// description is malformed, an operation of the run time failed or memory
// ran out (1, "velquoran: out of memory", wherever it ran out).
int run_application(std::span<const std::uint8_t> description, const FormFactory& make_form);

// The platform backend's part of run_application: shows a window already
// built from its description and runs the program in it.
int run_built_window(BuiltWindow window, const FormFactory& make_form);

// Runs `body` and turns the way it ended into the exit status: returning or
// EndProgram give 0; an error prints "velquoran: <what>" and gives 1;
// std::bad_alloc prints "velquoran: out of memory" and gives 1.
int exit_status_of(const std::function<void()>& body);

}  // namespace forms
