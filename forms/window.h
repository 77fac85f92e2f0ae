#pragma once
// The window as the run time builds it from its binary description: the
// settings a backend needs, and every image control with its decoded picture.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/description.h"
#include "forms/picture.h"
#include "forms/result.h"

namespace forms {

inline constexpr int kTwipsPerPixel = 15;

struct ImageControl {
    std::string name;
    PictureRef picture;
};

struct PictureBoxControl {
    std::string name;
    int width_px = 0;   // drawing area; the box has no border
    int height_px = 0;
    Scale scale;        // user scale the box reports pointer positions in
};

struct BuiltWindow {
    std::string name;   // the start-up object, e.g. "Ostrivel"
    std::string title;
    int client_width_px = 0;
    int client_height_px = 0;
    PictureBoxControl box;
    std::vector<ImageControl> images;  // in stored order
};

// Reads the description and decodes every picture once. Fails with the
// offset of the first thing that is wrong.
Result<BuiltWindow> build_window(std::span<const std::uint8_t> description_bytes);

// Control lookups that every backend's run time makes the same way; both
// throw RuntimeError (forms/runtime.h) when the program names no such control.
// The picture the image control `name` holds (shared, not copied).
PictureRef image_picture_of(const BuiltWindow& window, std::string_view name);
// Checks that `box_name` is the window's picture box and `picture` is set.
void check_box_picture(const BuiltWindow& window, std::string_view box_name, const PictureRef& picture);

}  // namespace forms
