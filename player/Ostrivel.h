#pragma once
// The program's only window: a picture box that plays 22 frames of the
// assembly in an endless loop, steered by keys and the mouse.
//
// All state lives in form-level members, plain typed numbers, each
// zero-initialised: a member nothing has written yet counts as 0, which is
// what the playback rules expect of a value that was never set.

#include <array>
#include <cstdint>

#include "forms/runtime.h"

class Ostrivel : public forms::FormEvents {
public:
    explicit Ostrivel(forms::Runtime& runtime) : rt_(runtime) {}

    // Runs on the window's first activation and never returns: fills the
    // frame table, shows frame 0, then plays.
    void OnFormActivate() override;

    void OnPictureClick() override;
    void OnPictureDblClick() override;
    void OnPictureKeyPress(const std::int16_t& KeyAscii) override;
    void OnPictureMouseMove(const std::int16_t& Button, const std::int16_t& Shift, const float& X,
                            const float& Y) override;

    // Playback state.
    std::int16_t n = 0;   // play state (1 plays, 0 pauses) or a one-shot command (-1, 3, -2, 2)
    std::int16_t l = 0;   // frame shown, 0..21
    std::int16_t m = 0;   // 1 while playing backward
    std::int16_t mm = 0;  // 1 after a play-forward command
    float k = 0;          // delay count; float holds 1000000, 10000 and X*60*Y exactly as needed

    // Mouse input state.
    std::int16_t nm = 0;  // mouse mode, 0 or 1
    std::int16_t n1 = 0, m1 = 0, mm1 = 0;  // n, m, mm saved on entering mouse mode 1
    float yyy = 0;        // pointer Y at the last move in mouse mode 1

    static constexpr int kFrameCount = 22;

private:
    void FrameDelay();
    void ShowFrame(int slot);

    forms::Runtime& rt_;
    std::array<forms::PictureRef, kFrameCount> pics;
};
