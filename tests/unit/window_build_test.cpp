// Building the window from its description: the settings the backend needs,
// every image control with its decoded picture, and errors that name where
// in the description the fault lies.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "forms/bitmap.h"
#include "forms/description.h"
#include "forms/description_format.h"
#include "forms/window.h"
#include "tests/unit/description_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BuildWindow, RealDescription) {
    const auto bytes = velq_test::real_description();
    // real_description() comes back empty when the frames or the built description are absent, and
    // the test then skips rather than fails.
    if (!bytes) GTEST_SKIP() << "frames not committed yet, or " << VELQ_DESCRIPTION_BIN << " not built";
    auto built = forms::build_window(*bytes);
    ASSERT_TRUE(built) << built.error().describe();
    const forms::BuiltWindow& w = built.value();

    EXPECT_EQ(w.name, "Ostrivel");
    EXPECT_EQ(w.title, "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit");
    EXPECT_EQ(w.title.size(), 68u);
    EXPECT_EQ(w.client_width_px, 403);
    EXPECT_EQ(w.client_height_px, 503);
    EXPECT_EQ(w.box.name, "Picture1");
    EXPECT_EQ(w.box.width_px, 403);
    EXPECT_EQ(w.box.height_px, 768);
    EXPECT_EQ(w.box.scale.mode, 0);
    EXPECT_EQ(w.box.scale.left, 0.0f);
    EXPECT_EQ(w.box.scale.top, 0.0f);
    // The scale's width and height are compared by their exact bit patterns, so a value that
    // differs only in the last bit still fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(w.box.scale.width), 0x416E1FF6u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(w.box.scale.height), 0x41EEC000u);

    // Stored order, and each image holds the frame its name gives, decoded.
    const std::vector<int> order = {22, 21, 20, 19, 18, 17, 16, 15, 14, 12, 11, 13, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // This is an ASSERT, not an EXPECT, so a short or long image list stops the test before the
    // loop indexes `order` past the images.
    ASSERT_EQ(w.images.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& image = w.images[i];
        EXPECT_EQ(image.name, "Image" + std::to_string(order[i]));
        ASSERT_NE(image.picture, nullptr);
        EXPECT_EQ(image.picture->width(), 400);
        EXPECT_EQ(image.picture->height(), 500);
        // Frame files are numbered from zero, so ImageN is checked against frame_file(N - 1):
        // Image22 against frame 21, Image1 against frame 0.
        const auto file = velq_test::read_whole_file(velq_test::frame_file(order[i] - 1));
        ASSERT_TRUE(file);
        auto decoded = forms::decode_rle8_bitmap(*file);
        ASSERT_TRUE(decoded);
        // Each stored picture must equal the same frame file decoded separately by
        // decode_rle8_bitmap, not just have the right size.
        EXPECT_EQ(image.picture->image(), decoded.value().image) << image.name;
    }
}

// The small description makes a round trip: written out by write_description, then parsed back by
// build_window.
TEST(BuildWindow, SmallDescriptionGivesItsSettingsAndPictures) {
    const auto d = velq_test::small_description(3);
    auto built = forms::build_window(forms::write_description(d));
    ASSERT_TRUE(built) << built.error().describe();
    const auto& w = built.value();
    EXPECT_EQ(w.name, "Small");
    EXPECT_EQ(w.title, "A small window");
    EXPECT_EQ(w.client_width_px, 100);
    EXPECT_EQ(w.client_height_px, 200);
    EXPECT_EQ(w.box.name, "Box");
    EXPECT_EQ(w.box.width_px, 100);
    EXPECT_EQ(w.box.height_px, 300);
    EXPECT_EQ(w.box.scale, (forms::Scale{0, 0.0f, 0.0f, 10.5f, 20.25f}));
    ASSERT_EQ(w.images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The images are stored in reverse, so i = 0 gives Image3 and i = 2 gives Image1;
        // small_image takes the same n.
        const int n = 3 - static_cast<int>(i);
        EXPECT_EQ(w.images[i].name, "Image" + std::to_string(n));
        ASSERT_NE(w.images[i].picture, nullptr);
        EXPECT_EQ(w.images[i].picture->image(), velq_test::small_image(6, 4, n));
    }
}

TEST(BuildWindow, BadDescriptionIsTheReadersError) {
    Bytes bytes = forms::write_description(velq_test::small_description(1));
    // Zeroing the first byte breaks the description before any record is read, so the reader's
    // error points at offset 0.
    bytes[0] = 0;
    auto built = forms::build_window(bytes);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().offset, 0u);
}

// A broken bitmap inside a picture record: the error's offset is where the
// decoder stopped, counted from the start of the description.
TEST(BuildWindow, CorruptPictureNamesAnOffsetInsideIt) {
    const auto d = velq_test::small_description(3);
    const auto layout = forms::description_layout(d);
    const Bytes good = forms::write_description(d);

    // Image2 is record 3; its picture property comes first. The bitmap file
    // starts after the code, L, tag and N.
    const std::size_t file_at = layout[3].properties[0] + 1 + 4 + 8;
    // The picture record's bytes include the 8 bytes of tag and N before the bitmap file, so they
    // are taken off here to match the + 8 in file_at.
    const std::size_t file_size = std::get<forms::PictureRecord>(d.window.children[0].children[1].properties[0].value)
                                      .bytes.size() - 8;

    // Each corruption is applied to a fresh copy of `good`, and its name goes into SCOPED_TRACE,
    // so a failure names which one broke.
    const std::vector<std::pair<std::string, std::function<void(Bytes&)>>> corruptions = {
        {"type", [&](Bytes& b) { b[file_at] = 'X'; }},
        {"compression", [&](Bytes& b) { b[file_at + 30] = 2; }},
        // The end-of-bitmap code becomes an end of line: the stream runs off the file.
        {"stream end", [&](Bytes& b) { b[file_at + file_size - 1] = 0; }},
        // A run longer than the row.
        {"run", [&](Bytes& b) { b[file_at + 1078] = 200; }},
    };
    for (const auto& [name, corrupt] : corruptions) {
        SCOPED_TRACE(name);
        Bytes bytes = good;
        corrupt(bytes);
        const std::span<const std::uint8_t> file(bytes.data() + file_at, file_size);
        // The slice is decoded on its own first, which proves the change really breaks the bitmap
        // and gives the decoder's own stop offset.
        auto direct = forms::decode_rle8_bitmap(file);
        ASSERT_FALSE(direct) << "the corruption must break the bitmap";

        auto built = forms::build_window(bytes);
        ASSERT_FALSE(built);
        // build_window must shift the decoder's offset by where the file starts: a decoder stop at
        // 30 must be reported as file_at + 30.
        EXPECT_EQ(built.error().offset, file_at + direct.error().offset) << built.error().describe();
        EXPECT_GE(built.error().offset, file_at);
        EXPECT_LE(built.error().offset, file_at + file_size);
        EXPECT_NE(built.error().message.find("Image2"), std::string::npos) << built.error().message;
    }
}

// A table row: a change to make to a valid three-image description, the layout record the error's
// offset must equal, and a substring its message must contain.
struct ShapeCase {
    std::string name;
    std::function<void(forms::WindowDescription&)> change;
    std::size_t record;  // the record whose offset the error names
    std::string message;
};

// gtest uses this to print a case by its name instead of dumping the std::function's bytes.
std::ostream& operator<<(std::ostream& os, const ShapeCase& c) { return os << c.name; }

// This removes every property with `code`, not just the first.
void drop(forms::ControlRecord& r, std::uint8_t code) {
    std::erase_if(r.properties, [&](const forms::Property& p) { return p.code == code; });
}
// Child 0 of the window, which the small description makes its picture box. It is a reference, so
// changes go into `d`.
forms::ControlRecord& box(forms::WindowDescription& d) { return d.window.children[0]; }

// Settings the run time needs, missing or of a shape it cannot build.
const std::vector<ShapeCase> kShapes = {
    {"no_title", [](auto& d) { drop(d.window, 0x01); }, 0, "no title"},
    {"no_client_area", [](auto& d) { drop(d.window, 0x35); }, 0, "no client area"},
    {"no_picture_box", [](auto& d) { d.window.children.clear(); }, 0, "one control, a picture box"},
    {"two_picture_boxes", [](auto& d) { d.window.children.push_back(box(d)); }, 0, "one control, a picture box"},
    {"no_box_place", [](auto& d) { drop(box(d), 0x05); }, 1, "no place"},
    {"no_user_scale", [](auto& d) { drop(box(d), 0x1a); }, 1, "no user scale"},
    {"image_without_picture", [](auto& d) { drop(box(d).children[1], 0x02); }, 3, "Image2 has no picture"},
    {"box_inside_box",
     [](auto& d) { box(d).children.push_back(forms::ControlRecord{0, "Inner", forms::ControlKind::PictureBox, {}, {}}); },
     5, "only image controls"},
};

class BuildWindowShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BuildWindowShape, FailsAtTheRecord) {
    auto d = velq_test::small_description(3);
    GetParam().change(d);
    // renumber runs after the change and before description_layout, so the offsets expected are
    // those of the changed description that is written.
    velq_test::renumber(d);
    const auto layout = forms::description_layout(d);
    auto built = forms::build_window(forms::write_description(d));
    ASSERT_FALSE(built);
    // The error must point at the start of the record: for image_without_picture that is
    // layout[3], Image2's record.
    EXPECT_EQ(built.error().offset, layout[GetParam().record].offset) << built.error().describe();
    EXPECT_NE(built.error().message.find(GetParam().message), std::string::npos) << built.error().message;
}

// The generator names each instance after its case, such as no_title, instead of a numeric index.
INSTANTIATE_TEST_SUITE_P(BuildWindow, BuildWindowShape, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return info.param.name; });

TEST(BuildWindow, ScaleThatIsNotAUserScaleIsRefused) {
    auto d = velq_test::small_description(1);
    // Property 2 of the box is its scale; mode 3 replaces the user scale (mode 0) that
    // build_window accepts.
    box(d).properties[2].value = forms::Scale{3};
    const auto layout = forms::description_layout(d);
    auto built = forms::build_window(forms::write_description(d));
    ASSERT_FALSE(built);
    // The offset expected is the scale property itself, not the box record that holds it.
    EXPECT_EQ(built.error().offset, layout[1].properties[2]);
}

}  // namespace
