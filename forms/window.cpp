#include "forms/window.h"

#include <memory>
#include <utility>

#include "forms/bitmap.h"
#include "forms/description_format.h"
#include "forms/runtime.h"

namespace forms {
namespace {

constexpr std::uint8_t kTitle = 0x01;
constexpr std::uint8_t kClientPlace = 0x35;
constexpr std::uint8_t kBoxPlace = 0x05;
constexpr std::uint8_t kBoxScale = 0x1a;
constexpr std::uint8_t kImagePicture = 0x02;

// Pixels (one byte each) of all pictures of one window together. A bitmap
// of a few dozen bytes may claim the decoder's largest size, so without this
// a small hostile description with many image controls asks for gigabytes.
// The program's 22 frames take 4.4 million.
constexpr std::size_t kMaxTotalPixels = std::size_t{1} << 26;

// A stored property of `layout`'s record, with the offset of its code.
template <class T>
std::pair<const T*, std::size_t> find_property(const RecordLayout& layout, std::uint8_t code) {
    const auto& props = layout.record->properties;
    for (std::size_t i = 0; i < props.size(); ++i) {
        if (props[i].code == code) return {std::get_if<T>(&props[i].value), layout.properties[i]};
    }
    return {nullptr, 0};
}

Error missing(const RecordLayout& layout, const std::string& what) {
    return Error{layout.record->name + " has no " + what, layout.offset};
}

// To the nearest pixel; widened so that the largest stored size cannot overflow.
int twips_to_pixels(std::int32_t twips) {
    return static_cast<int>((std::int64_t{twips} + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

}  // namespace

Result<BuiltWindow> build_window(std::span<const std::uint8_t> description_bytes) {
    auto read = read_description(description_bytes);
    if (!read) return read.error();
    const WindowDescription& description = read.value();
    // Records in stored order: the window, then depth first, so a record's
    // children follow it directly.
    const auto layout = description_layout(description);

    BuiltWindow built;
    const RecordLayout& window = layout.front();
    built.name = window.record->name;

    auto [title, title_at] = find_property<Text>(window, kTitle);
    if (!title) return missing(window, "title (property 0x01)");
    built.title = title->value;

    auto [client, client_at] = find_property<ClientPlace>(window, kClientPlace);
    if (!client) return missing(window, "client area (property 0x35)");
    if (client->width <= 0 || client->height <= 0) return Error{"client area size is not positive", client_at};
    built.client_width_px = twips_to_pixels(client->width);
    built.client_height_px = twips_to_pixels(client->height);

    // The run time supports one shape: the window holds one picture box, and
    // the box holds the image controls.
    const auto& window_children = window.record->children;
    if (window_children.size() != 1 || window_children.front().kind != ControlKind::PictureBox) {
        return Error{"the window must hold exactly one control, a picture box", window.offset};
    }
    const RecordLayout& box = layout[1];
    built.box.name = box.record->name;

    auto [place, place_at] = find_property<Place>(box, kBoxPlace);
    if (!place) return missing(box, "place (property 0x05)");
    if (place->width <= 0 || place->height <= 0) return Error{"picture box size is not positive", place_at};
    built.box.width_px = twips_to_pixels(place->width);
    built.box.height_px = twips_to_pixels(place->height);

    auto [scale, scale_at] = find_property<Scale>(box, kBoxScale);
    if (!scale) return missing(box, "user scale (property 0x1a)");
    if (scale->mode != 0) return Error{"picture box scale is not a user scale (mode 0)", scale_at};
    built.box.scale = *scale;

    built.images.reserve(box.record->children.size());
    std::size_t total_pixels = 0;
    for (std::size_t i = 2; i < layout.size(); ++i) {
        const RecordLayout& image = layout[i];
        if (image.record->kind != ControlKind::Image || !image.record->children.empty()) {
            return Error{built.box.name + " may hold only image controls, and they no controls", image.offset};
        }
        auto [picture, picture_at] = find_property<PictureRecord>(image, kImagePicture);
        if (!picture) return missing(image, "picture (property 0x02)");
        const std::size_t record_at = picture_at + 1 + 4;  // code, length L
        auto bitmap = picture_record_bitmap(picture->bytes, record_at);
        if (!bitmap) return bitmap.error();
        auto decoded = decode_rle8_bitmap(bitmap.value());
        if (!decoded) {
            const Error& e = decoded.error();
            return Error{image.record->name + "'s picture: " + e.message, record_at + 8 + e.offset};
        }
        total_pixels += decoded.value().image.pixels.size();
        if (total_pixels > kMaxTotalPixels) {
            return Error{image.record->name + "'s picture: the window's pictures are too large together",
                         record_at + 8 + 18};  // its width
        }
        built.images.push_back(
            ImageControl{image.record->name, std::make_shared<const Picture>(std::move(decoded.value().image))});
    }
    return built;
}

PictureRef image_picture_of(const BuiltWindow& window, std::string_view name) {
    for (const ImageControl& image : window.images) {
        if (image.name == name) return image.picture;
    }
    throw RuntimeError("no image control named \"" + std::string(name) + "\"");
}

void check_box_picture(const BuiltWindow& window, std::string_view box_name, const PictureRef& picture) {
    if (box_name != window.box.name) {
        throw RuntimeError("no picture box named \"" + std::string(box_name) + "\"");
    }
    if (!picture) throw RuntimeError("no picture to show in \"" + window.box.name + "\"");
}

}  // namespace forms
