#pragma once
// A reader for the parts of a Windows program file that the Windows build is
// checked by: the headers (machine, subsystem), the imported DLLs, and the
// resource tree with the version information and icon structures inside it.
// Runs anywhere: it only reads bytes. Every read is bounds-checked, and a
// malformed file gives an error naming what is wrong and where.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "forms/result.h"

namespace pe {

using forms::Error;
using forms::Result;

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kSubsystemWindowsGui = 2;

inline constexpr std::uint32_t kTypeIcon = 3;
inline constexpr std::uint32_t kTypeGroupIcon = 14;
inline constexpr std::uint32_t kTypeVersion = 16;
inline constexpr std::uint32_t kTypeManifest = 24;

// One leaf of the resource tree: type, name and language, each a number or a
// string (a named entry leaves the number 0 and fills the string).
struct Resource {
    std::uint32_t type = 0;
    std::u16string type_name;
    std::uint32_t id = 0;
    std::u16string id_name;
    std::uint32_t language = 0;
    std::vector<std::uint8_t> data;
};

struct Image {
    std::uint16_t machine = 0;
    bool pe32_plus = false;
    std::uint16_t subsystem = 0;
    std::vector<std::string> imported_dlls;  // in the import table's order
    std::vector<Resource> resources;         // in the tree's order
};

Result<Image> read_image(std::span<const std::uint8_t> file);

// One block of a version resource: key, value, children. A text value is
// given as UTF-16 code units (terminating zero included); a binary one as bytes.
struct VersionBlock {
    std::u16string key;
    std::uint16_t type = 0;  // 1 text, 0 binary
    std::vector<std::uint8_t> binary;
    std::u16string text;
    std::vector<VersionBlock> children;
};

Result<VersionBlock> read_version_block(std::span<const std::uint8_t> data);

struct FixedFileInfo {
    std::uint32_t signature = 0, struct_version = 0;
    std::uint32_t file_version_ms = 0, file_version_ls = 0;
    std::uint32_t product_version_ms = 0, product_version_ls = 0;
    std::uint32_t flags_mask = 0, flags = 0, os = 0, file_type = 0, file_subtype = 0;
    std::uint32_t date_ms = 0, date_ls = 0;
};

Result<FixedFileInfo> read_fixed_file_info(std::span<const std::uint8_t> value);

struct IconGroupEntry {
    std::uint8_t width = 0, height = 0, colour_count = 0, reserved = 0;
    std::uint16_t planes = 0, bit_count = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0;
};

struct IconGroup {
    std::uint16_t reserved = 0, type = 0;
    std::vector<IconGroupEntry> entries;
};

Result<IconGroup> read_icon_group(std::span<const std::uint8_t> data);

// An icon image: its information header, palette, and the colour index and
// transparency of every pixel, top row first.
struct IconImage {
    std::uint32_t header_size = 0;
    std::int32_t width = 0, height = 0;  // height as stored: twice the image's
    std::uint16_t planes = 0, bit_count = 0;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::vector<std::uint8_t> indices;   // width * height / 2
    std::vector<bool> transparent;       // width * height / 2
};

Result<IconImage> read_icon_image(std::span<const std::uint8_t> data);

std::string to_utf8(const std::u16string& text);

}  // namespace pe
