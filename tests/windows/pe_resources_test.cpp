// The Windows program file reader on small files made here: a well-formed
// one with one resource, every truncation of it, and corruptions that must
// give an error instead of a crash, a hang or a read past the input.

#include "tests/windows/pe_resources.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian writes that match pe::Bytes reads; nothing is bounds-checked, so the vector must
// already be large enough.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

constexpr std::size_t kRsrcFile = 0x200;   // the resource section's place in the file
constexpr std::uint32_t kRsrcRva = 0x1000;  // and in memory

// Offsets inside the resource section.
constexpr std::size_t kTypeEntry = 16;       // root: type 16
// The directories sit back to back: the root's 16-byte header and one entry end at 0x18, and the
// language directory's end at 0x48, where the data entry begins.
constexpr std::size_t kNameDir = 0x18;
constexpr std::size_t kNameEntry = kNameDir + 16;   // number 1
constexpr std::size_t kLangDir = 0x30;
constexpr std::size_t kLangEntry = kLangDir + 16;   // language 0x0409
constexpr std::size_t kDataEntry = 0x48;
constexpr std::size_t kData = 0x58;

// A 32-bit graphical program with one section, .rsrc, holding one resource:
// type 16, number 1, language 0x0409, the bytes "ABCD".
Bytes minimal_program() {
    // 0x400 bytes: the headers, then the resource section's 0x200 raw bytes from offset 0x200.
    Bytes b(kRsrcFile + 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The PE header at 0x40 puts the optional header at 0x40 + 24 = 0x58 and the section table at
    // 0x58 + 224.
    put32(b, 0x3C, 0x40);
    put32(b, 0x40, 0x00004550);  // "PE\0\0"
    put16(b, 0x44, 0x014C);      // i386
    put16(b, 0x46, 1);           // one section
    put16(b, 0x54, 224);         // optional header size
    const std::size_t opt = 0x58;
    put16(b, opt, 0x10B);        // PE32
    put16(b, opt + 68, 2);       // graphical subsystem
    put32(b, opt + 92, 16);      // data directories
    // Directory 2 sits at 96 + 2 * 8 in a PE32 optional header; size 0x5C reaches the end of the
    // data bytes.
    put32(b, opt + 96 + 2 * 8, kRsrcRva);
    put32(b, opt + 96 + 2 * 8 + 4, 0x5C);
    const std::size_t section = opt + 224;
    const char name[] = ".rsrc";
    for (std::size_t i = 0; i < 5; ++i) b[section + i] = static_cast<std::uint8_t>(name[i]);
    put32(b, section + 8, 0x5C);
    put32(b, section + 12, kRsrcRva);
    put32(b, section + 16, 0x200);
    put32(b, section + 20, kRsrcFile);

    const std::size_t r = kRsrcFile;
    // Only each directory's numbered count at +14 is set; the named count stays 0.
    put16(b, r + 14, 1);
    put32(b, r + kTypeEntry, 16);
    put32(b, r + kTypeEntry + 4, 0x80000000u | kNameDir);
    put16(b, r + kNameDir + 14, 1);
    put32(b, r + kNameEntry, 1);
    put32(b, r + kNameEntry + 4, 0x80000000u | kLangDir);
    put16(b, r + kLangDir + 14, 1);
    put32(b, r + kLangEntry, 0x0409);
    put32(b, r + kLangEntry + 4, kDataEntry);
    // RVA 0x1058 maps through the section to file offset 0x258.
    put32(b, r + kDataEntry, kRsrcRva + kData);
    put32(b, r + kDataEntry + 4, 4);
    for (std::size_t i = 0; i < 4; ++i) b[r + kData + i] = static_cast<std::uint8_t>('A' + i);
    return b;
}

TEST(PeReader, ReadsHeadersAndTheResourceTree) {
    auto image = pe::read_image(minimal_program());
    ASSERT_TRUE(image) << image.error().describe();
    EXPECT_EQ(image.value().machine, pe::kMachineI386);
    EXPECT_FALSE(image.value().pe32_plus);
    EXPECT_EQ(image.value().subsystem, pe::kSubsystemWindowsGui);
    EXPECT_TRUE(image.value().imported_dlls.empty());
    ASSERT_EQ(image.value().resources.size(), 1u);
    const pe::Resource& res = image.value().resources[0];
    EXPECT_EQ(res.type, 16u);
    EXPECT_EQ(res.id, 1u);
    EXPECT_EQ(res.language, 0x0409u);
    EXPECT_EQ(res.data, (Bytes{'A', 'B', 'C', 'D'}));
}

TEST(PeReader, EveryTruncationFailsCleanly) {
    const Bytes whole = minimal_program();
    // Stops one short of 0x25C, the end of the data bytes, so every prefix up to 0x25B must be
    // rejected.
    for (std::size_t size = 0; size < kRsrcFile + kData + 4; ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(pe::read_image(cut)) << "cut to " << size << " bytes";
    }
}

struct Corruption {
    const char* what;
    std::size_t offset;  // in the file
    std::uint32_t value;
    const char* error;   // part of the expected message
};
// gtest prints a parameter through PrintTo, so a failure names the corruption.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class PeCorruption : public testing::TestWithParam<Corruption> {};

TEST_P(PeCorruption, GivesAnError) {
    Bytes b = minimal_program();
    put32(b, GetParam().offset, GetParam().value);
    auto image = pe::read_image(b);
    ASSERT_FALSE(image) << GetParam().what;
    EXPECT_NE(image.error().message.find(GetParam().error), std::string::npos) << image.error().describe();
}

// Offsets follow minimal_program: 0x58 + 96 + 16 is the resource directory's RVA and 0x58 + 96 + 8
// the import directory's. Writing 0xFFFF0000 | 0x014C at 0x44 keeps the machine and sets 65535
// sections, and 0xFFFF0000 at a directory's +12 gives 65535 numbered entries.
INSTANTIATE_TEST_SUITE_P(
    Table, PeCorruption,
    testing::Values(
        Corruption{"no MZ", 0, 0x00005A4E, "MZ"},
        Corruption{"PE header beyond the file", 0x3C, 0x7FFFFFF0, "PE signature"},
        Corruption{"unknown optional header", 0x58, 0x107, "magic"},
        Corruption{"too many data directories", 0x58 + 92, 1000, "data directory"},
        Corruption{"section table beyond the file", 0x44, 0xFFFF0000u | 0x014C, "section table"},
        Corruption{"resources outside every section", 0x58 + 96 + 16, 0x9000, "outside every section"},
        Corruption{"a directory at the language level points back to the root",
                   kRsrcFile + kLangEntry + 4, 0x80000000u, "below the language level"},
        Corruption{"a leaf at the type level", kRsrcFile + kTypeEntry + 4, kDataEntry, "above the language level"},
        Corruption{"a subdirectory beyond the section", kRsrcFile + kTypeEntry + 4, 0x80001000u, "outside the section"},
        Corruption{"entry count past the section", kRsrcFile + kNameDir + 12, 0xFFFF0000u, "entries run past"},
        Corruption{"data beyond the section", kRsrcFile + kDataEntry + 4, 0x10000, "outside every section"},
        Corruption{"a name string beyond the section", kRsrcFile + kNameEntry, 0x80000000u | 0x7000, "resource name"},
        Corruption{"an import table outside every section", 0x58 + 96 + 8, 0x50000, "import descriptor"}),
    [](const testing::TestParamInfo<Corruption>& info) {
        // Builds a camel-case test name, dropping other characters, so "no MZ" becomes NoMZ.
        std::string name;
        bool upper = true;
        for (const char* c = info.param.what; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c);
                upper = false;
            } else {
                upper = true;
            }
        }
        return name;
    });

// Two directories that each list the other 4096 times would make a tree of
// millions of leaves; the reader gives up instead of walking them.
TEST(PeReader, StopsOnAnExplodingTree) {
    Bytes b = minimal_program();
    // The section's raw size grows to 0x10000, so it covers file offsets 0x200 to 0x10200.
    b.resize(kRsrcFile + 0x10000, 0);
    const std::size_t section = 0x58 + 224;
    put32(b, section + 16, 0x10000 - kRsrcFile + 0x200);
    const std::size_t r = kRsrcFile;
    // 2000 entries fill 16 + 2000 * 8 = 16016 bytes, so each directory ends before the next at
    // 0x4000 or 0x8000.
    const std::size_t count = 2000;
    auto fill = [&](std::size_t dir, std::uint32_t target) {
        put16(b, r + dir + 14, static_cast<unsigned>(count));
        for (std::size_t i = 0; i < count; ++i) {
            put32(b, r + dir + 16 + i * 8, static_cast<std::uint32_t>(i));
            put32(b, r + dir + 16 + i * 8 + 4, target);
        }
    };
    // Every root entry leads to 0x4000, every entry there to 0x8000, whose one entry points at the
    // data entry at 0x9000: 4,000,000 leaves. The first root entry alone counts 1 + 2000 * 2 =
    // 4001 entries, so the limit is passed during the second.
    fill(0, 0x80000000u | 0x4000);
    fill(0x4000, 0x80000000u | 0x8000);
    put16(b, r + 0x8000 + 14, 1);
    put32(b, r + 0x8000 + 16 + 4, 0x9000);
    put32(b, r + 0x9000, kRsrcRva + 0x9010);
    put32(b, r + 0x9000 + 4, 4);
    auto image = pe::read_image(b);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().message.find("too large"), std::string::npos) << image.error().describe();
}

// A version block: length, value length, type, key, padding, value, children.
Bytes block(const std::u16string& key, std::uint16_t type, const Bytes& value, std::uint16_t value_length,
            const std::vector<Bytes>& children) {
    // The header is written last, once the block's size is known.
    Bytes b(6, 0);
    for (char16_t c : key) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        while (b.size() % 4) b.push_back(0);
        b.insert(b.end(), child.begin(), child.end());
    }
    // The length covers children but no padding after the last one. value_length is taken as
    // given, so a test can make it disagree with the value bytes.
    put16(b, 0, static_cast<unsigned>(b.size()));
    put16(b, 2, value_length);
    put16(b, 4, type);
    return b;
}

TEST(VersionBlock, ReadsKeysTextAndBinaryValues) {
    // Two text units take 4 bytes: 'x' and the terminator.
    const Bytes text = block(u"Name", 1, {'x', 0, 0, 0}, 2, {});
    const Bytes binary = block(u"Translation", 0, {0x09, 0x04, 0xB0, 0x04}, 4, {});
    auto root = pe::read_version_block(block(u"Root", 0, {}, 0, {text, binary}));
    ASSERT_TRUE(root) << root.error().describe();
    ASSERT_EQ(root.value().children.size(), 2u);
    EXPECT_EQ(root.value().key, u"Root");
    EXPECT_EQ(root.value().children[0].text, std::u16string(u"x\0", 2));
    EXPECT_EQ(root.value().children[1].key, u"Translation");
    EXPECT_EQ(root.value().children[1].binary, (Bytes{0x09, 0x04, 0xB0, 0x04}));
}

TEST(VersionBlock, RejectsLengthsThatDoNotFit) {
    Bytes b = block(u"Root", 0, {}, 0, {block(u"Child", 1, {'x', 0}, 1, {})});
    Bytes longer = b;
    // A length 2 bytes beyond the data fails the fits check.
    put16(longer, 0, static_cast<unsigned>(b.size() + 2));
    EXPECT_FALSE(pe::read_version_block(longer));
    Bytes zero_child = b;
    put16(zero_child, 16, 0);  // the child's length: after the 6-byte head and "Root\0"
    // A child length below 6 is rejected.
    EXPECT_FALSE(pe::read_version_block(zero_child));
    Bytes big_value = b;
    // A 1000-byte binary value cannot fit in the 38-byte root.
    put16(big_value, 2, 1000);
    EXPECT_FALSE(pe::read_version_block(big_value));
}

TEST(IconImage, RejectsAWrongSize) {
    // A 1-bit 8 x 8 image: header, two colours, 8 rows of 4 bytes, mask likewise.
    Bytes b(40 + 8 + 32 + 32, 0);
    put32(b, 0, 40);
    // Height 16 for an 8-row image, since the stored height includes the mask.
    put32(b, 4, 8);
    put32(b, 8, 16);
    put16(b, 12, 1);
    put16(b, 14, 1);
    // Colours-used stays 0, so the palette is the full 2 entries of a 1-bit image.
    put32(b, 44, 0xFFFFFF);
    b[40 + 8 + 32] = 0x80;  // the mask's first row is the bottom one: its left pixel is clear
    auto image = pe::read_icon_image(b);
    ASSERT_TRUE(image) << image.error().describe();
    EXPECT_EQ(image.value().palette, (std::vector<std::uint32_t>{0x000000, 0xFFFFFF}));
    // Output rows run top first, so the bottom row's left pixel is index 7 * 8, while index 0
    // comes from the last stored mask row, which is all zero.
    EXPECT_TRUE(image.value().transparent[7 * 8]);
    EXPECT_FALSE(image.value().transparent[0]);
    // One byte short of 112 fails the exact-size check.
    b.pop_back();
    EXPECT_FALSE(pe::read_icon_image(b));
}

}  // namespace
