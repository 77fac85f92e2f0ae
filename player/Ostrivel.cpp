#include "player/Ostrivel.h"

#include <string>

namespace {
constexpr const char* kBox = "Picture1";
}

void Ostrivel::ShowFrame(int slot) {
    // Bounds are checked before the slot is read; under the loop's rules the
    // index never leaves 0..21, so this only guards against a broken state.
    if (slot < 0 || slot >= kFrameCount) {
        throw forms::RuntimeError("frame index " + std::to_string(slot) + " out of range");
    }
    rt_.set_box_picture(kBox, pics[static_cast<std::size_t>(slot)]);
}

void Ostrivel::OnFormActivate() {
    // Loading: frame 0 goes on screen first, then the other slots fill one by
    // one, letting pending events run after each so the window stays alive.
    pics[0] = rt_.image_picture("Image1");
    rt_.set_box_picture(kBox, pics[0]);
    for (int i = 1; i < kFrameCount; ++i) {
        pics[static_cast<std::size_t>(i)] = rt_.image_picture("Image" + std::to_string(i + 1));
        rt_.do_events();
    }

    // Start values; whatever input during loading wrote to n and k is replaced.
    n = 1;
    k = 1000000;

    for (;;) {
        // Four separate tests; each branch leaves n at 1 or 0, which no later
        // test matches, so at most one command acts per pass.
        if (n == -1) {
            l = static_cast<std::int16_t>((l + 21) % 22);
            mm = 0;
            m = 1;
            n = 1;
        }
        if (n == 3) {
            l = static_cast<std::int16_t>((l + 1) % 22);
            m = 0;
            mm = 1;
            n = 1;
        }
        if (n == -2) {
            l = static_cast<std::int16_t>((l + 21 + m + mm) % 22);
            mm = 0;
            m = 0;
            n = 0;
        }
        if (n == 2) {
            l = static_cast<std::int16_t>((l + 1 - m - mm) % 22);
            mm = 0;
            m = 0;
            n = 0;
        }
        if (m == 0 && n != 0) {  // play step
            l = static_cast<std::int16_t>((l + n) % 22);
        }
        if (m == 1) {  // backward step
            l = static_cast<std::int16_t>((l + 21) % 22);
        }
        ShowFrame(l);  // every pass, also when l did not change
        FrameDelay();
    }
}

void Ostrivel::FrameDelay() {
    rt_.counted_loop(k);  // k is read once, here
    rt_.do_events();
}

void Ostrivel::OnPictureKeyPress(const std::int16_t& KeyAscii) {
    if (KeyAscii == 27) {
        rt_.end_program();
    }
    // Only the typed character counts; codes outside one byte match nothing.
    if (KeyAscii < 0 || KeyAscii > 255) return;
    const char c = static_cast<char>(KeyAscii);
    if (c == '-') n = -1;
    if (c == '+' || c == ',') n = 3;
    if (c == '/') n = -2;
    if (c == '*' || c == ' ' || c == '.') n = 2;
}

void Ostrivel::OnPictureClick() {
    if (nm == 0) {
        n1 = n;
        mm1 = mm;
        m1 = m;
    }
    nm = static_cast<std::int16_t>((nm + 1) % 2);
    if (nm == 0) {
        n = n1;
        mm = mm1;
        m = m1;
    }
}

void Ostrivel::OnPictureDblClick() { rt_.end_program(); }

void Ostrivel::OnPictureMouseMove(const std::int16_t& /*Button*/, const std::int16_t& /*Shift*/,
                                  const float& X, const float& Y) {
    if (nm == 0) {
        // Both products in double, rounded once to single.
        k = static_cast<float>((static_cast<double>(X) * 60.0) * static_cast<double>(Y));
        return;
    }
    k = 10000;
    n = (Y >= yyy) ? 2 : -2;
    yyy = Y;
}
