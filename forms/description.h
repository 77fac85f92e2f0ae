#pragma once
// The binary window description: the window, its controls and their stored
// settings (pictures included) in one block of bytes. The reader runs at
// start-up on the bytes linked into the program; the writer runs at build
// time in the description compiler. All numbers are little-endian.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "forms/result.h"

namespace forms {

using Guid = std::array<std::uint8_t, 16>;  // in its stored byte order

enum class ControlKind : std::uint8_t {
    Window = 0x0D,
    PictureBox = 0x00,
    Image = 0x18,
};

// Place inside the parent, in twips (four 16-bit numbers).
struct Place {
    std::int16_t left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

// Client area of a window, in twips (four 32-bit numbers).
struct ClientPlace {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const ClientPlace&, const ClientPlace&) = default;
};

// Scale mode 0 is a user scale and carries its four floats; other modes
// (3 = pixels) carry none, and the floats stay 0.
struct Scale {
    std::uint8_t mode = 0;
    float left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Scale&, const Scale&) = default;
};

struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
};

// A picture record: tag, byte count, bitmap file; kept as stored.
struct PictureRecord {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const PictureRecord&, const PictureRecord&) = default;
};

using PropertyValue = std::variant<std::uint8_t,   // byte
                                   std::uint16_t,  // word
                                   std::uint32_t,  // dword
                                   Text, Place, ClientPlace, Scale, PictureRecord>;

struct Property {
    std::uint8_t code = 0;
    PropertyValue value;
    friend bool operator==(const Property&, const Property&) = default;
};

struct ControlRecord {
    std::uint8_t number = 0;  // 0 for the window, 1.. for controls in stored order
    std::string name;
    ControlKind kind = ControlKind::Window;
    std::vector<Property> properties;  // in stored order
    std::vector<ControlRecord> children;
    friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

struct WindowDescription {
    std::array<Guid, 3> ids{};  // window object, window class interface, window kind
    ControlRecord window;
    friend bool operator==(const WindowDescription&, const WindowDescription&) = default;
};

Result<WindowDescription> read_description(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> write_description(const WindowDescription& description);

// The picture record's bitmap file, after checking the tag and byte count.
// `base` is the record's offset in the description, for error messages.
Result<std::span<const std::uint8_t>> picture_record_bitmap(std::span<const std::uint8_t> record,
                                                            std::size_t base = 0);

// The largest bitmap file a picture record can hold: its byte count and the
// picture property's length (the file and the 8-byte head) are 32 bits.
inline constexpr std::size_t kMaxPictureFileSize = 0xFFFFFFFFu - 8;

// The picture record around a bitmap file of at most kMaxPictureFileSize
// bytes: tag, byte count, the file. picture_record_bitmap takes it apart.
PictureRecord make_picture_record(std::span<const std::uint8_t> bitmap_file);

}  // namespace forms
