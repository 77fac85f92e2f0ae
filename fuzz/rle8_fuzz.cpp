// Fuzz target: RLE8 bitmap files, decoded, and re-encoded when they decode.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

namespace {

// The decoder takes pictures of up to 16 million pixels, and a 60-byte file
// can claim one. Zeroing, encoding and decoding such a picture again takes
// about half a second under the sanitizers, against microseconds for a small
// one; let in, they soon fill the corpus and slow fuzzing to a crawl. They
// take the same paths as small pictures, and the full-size frames and the
// regression inputs cover large sizes: tools/fuzz.sh runs them once with
// VELQ_FUZZ_FULL_SIZE=1, which lifts this bound. Claims past the decoder's
// limits always go through: it refuses them cheaply.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 16;

bool claims_large_picture(const std::uint8_t* data, std::size_t size) {
    if (size < 26) return false;
    auto i32 = [data](std::size_t at) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(data[at]) | std::uint32_t{data[at + 1]} << 8 |
                                         std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24);
    };
    const std::int64_t width = i32(18);
    const std::int64_t height = i32(22);
    const bool decoder_would_take = width >= 1 && width <= 16384 && height >= 1 && height <= 16384 &&
                                    width * height <= (std::int64_t{1} << 24);
    return decoder_would_take && width * height > kFuzzMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool full_size = std::getenv("VELQ_FUZZ_FULL_SIZE") != nullptr;
    if (!full_size && claims_large_picture(data, size)) return -1;  // -1: keep it out of the corpus
    if (auto broken = velq_fuzz::check_rle8({data, size})) {
        std::fprintf(stderr, "rle8_fuzz: %s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
