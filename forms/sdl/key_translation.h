#pragma once
// The characters a key press types into the picture box, as a Windows
// keyboard with the US layout types them (one KeyPress each):
//
//  - Alt held (X's Mod1, Alt_L or Alt_R): nothing. With Alt a key is a
//    system key, and Ctrl with Alt is AltGr, which types nothing on that
//    layout. The AltGr of other layouts (ISO_Level3_Shift, Mode_switch) is
//    not Alt: what it types is typed.
//  - Ctrl held: only the US layout's control column. Letters 1..26, with or
//    without Shift; "[" "\" "]" 27 28 29, and Escape 27, with or without
//    Shift; Enter and keypad Enter 10, Backspace 127, Space 32; with Shift:
//    "2" 0, "6" 30, "-" 31, Space 0. Everything else (digits, punctuation,
//    the keypad's keys, Tab, Enter or Backspace with Shift) types nothing.
//  - Neither: Escape 27, Tab 9, Enter and keypad Enter 13, Backspace 8, and
//    the text the key types.
//
// The modifiers are the X key event's own, never the state at the moment the
// program reads the event: SDL's record of the modifiers loses a release that
// the same key's next press follows within 2 ms in one read, and it takes the
// AltGr key for the right Alt key. SDL queues the raw X key press just before
// its key event and that key's text, so the state of the last X key press is
// the state of the key and text events that follow it.

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace forms::sdl {

class KeyTranslation {
public:
    // The modifier state (X's `state`) of the X key press just read.
    void x_key_press(unsigned x_state) { state_ = x_state; }

    // The character typed by the key itself, for the keys SDL sends no text
    // for (control characters), under the state of the last X key press.
    std::optional<std::int16_t> key_down(SDL_Keycode sym) const;

    // The characters of SDL's text for the last key press, in order; none
    // when Ctrl or Alt was held. Codes beyond 16 bits are clamped: the
    // program acts on a few ASCII codes only.
    std::vector<std::int16_t> text(const char* utf8) const;

private:
    unsigned state_ = 0;
};

}  // namespace forms::sdl
