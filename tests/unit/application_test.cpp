// Starting the program on a malformed window description: the error is
// reported with its offset and the process gets a non-zero status, before
// any window or form exists.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "forms/application.h"

namespace {

std::vector<std::uint8_t> RealDescription() {
    std::ifstream in(VELQ_DESCRIPTION_BIN, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Application, MalformedDescriptionFailsBeforeAnyWindow) {
    std::vector<std::uint8_t> bytes = RealDescription();
    ASSERT_GT(bytes.size(), 100u);
    bytes[0] = 0x00;  // bad magic
    bool form_made = false;
    ::testing::internal::CaptureStderr();
    const int status = forms::run_application(bytes, [&](forms::Runtime&) {
        form_made = true;
        return std::unique_ptr<forms::FormEvents>();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_FALSE(form_made);
    EXPECT_NE(err.find("velquoran: "), std::string::npos) << err;
    EXPECT_NE(err.find("at byte 0"), std::string::npos) << err;
}

TEST(Application, ExitStatusOfHowTheProgramEnded) {
    EXPECT_EQ(forms::exit_status_of([] {}), 0);
    EXPECT_EQ(forms::exit_status_of([] { throw forms::EndProgram{}; }), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(forms::exit_status_of([] { throw forms::RuntimeError("frame index 22 out of range"); }), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "velquoran: frame index 22 out of range\n");
    // Memory that ran out is told in plain words, wherever it ran out.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(forms::exit_status_of([] { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "velquoran: out of memory\n");
}
