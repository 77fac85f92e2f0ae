#include "forms/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

namespace forms {
namespace {

// Printing the message needs no memory of its own (standard error is
// unbuffered).
void print_out_of_memory() { std::fputs("velquoran: out of memory\n", stderr); }

// When memory runs out the program ends here, at the allocation that
// failed, wherever it is: throwing std::bad_alloc would need memory for the
// exception object, and the C++ run time has none to give when memory ran
// out before its emergency pool was made, so the end would be an abort.
[[noreturn]] void end_out_of_memory() {
    print_out_of_memory();
    std::_Exit(1);
}

}  // namespace

int run_application(std::span<const std::uint8_t> description, const FormFactory& make_form) {
    const std::new_handler before = std::set_new_handler(end_out_of_memory);
    int status = 2;
    Result<BuiltWindow> built = build_window(description);
    if (built) {
        status = run_built_window(std::move(built).value(), make_form);
    } else {
        std::fprintf(stderr, "velquoran: %s\n", built.error().describe().c_str());
    }
    std::set_new_handler(before);
    return status;
}

int exit_status_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const EndProgram&) {
        return 0;
    } catch (const std::bad_alloc&) {
        print_out_of_memory();
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velquoran: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace forms
