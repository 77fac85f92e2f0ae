// The Linux backend's key translation as a table: the X key press (its
// modifier state), SDL's key event and SDL's text for it in, the KeyPress
// codes out, as a Windows keyboard with the US layout types them.

#include <gtest/gtest.h>
#include <X11/X.h>

#include <cstdint>
#include <string>
#include <vector>

#include "forms/sdl/key_translation.h"

namespace forms::sdl {
namespace {

// One key press as SDL queues it: the raw X key press, then the key event,
// then the text the key typed (empty when SDL sends none).
struct Key {
    unsigned x_state;
    SDL_Keycode sym;
    const char* text;
};

struct Case {
    std::string name;
    std::vector<Key> keys;
    std::vector<std::int16_t> codes;
};

std::vector<std::int16_t> typed(const std::vector<Key>& keys) {
    KeyTranslation t;
    std::vector<std::int16_t> codes;
    for (const Key& k : keys) {
        t.x_key_press(k.x_state);
        if (const auto code = t.key_down(k.sym)) codes.push_back(*code);
        for (const std::int16_t c : t.text(k.text)) codes.push_back(c);
    }
    return codes;
}

class KeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyTable, TypesWhatAUsWindowsKeyboardTypes) { EXPECT_EQ(typed(GetParam().keys), GetParam().codes); }

constexpr unsigned kShift = ShiftMask, kCtrl = ControlMask, kAlt = Mod1Mask;
// The AltGr of other layouts: ISO_Level3_Shift sets Mod5, Mode_switch the
// second keyboard group (bit 13 of the state).
constexpr unsigned kLevel3 = Mod5Mask, kGroup2 = 1u << 13;

Case one(std::string name, unsigned state, SDL_Keycode sym, const char* text, std::vector<std::int16_t> codes) {
    return {std::move(name), {{state, sym, text}}, std::move(codes)};
}

INSTANTIATE_TEST_SUITE_P(
    Plain, KeyTable,
    ::testing::Values(one("Minus", 0, SDLK_MINUS, "-", {45}), one("Plus", kShift, SDLK_EQUALS, "+", {43}),
                      one("Space", 0, SDLK_SPACE, " ", {32}), one("KeypadMinus", 0, SDLK_KP_MINUS, "-", {45}),
                      one("ShiftA", kShift, SDLK_a, "A", {65}), one("CapsLockA", LockMask, SDLK_a, "A", {65}),
                      one("NumLockKeypad1", Mod2Mask, SDLK_KP_1, "1", {49}),
                      one("EAcute", 0, SDLK_e, "\xC3\xA9", {233}), one("Escape", 0, SDLK_ESCAPE, "", {27}),
                      one("ShiftEscape", kShift, SDLK_ESCAPE, "", {27}), one("Tab", 0, SDLK_TAB, "", {9}),
                      one("ShiftTab", kShift, SDLK_TAB, "", {9}), one("Return", 0, SDLK_RETURN, "", {13}),
                      one("KeypadEnter", 0, SDLK_KP_ENTER, "", {13}),
                      one("ShiftReturn", kShift, SDLK_RETURN, "", {13}),
                      one("BackSpace", 0, SDLK_BACKSPACE, "", {8}), one("Left", 0, SDLK_LEFT, "", {}),
                      // Text of several characters, one KeyPress each.
                      one("ComposedText", 0, SDLK_UNKNOWN, "a\xE2\x82\xAC", {97, 0x20AC})),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Ctrl, KeyTable,
    ::testing::Values(
        // None of the command characters, on the main keyboard or the keypad.
        one("Minus", kCtrl, SDLK_MINUS, "-", {}), one("Plus", kCtrl | kShift, SDLK_EQUALS, "+", {}),
        one("Comma", kCtrl, SDLK_COMMA, ",", {}), one("Period", kCtrl, SDLK_PERIOD, ".", {}),
        one("Asterisk", kCtrl | kShift, SDLK_8, "*", {}), one("Slash", kCtrl, SDLK_SLASH, "", {}),
        one("KeypadPlus", kCtrl, SDLK_KP_PLUS, "+", {}), one("KeypadMinus", kCtrl, SDLK_KP_MINUS, "-", {}),
        one("KeypadMultiply", kCtrl, SDLK_KP_MULTIPLY, "*", {}), one("KeypadDivide", kCtrl, SDLK_KP_DIVIDE, "/", {}),
        one("KeypadPeriod", kCtrl, SDLK_KP_PERIOD, ".", {}), one("Equals", kCtrl, SDLK_EQUALS, "=", {}),
        one("Digit", kCtrl, SDLK_0, "0", {}), one("Tab", kCtrl, SDLK_TAB, "", {}),
        one("ShiftTab", kCtrl | kShift, SDLK_TAB, "", {}),
        // The control column.
        one("A", kCtrl, SDLK_a, "", {1}), one("Z", kCtrl, SDLK_z, "", {26}), one("ShiftA", kCtrl | kShift, SDLK_a, "", {1}),
        one("BracketLeft", kCtrl, SDLK_LEFTBRACKET, "", {27}), one("Backslash", kCtrl, SDLK_BACKSLASH, "", {28}),
        one("BracketRight", kCtrl, SDLK_RIGHTBRACKET, "", {29}), one("Escape", kCtrl, SDLK_ESCAPE, "", {27}),
        one("Space", kCtrl, SDLK_SPACE, "", {32}), one("Return", kCtrl, SDLK_RETURN, "", {10}),
        one("KeypadEnter", kCtrl, SDLK_KP_ENTER, "", {10}), one("BackSpace", kCtrl, SDLK_BACKSPACE, "", {127}),
        // With Shift.
        one("Shift2", kCtrl | kShift, SDLK_2, "", {0}), one("Shift6", kCtrl | kShift, SDLK_6, "", {30}),
        one("ShiftMinus", kCtrl | kShift, SDLK_MINUS, "", {31}), one("ShiftSpace", kCtrl | kShift, SDLK_SPACE, "", {0}),
        one("ShiftBracketLeft", kCtrl | kShift, SDLK_LEFTBRACKET, "", {27}),
        one("ShiftEscape", kCtrl | kShift, SDLK_ESCAPE, "", {27}),
        one("ShiftReturn", kCtrl | kShift, SDLK_RETURN, "", {}),
        one("ShiftBackSpace", kCtrl | kShift, SDLK_BACKSPACE, "", {}),
        one("Unshifted2", kCtrl, SDLK_2, "2", {}), one("Unshifted6", kCtrl, SDLK_6, "6", {})),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Alt, KeyTable,
    ::testing::Values(one("Minus", kAlt, SDLK_MINUS, "-", {}), one("A", kAlt, SDLK_a, "a", {}),
                      one("ShiftA", kAlt | kShift, SDLK_a, "A", {}), one("Escape", kAlt, SDLK_ESCAPE, "", {}),
                      one("Return", kAlt, SDLK_RETURN, "", {}), one("Tab", kAlt, SDLK_TAB, "", {}),
                      one("BackSpace", kAlt, SDLK_BACKSPACE, "", {}), one("CtrlMinus", kCtrl | kAlt, SDLK_MINUS, "-", {}),
                      one("CtrlA", kCtrl | kAlt, SDLK_a, "", {}), one("CtrlEscape", kCtrl | kAlt, SDLK_ESCAPE, "", {}),
                      one("CtrlBracketLeft", kCtrl | kAlt, SDLK_LEFTBRACKET, "", {}),
                      // AltGr is not Alt: what it types is typed.
                      one("Level3Q", kLevel3, SDLK_q, "@", {64}), one("Level3Seven", kLevel3, SDLK_7, "{", {123}),
                      one("ModeSwitchX", kGroup2, SDLK_x, "\xC2\xBB", {187})),
    [](const auto& info) { return info.param.name; });

// Each key goes by the modifiers of its own X key press, not by those of the
// key before it or of the moment the events are read.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyTable,
    ::testing::Values(
        Case{"CtrlMinusThenMinus", {{kCtrl, SDLK_MINUS, "-"}, {0, SDLK_MINUS, "-"}}, {45}},
        Case{"MinusThenAltMinusThenPeriod",
             {{0, SDLK_MINUS, "-"}, {kAlt, SDLK_MINUS, "-"}, {0, SDLK_PERIOD, "."}},
             {45, 46}},
        Case{"CtrlReturnThenReturn", {{kCtrl, SDLK_RETURN, ""}, {0, SDLK_RETURN, ""}}, {10, 13}},
        Case{"AltEscapeThenEscape", {{kAlt, SDLK_ESCAPE, ""}, {0, SDLK_ESCAPE, ""}}, {27}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace forms::sdl
