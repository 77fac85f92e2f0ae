#pragma once
// What the reader, the window builder and the description compiler share
// about the stored layout: which value encoding each property code has, and
// where each record and property lands in the written bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "forms/description.h"

namespace forms {

enum class ValueEncoding : std::uint8_t {
    Byte,         // std::uint8_t
    Word,         // std::uint16_t
    Dword,        // std::uint32_t
    Text,         // Text
    Place,        // Place
    ClientPlace,  // ClientPlace
    Scale,        // Scale
    Picture,      // PictureRecord
};

// The encoding of property `code` on a control of `kind`, or nothing when
// that kind never stores that code (the reader rejects it).
std::optional<ValueEncoding> property_encoding(ControlKind kind, std::uint8_t code);

// Whether `value` holds the type that `encoding` reads into.
bool value_has_encoding(const PropertyValue& value, ValueEncoding encoding);

// "window", "picture box", "image control", for messages.
std::string_view kind_name(ControlKind kind);

inline constexpr std::size_t kDescriptionHeaderSize = 93;

// Fixed by the stored widths: the header counts the controls below the
// window in one byte, and control numbers are one byte (the window 0).
inline constexpr std::size_t kMaxControls = 255;
// Names and texts carry 16-bit lengths.
inline constexpr std::size_t kMaxNameLength = 0xFFFF;
inline constexpr std::size_t kMaxTextLength = 0xFFFF;
// How many levels below the window a control may sit. Deeper than any
// window needs (this program's has 2); the bound keeps hostile input from
// building deep trees, which the writer and the destructors walk by recursion.
inline constexpr std::size_t kMaxControlDepth = 8;

// Offsets in the bytes write_description makes. The reader accepts exactly
// the bytes the writer would make for what it read, so these are also the
// offsets in any description that read_description accepted.
struct RecordLayout {
    const ControlRecord* record = nullptr;  // points into the description given
    std::size_t offset = 0;                 // of the record's length field
    std::vector<std::size_t> properties;    // of each property's code, in stored order
};

// Every record in stored order (the window first, then depth first).
std::vector<RecordLayout> description_layout(const WindowDescription& description);

}  // namespace forms
