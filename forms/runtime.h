#pragma once
// What the program calls (Runtime) and what calls the program (FormEvents).
// The program sees its platform only through this header; a backend under
// forms/<platform>/ implements it, and tests drive the program with a
// scripted implementation.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "forms/picture.h"

namespace forms {

// Thrown by Runtime::end_program. Deliberately not a std::exception, so that
// no handler for ordinary errors can swallow the end of the program; the
// entry catches it and exits with status 0.
struct EndProgram {};

// An operation of the run time that failed (unknown control, index out of
// range). The program catches none; the entry reports it and exits non-zero.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Events raised on the program's window and its picture box.
class FormEvents {
public:
    virtual ~FormEvents() = default;
    virtual void OnFormActivate() = 0;
    virtual void OnPictureClick() = 0;
    virtual void OnPictureDblClick() = 0;
    // KeyAscii: the typed character's code (Escape is 27).
    virtual void OnPictureKeyPress(const std::int16_t& KeyAscii) = 0;
    // X, Y in the box's user scale; button and shift state as the platform gives them.
    virtual void OnPictureMouseMove(const std::int16_t& Button, const std::int16_t& Shift,
                                    const float& X, const float& Y) = 0;
};

// Services the program calls.
class Runtime {
public:
    virtual ~Runtime() = default;
    // A further reference to the picture an image control holds.
    virtual PictureRef image_picture(std::string_view image_name) = 0;
    // The box shows `picture` from now on, on screen by the next do_events at the latest.
    virtual void set_box_picture(std::string_view box_name, PictureRef picture) = 0;
    // Runs every pending window event, handlers nested inside, then returns.
    virtual void do_events() = 0;
    // Ends the program at once (throws EndProgram).
    [[noreturn]] virtual void end_program() = 0;
    // Counts from 0 by 1 while the count does not exceed `bound`:
    // floor(bound) + 1 steps for bound >= 0, none below 0. Busy, no clock.
    virtual void counted_loop(float bound) = 0;
};

}  // namespace forms
