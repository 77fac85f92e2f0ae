#pragma once
// Starting the program: the platform backend builds the window from the
// description, shows it centred, raises Activate on its first activation and
// returns the process exit status once the program has ended.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "forms/runtime.h"

namespace forms {

using FormFactory = std::function<std::unique_ptr<FormEvents>(Runtime&)>;

// Returns 0 when the program ended normally (end_program, or the window
// closed by the system); prints the error and returns non-zero when the
// description is malformed or an operation of the run time failed.
int run_application(std::span<const std::uint8_t> description, const FormFactory& make_form);

}  // namespace forms
