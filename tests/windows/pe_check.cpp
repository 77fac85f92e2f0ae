// velq-pe-check: reads built Windows programs and checks what they carry:
// machine and subsystem, that they need no DLL beyond the system's, the
// application manifest, the version information value by value, and the icon
// group with its images.
//
//   velq-pe-check [--skip-missing] [--machine i386|amd64] FILE ... [--machine ...] FILE ...
//
// --machine applies to the files after it. With --skip-missing, a file that
// does not exist makes the run exit 77 (a skipped test for ctest) instead of failing.

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/windows/pe_resources.h"
#include "tests/windows/xml.h"

namespace {

// Running totals over every file checked; main prints them at the end and returns 1 when g_failed
// is not zero.
int g_passed = 0;
int g_failed = 0;
// The file named in each FAIL line: check_file sets it before its checks, and main sets it for a
// file it cannot open.
std::string g_file;

// A pass is only counted; a failure is counted and printed with g_file and `what`, so one run
// reports every failure instead of stopping at the first.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::cout << "FAIL " << g_file << ": " << what << "\n";
    }
}

// Like check, but a failure prints both values, so A and B must compare with == and print with <<;
// callers pass hex() strings where a number reads better in hexadecimal.
template <class A, class B>
void check_eq(const A& actual, const B& expected, const std::string& what) {
    const bool ok = actual == expected;
    if (!ok) {
        ++g_failed;
        std::cout << "FAIL " << g_file << ": " << what << ": got " << actual << ", expected " << expected << "\n";
    } else {
        ++g_passed;
    }
}

// Upper-case hexadecimal with a 0x prefix: 1033 gives "0x409". The 16-byte buffer holds any 32-bit
// value, "0x" plus eight digits plus the terminator.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// DLLs that every Windows installation has; anything else (the compiler's
// C++ or thread libraries) would have to ship beside the program.
bool is_system_dll(std::string name) {
    // Lower-cased first, on a copy, so the comparison ignores case: KERNEL32.dll matches
    // kernel32.dll.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"};
    return system.count(name) != 0;
}

// A text value as stored ends with one zero; the visible string stops there.
std::string text_value(const pe::VersionBlock& b) {
    // Only one trailing zero is dropped, so "1.00" stored with its zero becomes "1.00"; empty text
    // stays empty.
    std::u16string t = b.text;
    if (!t.empty() && t.back() == 0) t.pop_back();
    return pe::to_utf8(t);
}

void check_version(const pe::Resource& res) {
    // A parse failure is one failure, and nothing under the root is checked.
    auto root = pe::read_version_block(res.data);
    if (!root) {
        check(false, "version resource: " + root.error().describe());
        return;
    }
    const pe::VersionBlock& v = root.value();
    check_eq(pe::to_utf8(v.key), std::string("VS_VERSION_INFO"), "version root key");
    // The fixed part comes from the root block's binary payload; if it cannot be read, that counts
    // as a failure, but the string tables below are still checked.
    auto fixed = pe::read_fixed_file_info(v.binary);
    if (!fixed) {
        check(false, "fixed part: " + fixed.error().describe());
    } else {
        const pe::FixedFileInfo& f = fixed.value();
        // Compared as hex strings so that a mismatch prints readable values; 0x00010000 puts 1 in
        // the high 16 bits and 0 in the low ones, version 1.0.
        check_eq(hex(f.signature), hex(0xFEEF04BD), "fixed part signature");
        check_eq(hex(f.file_version_ms), hex(0x00010000), "file version 1.0 (high part)");
        check_eq(hex(f.file_version_ls), hex(0), "file version .0.0 (low part)");
        check_eq(hex(f.product_version_ms), hex(0x00010000), "product version 1.0 (high part)");
        check_eq(hex(f.product_version_ls), hex(0), "product version .0.0 (low part)");
        check_eq(f.flags_mask, 0u, "flags mask");
        check_eq(f.flags, 0u, "flags");
        check_eq(f.os, 4u, "operating system (32-bit Windows)");
        check_eq(f.file_type, 1u, "file type (application)");
        check_eq(f.file_subtype, 0u, "file subtype");
        check_eq(f.date_ms, 0u, "date (high part)");
        check_eq(f.date_ls, 0u, "date (low part)");
    }

    // The root must hold exactly StringFileInfo then VarFileInfo, in that order; with any other
    // count the pairing below means nothing, so the function stops.
    check_eq(v.children.size(), std::size_t{2}, "blocks under the version root");
    if (v.children.size() != 2) return;
    const pe::VersionBlock& sfi = v.children[0];
    const pe::VersionBlock& vfi = v.children[1];
    check_eq(pe::to_utf8(sfi.key), std::string("StringFileInfo"), "first block");
    check_eq(pe::to_utf8(vfi.key), std::string("VarFileInfo"), "second block");

    check_eq(sfi.children.size(), std::size_t{1}, "string tables");
    if (sfi.children.size() == 1) {
        const pe::VersionBlock& table = sfi.children[0];
        check_eq(pe::to_utf8(table.key), std::string("040904B0"), "string table key");
        // Expected name and value pairs in the order they must be stored: position matters, not
        // just presence.
        static const std::array<std::array<const char*, 2>, 6> expected = {{
            {"CompanyName", " ZENTRAVO"},
            {"ProductName", "Velquoran"},
            {"FileVersion", "1.00"},
            {"ProductVersion", "1.00"},
            {"InternalName", "Velquoran"},
            {"OriginalFilename", "Velquoran.exe"},
        }};
        check_eq(table.children.size(), expected.size(), "strings in the table");
        // Stops at the shorter list, so a table with too few or too many strings still has its
        // common part checked, the size mismatch being already counted.
        for (std::size_t i = 0; i < expected.size() && i < table.children.size(); ++i) {
            const pe::VersionBlock& s = table.children[i];
            const std::string where = "string " + std::to_string(i + 1);
            check_eq(pe::to_utf8(s.key), std::string(expected[i][0]), where + " name");
            // Quotes on both sides make leading or trailing spaces in a value visible in the
            // failure message.
            check_eq("\"" + text_value(s) + "\"", "\"" + std::string(expected[i][1]) + "\"",
                     where + " (" + expected[i][0] + ") value");
            check_eq(s.type, 1, where + " is text");
            // Checked on the raw text, since text_value hides whether the terminating zero was
            // there.
            check(!s.text.empty() && s.text.back() == 0, where + " ends with a zero");
        }
    }

    check_eq(vfi.children.size(), std::size_t{1}, "entries under VarFileInfo");
    if (vfi.children.size() == 1) {
        const pe::VersionBlock& t = vfi.children[0];
        check_eq(pe::to_utf8(t.key), std::string("Translation"), "VarFileInfo entry");
        const std::vector<std::uint8_t> us_unicode = {0x09, 0x04, 0xB0, 0x04};  // 0x0409, 1200
        // Compared byte for byte in little-endian order: the language word first, then the code
        // page word.
        check(t.binary == us_unicode, "Translation is language 0x0409, code page 1200");
    }
}

// The application manifest: XML the system can read, this program's identity,
// and the declaration that it is DPI-aware, in the namespace Windows looks
// for it in (anywhere else it is silently ignored, and Windows stretches the
// window above 96 dpi).
void check_manifest(const pe::Resource& res) {
    static const std::string asm_v1 = "urn:schemas-microsoft-com:asm.v1";
    static const std::string asm_v3 = "urn:schemas-microsoft-com:asm.v3";
    static const std::string settings_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
    auto doc = pe::read_xml(std::string(res.data.begin(), res.data.end()));
    if (!doc) {
        check(false, "manifest: " + doc.error().describe());
        return;
    }
    const pe::XmlElement& root = doc.value();
    // Namespace and local name are compared together as {namespace}name, so the right name in
    // another namespace fails.
    check_eq("{" + root.ns + "}" + root.name, "{" + asm_v1 + "}assembly", "manifest root element");
    // value_or("(none)") makes a missing attribute fail with a readable message.
    check_eq(root.attribute("manifestVersion").value_or("(none)"), std::string("1.0"), "manifest version");
    const pe::XmlElement* identity = root.child(asm_v1, "assemblyIdentity");
    check(identity != nullptr, "manifest has an assemblyIdentity");
    if (identity) {
        check_eq(identity->attribute("type").value_or("(none)"), std::string("win32"), "assembly type");
        check_eq(identity->attribute("name").value_or("(none)"), std::string("Zentravo.Velquoran"), "assembly name");
        check_eq(identity->attribute("version").value_or("(none)"), std::string("1.0.0.0"), "assembly version");
    }
    // Each step yields null when its element is missing, and the null carries down the path, so
    // any missing level gives the one failure at dpi_aware.
    const pe::XmlElement* app = root.child(asm_v3, "application");
    const pe::XmlElement* settings = app ? app->child(asm_v3, "windowsSettings") : nullptr;
    const pe::XmlElement* dpi_aware = settings ? settings->child(settings_2005, "dpiAware") : nullptr;
    check(dpi_aware != nullptr, "manifest has application/windowsSettings/dpiAware in " + settings_2005);
    if (dpi_aware) check_eq("\"" + dpi_aware->text + "\"", std::string("\"true\""), "dpiAware");
}

// One image the icon group must list, in order: its resource number, width and height in pixels,
// palette size and bits per pixel.
struct ExpectedImage {
    std::uint16_t id;
    int size;
    int colours;
    int bits;
};
constexpr std::array<ExpectedImage, 3> kImages = {{{30001, 32, 2, 1}, {30002, 32, 16, 4}, {30003, 16, 16, 4}}};

// The standard 16-colour palette, 0xRRGGBB.
constexpr std::array<std::uint32_t, 16> kStandardPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Checks one icon image's header, palette and pixels against `e`; an image that does not parse is
// one failure.
void check_icon_image(const pe::Resource& res, const ExpectedImage& e) {
    const std::string where = "icon image " + std::to_string(e.id);
    auto parsed = pe::read_icon_image(res.data);
    if (!parsed) {
        check(false, where + ": " + parsed.error().describe());
        return;
    }
    const pe::IconImage& img = parsed.value();
    check_eq(img.width, e.size, where + " width");
    // The stored height covers the colour image and its mask stacked together, so it is twice the
    // size: 32 becomes 64.
    check_eq(img.height, e.size * 2, where + " stored height (image and mask)");
    check_eq(img.planes, 1, where + " planes");
    check_eq(img.bit_count, e.bits, where + " bits per pixel");
    if (e.colours == 2) {
        check(img.palette == std::vector<std::uint32_t>{0x000000, 0xFFFFFF}, where + " palette is black and white");
    } else {
        check(img.palette == std::vector<std::uint32_t>(kStandardPalette.begin(), kStandardPalette.end()),
              where + " palette is the standard 16 colours");
    }
    // The picture: visible pixels of the colours the drawing uses, and a
    // transparent surround.
    std::map<std::uint32_t, int> seen;
    int transparent = 0, see_through_spoilt = 0;
    // Counts each visible pixel under its palette colour; an index past the palette is skipped
    // rather than read out of range.
    for (std::size_t i = 0; i < img.indices.size(); ++i) {
        if (img.transparent[i]) {
            ++transparent;
            if (img.indices[i] != 0) ++see_through_spoilt;  // mask set over a colour inverts the screen
        } else if (img.indices[i] < img.palette.size()) {
            ++seen[img.palette[img.indices[i]]];
        }
    }
    check_eq(see_through_spoilt, 0, where + " transparent pixels that would change the screen");
    // Some pixels must be transparent but not all of them, so the mask is neither empty nor the
    // whole image.
    check(transparent > 0 && transparent < static_cast<int>(img.indices.size()), where + " has a transparency mask");
    // Colours the drawing must show: black and white in the two-colour image, plus cyan and grey
    // in the 16-colour ones.
    const std::vector<std::uint32_t> colours =
        e.colours == 2 ? std::vector<std::uint32_t>{0x000000, 0xFFFFFF}
                       : std::vector<std::uint32_t>{0x000000, 0xFFFFFF, 0x00FFFF, 0x808080};
    for (std::uint32_t c : colours) check(seen.count(c) != 0, where + " shows colour " + hex(c));
    // White body is the largest visible area.
    int most = 0;
    std::uint32_t most_colour = 0;
    // On a tie the lower colour value wins: the map runs in ascending key order and only a
    // strictly larger count replaces the leader.
    for (auto [c, n] : seen) {
        if (n > most) { most = n; most_colour = c; }
    }
    check_eq(hex(most_colour), hex(0xFFFFFF), where + " is mostly white");
}

// The only resource of its type, checked to be number 1 in `language`; null
// when there is none or more than one.
const pe::Resource* the_one_numbered_1(const std::vector<const pe::Resource*>& of_type, const std::string& what,
                                       std::uint32_t language) {
    // With other than exactly one resource of the type, nullptr comes back and the caller skips
    // that resource's contents.
    check_eq(of_type.size(), std::size_t{1}, what + "s");
    if (of_type.size() != 1) return nullptr;
    check_eq(of_type[0]->id, 1u, what + " number");
    check_eq(hex(of_type[0]->language), hex(language), what + " language");
    return of_type[0];
}

// Runs every check on one file's bytes; a `machine` of 0 means no --machine came before the file,
// so the machine is not checked.
void check_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint16_t machine) {
    g_file = path;
    auto parsed = pe::read_image(bytes);
    if (!parsed) {
        check(false, parsed.error().describe());
        return;
    }
    const pe::Image& image = parsed.value();
    if (machine != 0) check_eq(hex(image.machine), hex(machine), "machine");
    check_eq(image.subsystem, pe::kSubsystemWindowsGui, "subsystem (graphical)");
    check(!image.imported_dlls.empty(), "imports something");
    // Every import must be on the system list; an empty import list has already failed the check
    // above.
    for (const std::string& dll : image.imported_dlls) check(is_system_dll(dll), "imports " + dll + ", not a system DLL");

    // Exactly the resources below, no more.
    std::map<std::uint32_t, std::vector<const pe::Resource*>> by_type;
    // Every resource should be numbered, not named; named ones are still grouped under their
    // numeric type.
    for (const pe::Resource& r : image.resources) {
        check(r.type_name.empty() && r.id_name.empty(), "resource with a name instead of a number");
        by_type[r.type].push_back(&r);
    }
    std::set<std::uint32_t> types;
    for (auto& [t, list] : by_type) types.insert(t);
    check(types == std::set<std::uint32_t>{pe::kTypeIcon, pe::kTypeGroupIcon, pe::kTypeVersion, pe::kTypeManifest},
          "resource types are exactly icon (3), icon group (14), version (16) and manifest (24)");

    // Number 1 is the manifest the loader applies to a program.
    if (const pe::Resource* m = the_one_numbered_1(by_type[pe::kTypeManifest], "manifest", 0)) check_manifest(*m);
    // The version resource must be in language 0x0409, while the manifest above and the icons
    // below are checked for language 0.
    if (const pe::Resource* v = the_one_numbered_1(by_type[pe::kTypeVersion], "version resource", 0x0409)) {
        check_version(*v);
    }

    // operator[] inserts an empty list for an absent type, so these references are valid and a
    // missing type just gives size 0.
    const auto& icons = by_type[pe::kTypeIcon];
    const auto& groups = by_type[pe::kTypeGroupIcon];
    check_eq(groups.size(), std::size_t{1}, "icon groups");
    check_eq(icons.size(), kImages.size(), "icon images");
    for (const pe::Resource* icon : icons) check_eq(hex(icon->language), hex(0), "language of icon image " + std::to_string(icon->id));
    // Without exactly one group there is no entry list to match the images against, so the
    // per-image checks are skipped.
    if (groups.size() != 1) return;
    check_eq(groups[0]->id, 1u, "icon group number");
    check_eq(hex(groups[0]->language), hex(0), "icon group language");
    auto group = pe::read_icon_group(groups[0]->data);
    if (!group) {
        check(false, "icon group: " + group.error().describe());
        return;
    }
    check_eq(group.value().reserved, 0, "icon group reserved field");
    check_eq(group.value().type, 1, "icon group type (icon)");
    check_eq(group.value().entries.size(), kImages.size(), "icon group entries");
    // Entries are matched to kImages by position; the loop stops at the shorter of the two lists.
    for (std::size_t i = 0; i < kImages.size() && i < group.value().entries.size(); ++i) {
        const pe::IconGroupEntry& g = group.value().entries[i];
        const ExpectedImage& e = kImages[i];
        const std::string where = "icon group entry " + std::to_string(i + 1);
        check_eq(g.id, e.id, where + " image number");
        check_eq(int{g.width}, e.size, where + " width");
        check_eq(int{g.height}, e.size, where + " height");
        check_eq(int{g.colour_count}, e.colours, where + " colour count");
        check_eq(int{g.reserved}, 0, where + " reserved");
        check_eq(g.planes, 1, where + " planes");
        check_eq(g.bit_count, e.bits, where + " bits per pixel");
        // The image is looked up by number among all icon images; if a number repeats, the last
        // match wins.
        const pe::Resource* image_res = nullptr;
        for (const pe::Resource* icon : icons) {
            if (icon->id == e.id) image_res = icon;
        }
        check(image_res != nullptr, where + ": icon image " + std::to_string(e.id) + " exists");
        if (image_res == nullptr) continue;
        check_eq(g.bytes, image_res->data.size(), where + " byte count matches its image");
        check_icon_image(*image_res, e);
    }
}

int usage() {
    std::cerr << "usage: velq-pe-check [--skip-missing] [--machine i386|amd64] FILE ...\n";
    return 2;
}

}  // namespace

// Arguments are read in order: --machine sets the machine for the files after it, until the next
// --machine. An unknown option, a --machine with no value or an unknown name, or no files at all,
// prints usage and returns 2.
int main(int argc, char** argv) {
    bool skip_missing = false;
    std::uint16_t machine = 0;
    std::vector<std::pair<std::string, std::uint16_t>> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--skip-missing") {
            skip_missing = true;
        } else if (arg == "--machine" && i + 1 < argc) {
            const std::string m = argv[++i];
            if (m == "i386") {
                machine = pe::kMachineI386;
            } else if (m == "amd64") {
                machine = pe::kMachineAmd64;
            } else {
                return usage();
            }
        } else if (!arg.empty() && arg[0] != '-') {
            files.emplace_back(arg, machine);
        } else {
            return usage();
        }
    }
    if (files.empty()) return usage();

    // Files are checked in the order given. With --skip-missing, the first file that cannot be
    // opened ends the run with 77 at once, even after failures in earlier files; without it, that
    // file is one failure and the run goes on.
    for (const auto& [path, expected_machine] : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            if (skip_missing) {
                std::cout << "skipped: " << path << " has not been built\n";
                return 77;
            }
            g_file = path;
            check(false, "cannot open");
            continue;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Comparing the failure count before and after makes the ok/FAIL line reflect only this
        // file's checks.
        const int failed_before = g_failed;
        check_file(path, bytes, expected_machine);
        std::cout << (g_failed == failed_before ? "ok   " : "FAIL ") << path << "\n";
    }
    std::cout << g_passed << " passed, " << g_failed << " failed\n";
    // 0 when every check passed and 1 otherwise; 2 and 77 come only from the early returns above.
    return g_failed == 0 ? 0 : 1;
}
