#include "forms/application.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace forms {

int run_application(std::span<const std::uint8_t> description, const FormFactory& make_form) {
    Result<BuiltWindow> built = build_window(description);
    if (!built) {
        std::fprintf(stderr, "velquoran: %s\n", built.error().describe().c_str());
        return 2;
    }
    return run_built_window(std::move(built).value(), make_form);
}

int exit_status_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const EndProgram&) {
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velquoran: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace forms
