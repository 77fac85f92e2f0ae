/*
 * Parses a Windows program image from a byte span, and separately decodes version-information
 * blocks, fixed file information and icon structures taken from resource data. read_image checks
 * the MZ and PE headers and reads the data directory and section tables. It maps relative virtual
 * addresses to file offsets through the sections, lists the imported DLL names and walks the
 * three-level resource tree into flat Resource leaves. Reads go through Bytes after has() or
 * length checks, so a malformed input yields an Error with a message and the byte offset where it
 * went wrong. The block, fixed-info and icon readers take resource bytes and do not depend on
 * read_image.
 */
#include "tests/windows/pe_resources.h"

#include <optional>

namespace pe {

namespace {

// Bounds-checked little-endian reads: ask has() before reading.
class Bytes {
public:
    // Holds a view only, so the bytes must outlive the Bytes object.
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    // Written as a subtraction rather than offset + count so that a huge offset or count cannot
    // wrap around and pass; with size 10, has(8, 2) is true and has(8, 3) is false.
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    std::uint8_t u8(std::size_t at) const { return data_[at]; }
    // Little-endian, so the byte at `at` is the low one. No bounds check is made here.
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    // Two 16-bit halves, low half first, so four bytes from `at` must be readable.
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    // Bytes does not range-check this; callers have checked with has() or a length first.
    std::span<const std::uint8_t> sub(std::size_t at, std::size_t count) const {
        return data_.subspan(at, count);
    }

private:
    std::span<const std::uint8_t> data_;
};

// The offset is relative to whatever span the caller was reading.
Error fail(std::string message, std::size_t offset) { return Error{std::move(message), offset}; }

// Filled from each 40-byte section header in read_image and used only for address mapping.
struct Section {
    std::uint32_t virtual_address = 0, virtual_size = 0, raw_size = 0, raw_offset = 0;
};

// File offset of `count` bytes at relative virtual address `rva`, if a
// section holds all of them in the file.
std::optional<std::size_t> rva_to_offset(const std::vector<Section>& sections, const Bytes& file,
                                         std::uint64_t rva, std::uint64_t count) {
    // Returns the first section whose raw, file-backed bytes cover the whole range; virtual_size
    // is not consulted.
    for (const Section& s : sections) {
        const std::uint64_t start = s.virtual_address;
        const std::uint64_t in_file = s.raw_size;
        // 64-bit arithmetic keeps rva plus a caller's added offset from wrapping. A section at
        // 0x1000 with 0x200 raw bytes at file offset 0x200 maps rva 0x1058, count 4, to offset
        // 0x258.
        if (rva >= start && rva - start <= in_file && count <= in_file - (rva - start)) {
            const std::uint64_t offset = s.raw_offset + (rva - start);
            // A section header can claim more raw bytes than the file has, so the result is still
            // checked against the file.
            if (file.has(offset, count)) return static_cast<std::size_t>(offset);
        }
    }
    return std::nullopt;
}

constexpr int kMaxDepth = 3;            // type, name, language
constexpr std::size_t kMaxEntries = 4096;  // guards against loops in a corrupt tree

// State shared by every recursive walk call. It holds the output list that leaves are appended to
// and a count of entries seen across the whole tree, which is what kMaxEntries limits.
struct TreeWalk {
    const Bytes& file;
    const std::vector<Section>& sections;
    std::size_t root = 0;       // file offset of the resource directory
    std::size_t root_size = 0;  // bytes the directory spans in the file
    std::vector<Resource>* out = nullptr;
    std::size_t visited = 0;
};

// A name is a 16-bit length in code units followed by that many UTF-16 units, with no terminator,
// at an offset relative to the directory root. Only the length prefix must start inside the
// directory span; the characters need only lie in the file.
Result<std::u16string> read_dir_string(const TreeWalk& w, std::uint32_t offset) {
    const std::size_t at = w.root + offset;
    if (offset >= w.root_size || !w.file.has(at, 2)) return fail("resource name outside the directory", at);
    const std::size_t length = w.file.u16(at);
    if (!w.file.has(at + 2, length * 2)) return fail("resource name runs past the file", at);
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(w.file.u16(at + 2 + 2 * i)));
    return text;
}

// Depth 0 lists types, 1 names and 2 languages. `path` is taken by value, so each entry starts
// from a copy holding its ancestors' fields and adds its own level's. The first error stops the
// whole walk and is returned.
std::optional<Error> walk(TreeWalk& w, std::uint32_t dir_offset, int depth, Resource path) {
    const std::size_t at = w.root + dir_offset;
    if (dir_offset >= w.root_size || !w.file.has(at, 16)) return fail("resource directory outside the section", at);
    // The named-entry count is at +12 and the numbered-entry count at +14, with all 8-byte entries
    // following as one list. Summing in size_t means 0xFFFF + 0xFFFF gives 131070 entries, which
    // the next check then rejects.
    const std::size_t count = static_cast<std::size_t>(w.file.u16(at + 12)) + w.file.u16(at + 14);
    if (!w.file.has(at + 16, count * 8)) return fail("resource directory entries run past the file", at);
    for (std::size_t i = 0; i < count; ++i) {
        // Counted across the whole recursion, so a directory that points back at itself or an
        // ancestor, or one that fans out hugely, fails once 4096 entries have been seen.
        if (++w.visited > kMaxEntries) return fail("resource tree too large or looping", at);
        const std::size_t entry = at + 16 + i * 8;
        const std::uint32_t name = w.file.u32(entry);
        const std::uint32_t target = w.file.u32(entry + 4);
        Resource here = path;
        std::uint32_t number = 0;
        std::u16string text;
        // With the high bit set, the rest is a directory-relative offset of a name string and the
        // number stays 0; otherwise the whole word is the number.
        if (name & 0x80000000u) {
            auto s = read_dir_string(w, name & 0x7FFFFFFFu);
            if (!s) return s.error();
            text = std::move(s.value());
        } else {
            number = name;
        }
        if (depth == 0) { here.type = number; here.type_name = text; }
        if (depth == 1) { here.id = number; here.id_name = text; }
        // A named language entry leaves language 0.
        if (depth == 2) { here.language = number; }

        // Without the high bit, the target is the offset of a 16-byte data entry.
        const bool is_dir = (target & 0x80000000u) != 0;
        // Levels 0 and 1 must point to subdirectories and level 2 to data, which also bounds the
        // recursion at three levels.
        if (depth < kMaxDepth - 1) {
            if (!is_dir) return fail("resource leaf above the language level", entry);
            if (auto e = walk(w, target & 0x7FFFFFFFu, depth + 1, here)) return e;
            continue;
        }
        if (is_dir) return fail("resource directory below the language level", entry);
        // The data entry's RVA at +0 is image-relative, not directory-relative, so it goes through
        // the section table; its size is at +4.
        const std::size_t data_entry = w.root + target;
        if (target >= w.root_size || !w.file.has(data_entry, 16)) return fail("resource data entry outside the section", entry);
        const std::uint32_t data_rva = w.file.u32(data_entry);
        const std::uint32_t data_size = w.file.u32(data_entry + 4);
        auto offset = rva_to_offset(w.sections, w.file, data_rva, data_size);
        if (!offset) return fail("resource data outside every section", data_entry);
        // rva_to_offset has already confirmed that data_size bytes exist at this offset.
        auto bytes = w.file.sub(*offset, data_size);
        here.data.assign(bytes.begin(), bytes.end());
        w.out->push_back(std::move(here));
    }
    return std::nullopt;
}

// Reads up to a zero byte, which is not included. Reaching the end of the file first is an error,
// and so is a name longer than 256 characters.
Result<std::string> read_c_string(const Bytes& file, std::size_t at) {
    std::string s;
    for (std::size_t i = at; ; ++i) {
        if (!file.has(i, 1)) return fail("name runs past the file", at);
        if (file.u8(i) == 0) break;
        if (s.size() > 255) return fail("name too long", at);
        s.push_back(static_cast<char>(file.u8(i)));
    }
    return s;
}

}  // namespace

Result<Image> read_image(std::span<const std::uint8_t> data) {
    const Bytes file(data);
    // At least 64 bytes are required, which covers the 32-bit field at 0x3C holding the PE
    // header's offset.
    if (!file.has(0, 64) || file.u16(0) != 0x5A4D) return fail("no MZ header", 0);
    const std::size_t pe = file.u32(0x3C);
    // The signature plus the 20-byte file header, with machine at +4, section count at +6 and
    // optional header size at +20.
    if (!file.has(pe, 24) || file.u32(pe) != 0x00004550) return fail("no PE signature", pe);

    Image image;
    image.machine = file.u16(pe + 4);
    const std::size_t section_count = file.u16(pe + 6);
    const std::size_t optional_size = file.u16(pe + 20);
    const std::size_t opt = pe + 24;
    // The declared optional header must be fully present, and its first 2 bytes hold the magic.
    if (!file.has(opt, optional_size) || optional_size < 2) return fail("optional header runs past the file", opt);
    const std::uint16_t magic = file.u16(opt);
    // Besides the pe32_plus flag, the two layouts differ in where the data directories start: 96
    // bytes in for 0x10B, 112 for 0x20B.
    if (magic != 0x10B && magic != 0x20B) return fail("unknown optional header magic", opt);
    image.pe32_plus = magic == 0x20B;
    const std::size_t dirs_at = image.pe32_plus ? 112 : 96;
    if (optional_size < dirs_at) return fail("optional header too short", opt);
    image.subsystem = file.u16(opt + 68);
    // The count is the 32-bit field just before the directories. It must be at most 16, and the
    // table must fit; a 224-byte PE32 header holds 96 + 16 * 8 = 224 exactly.
    const std::size_t dir_count = file.u32(opt + dirs_at - 4);
    if (dir_count > 16 || dirs_at + dir_count * 8 > optional_size) return fail("bad data directory count", opt + dirs_at - 4);
    // Each directory is an (RVA, size) pair. Indices past the declared count read as (0, 0), which
    // the code below treats as absent.
    auto directory = [&](std::size_t index) -> std::pair<std::uint32_t, std::uint32_t> {
        if (index >= dir_count) return {0, 0};
        return {file.u32(opt + dirs_at + index * 8), file.u32(opt + dirs_at + index * 8 + 4)};
    };

    // The section table follows the optional header at its declared size. Section takes +12 as the
    // address, +8 as the virtual size, +16 as the raw size and +20 as the raw offset.
    const std::size_t sections_at = opt + optional_size;
    if (!file.has(sections_at, section_count * 40)) return fail("section table runs past the file", sections_at);
    std::vector<Section> sections;
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t s = sections_at + i * 40;
        sections.push_back({file.u32(s + 12), file.u32(s + 8), file.u32(s + 16), file.u32(s + 20)});
    }

    // Imports: 20-byte descriptors up to an all-zero one; the name is the fourth field.
    if (auto [rva, size] = directory(1); rva != 0) {
        for (std::size_t i = 0;; ++i) {
            // Each descriptor is mapped on its own, and the directory's size is not used.
            auto at = rva_to_offset(sections, file, std::uint64_t{rva} + i * 20, 20);
            if (!at) return fail("import descriptor outside every section", rva);
            // The table ends at a descriptor whose name field (+12) and following field (+16) are
            // both zero; this is checked before the 1024 limit.
            if (file.u32(*at + 12) == 0 && file.u32(*at + 16) == 0) break;
            if (i > 1024) return fail("import table does not end", *at);
            // Only the name's first byte is mapped; read_c_string then checks each further byte
            // against the file, not the section.
            auto name_at = rva_to_offset(sections, file, file.u32(*at + 12), 1);
            if (!name_at) return fail("imported DLL name outside every section", *at + 12);
            auto name = read_c_string(file, *name_at);
            if (!name) return name.error();
            image.imported_dlls.push_back(name.value());
        }
    }

    if (auto [rva, size] = directory(2); rva != 0) {
        auto root = rva_to_offset(sections, file, rva, 16);
        if (!root) return fail("resource directory outside every section", rva);
        // The tree may fill the rest of its section; offsets inside it must stay there.
        std::size_t span = 0;
        // The span runs from the directory's RVA to the end of the containing section's raw data,
        // and if several sections contain it the last one wins. RVA 0x1000 in a section at 0x1000
        // with 0x200 raw bytes gives 0x200.
        for (const Section& s : sections) {
            if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
                span = s.raw_size - (rva - s.virtual_address);
            }
        }
        TreeWalk w{file, sections, *root, span, &image.resources, 0};
        if (auto e = walk(w, 0, 0, Resource{})) return *e;
    }
    return image;
}

namespace {

// A block starts with 16-bit total length, value length and type, then a zero-terminated UTF-16
// key. Offsets and 4-byte alignment are relative to the block's start, and its length must fit the
// span it was given.
Result<VersionBlock> read_block(std::span<const std::uint8_t> data, int depth) {
    const Bytes b(data);
    // Recursion is bounded at nine levels, depths 0 to 8.
    if (depth > 8) return fail("version blocks nested too deep", 0);
    if (!b.has(0, 6)) return fail("version block header runs past the data", 0);
    const std::size_t length = b.u16(0);
    const std::size_t value_length = b.u16(2);
    VersionBlock block;
    block.type = b.u16(4);
    if (length < 6 || length > b.size()) return fail("version block length " + std::to_string(length) + " does not fit", 0);
    std::size_t at = 6;
    for (;;) {
        if (at + 2 > length) return fail("version block key does not end", at);
        const char16_t c = static_cast<char16_t>(b.u16(at));
        at += 2;
        if (c == 0) break;
        block.key.push_back(c);
    }
    // Rounds up to a multiple of 4: 6 + 10 bytes for "Root" and its terminator stays 16, while 18
    // becomes 20.
    at = (at + 3) & ~std::size_t{3};
    // A text value's length counts UTF-16 units, so a text length of 2 covers 4 bytes.
    const std::size_t value_bytes = block.type == 1 ? value_length * 2 : value_length;
    if (value_bytes > 0) {
        if (at + value_bytes > length) return fail("version value runs past its block", at);
        if (block.type == 1) {
            for (std::size_t i = 0; i < value_length; ++i) block.text.push_back(static_cast<char16_t>(b.u16(at + 2 * i)));
        } else {
            auto v = b.sub(at, value_bytes);
            block.binary.assign(v.begin(), v.end());
        }
        at += value_bytes;
    }
    at = (at + 3) & ~std::size_t{3};
    // Each child gets a span cut at this block's end, so it cannot claim bytes beyond its parent.
    while (at < length) {
        auto child = read_block(b.sub(at, length - at), depth + 1);
        // The child's offset is relative to the child, so it is shifted to be relative to this
        // block.
        if (!child) return Error{child.error().message, child.error().offset + at};
        // The child parsed, so its length is at least 6, and after rounding the loop advances at
        // least 8 bytes.
        const std::size_t child_length = b.u16(at);
        block.children.push_back(std::move(child.value()));
        at = (at + child_length + 3) & ~std::size_t{3};
    }
    return block;
}

}  // namespace

Result<VersionBlock> read_version_block(std::span<const std::uint8_t> data) { return read_block(data, 0); }

Result<FixedFileInfo> read_fixed_file_info(std::span<const std::uint8_t> value) {
    const Bytes b(value);
    // Exactly 13 little-endian 32-bit words, stored in the order of the field list below.
    if (b.size() != 52) return fail("fixed file information is " + std::to_string(b.size()) + " bytes, not 52", 0);
    FixedFileInfo f;
    std::uint32_t* fields[] = {&f.signature, &f.struct_version, &f.file_version_ms, &f.file_version_ls,
                               &f.product_version_ms, &f.product_version_ls, &f.flags_mask, &f.flags,
                               &f.os, &f.file_type, &f.file_subtype, &f.date_ms, &f.date_ls};
    for (std::size_t i = 0; i < 13; ++i) *fields[i] = b.u32(i * 4);
    return f;
}

Result<IconGroup> read_icon_group(std::span<const std::uint8_t> data) {
    const Bytes b(data);
    if (!b.has(0, 6)) return fail("icon group header runs past the data", 0);
    IconGroup g;
    g.reserved = b.u16(0);
    g.type = b.u16(2);
    const std::size_t count = b.u16(4);
    // A 6-byte header and 14-byte entries, matched exactly; 2 entries need 34 bytes.
    if (b.size() != 6 + count * 14) return fail("icon group of " + std::to_string(count) + " entries has the wrong size", 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 14;
        g.entries.push_back({b.u8(at), b.u8(at + 1), b.u8(at + 2), b.u8(at + 3), b.u16(at + 4), b.u16(at + 6),
                             b.u32(at + 8), b.u16(at + 12)});
    }
    return g;
}

Result<IconImage> read_icon_image(std::span<const std::uint8_t> data) {
    const Bytes b(data);
    if (!b.has(0, 40)) return fail("icon image header runs past the data", 0);
    IconImage img;
    img.header_size = b.u32(0);
    img.width = static_cast<std::int32_t>(b.u32(4));
    img.height = static_cast<std::int32_t>(b.u32(8));
    img.planes = b.u16(12);
    img.bit_count = b.u16(14);
    img.compression = b.u32(16);
    // Only the 40-byte header form, uncompressed, with 1, 4 or 8 bits per pixel, is accepted.
    if (img.header_size != 40) return fail("icon image header is not 40 bytes", 0);
    if (img.compression != 0) return fail("compressed icon image", 16);
    // The stored height includes the mask, so it must be even: 2 to 512 for images of 1 to 256
    // rows.
    if (img.width < 1 || img.width > 256 || img.height < 2 || img.height > 512 || img.height % 2 != 0)
        return fail("icon image size out of range", 4);
    if (img.bit_count != 1 && img.bit_count != 4 && img.bit_count != 8) return fail("unsupported bit depth", 14);
    const std::uint32_t used = b.u32(32);
    // Zero colours-used means the full palette for the bit depth, 16 entries at 4 bits.
    const std::size_t colours = used != 0 ? used : std::size_t{1} << img.bit_count;
    if (colours > (std::size_t{1} << img.bit_count)) return fail("more colours than the bit depth holds", 32);
    const std::size_t w = static_cast<std::size_t>(img.width);
    const std::size_t h = static_cast<std::size_t>(img.height / 2);
    // Rows pad to 4 bytes. For an 8-pixel 1-bit image, both strides are 4, pixels start at 48, the
    // mask at 80, and the data must be exactly 112 bytes.
    const std::size_t colour_stride = (w * img.bit_count + 31) / 32 * 4;
    const std::size_t mask_stride = (w + 31) / 32 * 4;
    const std::size_t palette_at = 40, pixels_at = palette_at + colours * 4, mask_at = pixels_at + colour_stride * h;
    // The exact size means the loops below read only within the computed rows.
    if (b.size() != mask_at + mask_stride * h) {
        return fail("icon image is " + std::to_string(b.size()) + " bytes, expected " +
                        std::to_string(mask_at + mask_stride * h),
                    0);
    }
    // The top byte of each palette entry is dropped.
    for (std::size_t i = 0; i < colours; ++i) img.palette.push_back(b.u32(palette_at + i * 4) & 0xFFFFFF);
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t row = h - 1 - y;  // stored bottom-up
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t bit = x * img.bit_count;
            const std::uint8_t byte = b.u8(pixels_at + row * colour_stride + bit / 8);
            // Pixels pack from the most significant bit; at 4 bits, x = 0 takes the high nibble
            // (shift 4) and x = 1 the low (shift 0).
            const int shift = 8 - img.bit_count - static_cast<int>(bit % 8);
            img.indices.push_back(static_cast<std::uint8_t>((byte >> shift) & ((1u << img.bit_count) - 1)));
            // One bit per pixel, most significant first; a set bit marks the pixel transparent.
            img.transparent.push_back(((b.u8(mask_at + row * mask_stride + x / 8) >> (7 - x % 8)) & 1) != 0);
        }
    }
    return img;
}

std::string to_utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            static const char* digits = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(c >> shift) & 0xF]);
        }
    }
    return out;
}

}  // namespace pe
