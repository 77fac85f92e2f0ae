/*
 * Turns a key press into the KeyPress codes it types, under the X modifier state that x_key_press
 * stored last. key_down gives the control characters SDL sends no text for, and text decodes SDL's
 * UTF-8 text into one code per character. Both read the same stored state, so x_key_press must be
 * called before the key and text events of that press.
 */
#include "forms/sdl/key_translation.h"

#include <X11/X.h>

#include <algorithm>

namespace forms::sdl {

std::optional<std::int16_t> KeyTranslation::key_down(SDL_Keycode sym) const {
    // Alt is tested first, so Ctrl with Alt also yields nothing here.
    if (state_ & Mod1Mask) return std::nullopt;  // Alt
    const bool shift = (state_ & ShiftMask) != 0;
    if (!(state_ & ControlMask)) {
        switch (sym) {
            case SDLK_ESCAPE: return 27;
            case SDLK_TAB: return 9;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: return 13;
            case SDLK_BACKSPACE: return 8;
            default: return std::nullopt;
        }
    }
    // Ctrl with a letter gives its place in the alphabet whether or not Shift is held: SDLK_c
    // gives 3.
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<std::int16_t>(sym - SDLK_a + 1);
    switch (sym) {
        case SDLK_ESCAPE:
        case SDLK_LEFTBRACKET: return 27;
        case SDLK_BACKSLASH: return 28;
        case SDLK_RIGHTBRACKET: return 29;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (shift) return std::nullopt;
            return 10;
        case SDLK_BACKSPACE:
            if (shift) return std::nullopt;
            return 127;
        case SDLK_SPACE: return shift ? 0 : 32;
        case SDLK_2:
            if (!shift) return std::nullopt;
            return 0;
        case SDLK_6:
            if (!shift) return std::nullopt;
            return 30;
        case SDLK_MINUS:
            if (!shift) return std::nullopt;
            return 31;
        default: return std::nullopt;
    }
}

std::vector<std::int16_t> KeyTranslation::text(const char* utf8) const {
    std::vector<std::int16_t> codes;
    // With Ctrl the key types its control character or nothing (key_down);
    // with Alt it types nothing.
    if (state_ & (ControlMask | Mod1Mask)) return codes;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        std::uint32_t cp = 0;
        int extra = 0;
        if (*p < 0x80) { cp = *p; }
        else if ((*p & 0xE0) == 0xC0) { cp = *p & 0x1F; extra = 1; }
        else if ((*p & 0xF0) == 0xE0) { cp = *p & 0x0F; extra = 2; }
        else if ((*p & 0xF8) == 0xF0) { cp = *p & 0x07; extra = 3; }
        else { ++p; continue; }  // a stray continuation byte
        ++p;
        // Each continuation byte adds six bits: bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) cp = (cp << 6) | (*p & 0x3F);
        // A sequence cut short by a non-continuation byte is dropped; p is not moved past that
        // byte, so it is read again as a lead byte.
        if (extra > 0) continue;  // cut short
        codes.push_back(static_cast<std::int16_t>(std::min<std::uint32_t>(cp, 32767)));
    }
    return codes;
}

}  // namespace forms::sdl
