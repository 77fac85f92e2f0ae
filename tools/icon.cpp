// velq-icon: turns the icon's character grids (resources/icon.txt) into the
// icon resources that the Windows program carries, and into an .ico file.
//
//   velq-icon SOURCE --ico OUT.ico --resources DIR
//
// DIR receives icon_<number>.bin for each image (the raw icon image as the
// resource holds it) and icon_group.bin (the group that lists them). They are
// written as raw resources, not through an ICON statement, because the
// resource compiler would number the images itself; the images must keep the
// numbers the source gives them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct IconImage {
    int number = 0;
    int width = 0;
    int height = 0;
    int colours = 0;                 // 2 or 16
    std::vector<std::string> rows;   // top row first
};

struct Failure {
    std::string message;
};

// The standard 16-colour palette, in palette order, as red, green, blue.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kStandardPalette = {{
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

// Palette index of a grid character, or -1 for a character the image may not use.
// A transparent pixel is index 0 (black) under a set mask bit, so the screen
// shows through unchanged.
int palette_index(char c, int colours) {
    if (colours == 2) {
        switch (c) {
            case '.': case 'k': return 0;
            case 'w': return 1;
            default: return -1;
        }
    }
    switch (c) {
        case '.': case 'k': return 0;
        case 'g': return 8;
        case 'c': return 14;
        case 'w': return 15;
        default: return -1;
    }
}

std::vector<IconImage> parse(std::istream& in, const std::string& path) {
    std::vector<IconImage> images;
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        throw Failure{path + ":" + std::to_string(line_no) + ": " + what};
    };
    auto check_complete = [&](const IconImage& image) {
        if (static_cast<int>(image.rows.size()) != image.height) {
            fail("image " + std::to_string(image.number) + " has " +
                 std::to_string(image.rows.size()) + " rows, expected " +
                 std::to_string(image.height));
        }
    };
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("image ", 0) == 0) {
            if (!images.empty()) check_complete(images.back());
            IconImage image;
            std::istringstream fields(line.substr(6));
            std::string size;
            char x = 0;
            if (!(fields >> image.number >> size >> image.colours)) fail("expected 'image NUMBER WxH COLOURS'");
            std::istringstream dims(size);
            if (!(dims >> image.width >> x >> image.height) || x != 'x') fail("bad size '" + size + "'");
            if (image.number < 1 || image.number > 65535) fail("resource number out of range");
            if (image.width < 1 || image.width > 255 || image.height < 1 || image.height > 255)
                fail("icon sizes run from 1 to 255");
            if (image.colours != 2 && image.colours != 16) fail("colours must be 2 or 16");
            images.push_back(image);
            continue;
        }
        if (images.empty()) fail("pixel row before the first 'image' line");
        IconImage& image = images.back();
        if (static_cast<int>(image.rows.size()) == image.height) fail("more rows than the image's height");
        if (static_cast<int>(line.size()) != image.width) {
            fail("row is " + std::to_string(line.size()) + " characters wide, expected " +
                 std::to_string(image.width));
        }
        for (std::size_t col = 0; col < line.size(); ++col) {
            if (palette_index(line[col], image.colours) < 0) {
                fail(std::string("character '") + line[col] + "' at column " + std::to_string(col + 1) +
                     " is not allowed in a " + std::to_string(image.colours) + "-colour image");
            }
        }
        image.rows.push_back(line);
    }
    if (images.empty()) {
        line_no = 0;
        fail("no images");
    }
    check_complete(images.back());
    return images;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

int bits_per_pixel(const IconImage& image) { return image.colours == 2 ? 1 : 4; }

// Bytes in one row of a bitmap, padded to a 4-byte boundary.
int stride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// The icon image as both the resource and the .ico file hold it: an
// information header whose height counts colour bitmap and mask together,
// the palette, the colour bitmap, then the transparency mask; rows bottom-up.
std::vector<std::uint8_t> icon_image_bytes(const IconImage& image) {
    const int bpp = bits_per_pixel(image);
    const int colour_stride = stride(image.width, bpp);
    const int mask_stride = stride(image.width, 1);
    const std::uint32_t data_size =
        static_cast<std::uint32_t>((colour_stride + mask_stride) * image.height);

    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(image.width));
    put32(out, static_cast<std::uint32_t>(image.height * 2));
    put16(out, 1);  // planes
    put16(out, static_cast<unsigned>(bpp));
    put32(out, 0);  // no compression
    put32(out, data_size);
    put32(out, 0);  // pixels per metre, x and y
    put32(out, 0);
    put32(out, 0);  // colours used: all the bit depth gives
    put32(out, 0);  // colours important: all

    for (int i = 0; i < image.colours; ++i) {
        // The two-colour palette is black and white; the 16-colour one standard.
        const auto& rgb = image.colours == 2 ? kStandardPalette[i == 0 ? 0 : 15] : kStandardPalette[i];
        out.push_back(rgb[2]);
        out.push_back(rgb[1]);
        out.push_back(rgb[0]);
        out.push_back(0);
    }

    for (int y = image.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(colour_stride), 0);
        for (int x = 0; x < image.width; ++x) {
            const int index = palette_index(image.rows[y][x], image.colours);
            const int bit = x * bpp;
            row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bpp - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = image.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(mask_stride), 0);
        for (int x = 0; x < image.width; ++x) {
            if (image.rows[y][x] == '.') row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Width, height, colour count, reserved, planes, bits per pixel, byte count:
// the part an icon group entry and an .ico directory entry share.
void put_entry_head(std::vector<std::uint8_t>& out, const IconImage& image, std::size_t bytes) {
    out.push_back(static_cast<std::uint8_t>(image.width));
    out.push_back(static_cast<std::uint8_t>(image.height));
    out.push_back(static_cast<std::uint8_t>(image.colours));
    out.push_back(0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(bits_per_pixel(image)));
    put32(out, static_cast<std::uint32_t>(bytes));
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw Failure{path + ": cannot write"};
}

int usage() {
    std::cerr << "usage: velq-icon SOURCE --ico OUT.ico --resources DIR\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source, ico, resources;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--ico" && i + 1 < argc) {
            ico = argv[++i];
        } else if (arg == "--resources" && i + 1 < argc) {
            resources = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && source.empty()) {
            source = arg;
        } else {
            return usage();
        }
    }
    if (source.empty() || ico.empty() || resources.empty()) return usage();

    try {
        std::ifstream in(source);
        if (!in) throw Failure{source + ": cannot open"};
        const std::vector<IconImage> images = parse(in, source);

        std::vector<std::vector<std::uint8_t>> bitmaps;
        for (const IconImage& image : images) bitmaps.push_back(icon_image_bytes(image));

        // The group: reserved 0, type 1 (icon), count, then one 14-byte entry
        // per image that ends with the image's resource number.
        std::vector<std::uint8_t> group;
        put16(group, 0);
        put16(group, 1);
        put16(group, static_cast<unsigned>(images.size()));
        for (std::size_t i = 0; i < images.size(); ++i) {
            put_entry_head(group, images[i], bitmaps[i].size());
            put16(group, static_cast<unsigned>(images[i].number));
        }

        // The .ico file: the same header, 16-byte entries that end with the
        // image's offset in the file, then the images.
        std::vector<std::uint8_t> file;
        put16(file, 0);
        put16(file, 1);
        put16(file, static_cast<unsigned>(images.size()));
        std::size_t offset = 6 + 16 * images.size();
        for (std::size_t i = 0; i < images.size(); ++i) {
            put_entry_head(file, images[i], bitmaps[i].size());
            put32(file, static_cast<std::uint32_t>(offset));
            offset += bitmaps[i].size();
        }
        for (const auto& bitmap : bitmaps) file.insert(file.end(), bitmap.begin(), bitmap.end());

        for (std::size_t i = 0; i < images.size(); ++i) {
            write_file(resources + "/icon_" + std::to_string(images[i].number) + ".bin", bitmaps[i]);
        }
        write_file(resources + "/icon_group.bin", group);
        write_file(ico, file);
    } catch (const Failure& failure) {
        std::cerr << "velq-icon: " << failure.message << "\n";
        return 1;
    }
    return 0;
}
