// Decoding all 22 frames from bytes in memory: our decoder against SDL's own
// bitmap loader on the same bytes. The window is built once at start-up, so
// this is start-up time; the aim is ours at least 10x faster than SDL's.
// Also the whole of building the window (reading the compiled description
// and decoding its 22 pictures), and the floor under any decoder: copying
// the 22 decoded pixel buffers into new ones; the aim is within 10x of that.
//
// Uses the committed frames; if there are none, 22 frame-like stand-ins made
// with the encoder (the label says which).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "forms/bitmap.h"
#include "forms/window.h"
#include "tests/support/bitmap_samples.h"

namespace {

struct Frames {
    std::vector<velq_test::Bytes> files;
    bool committed = false;
    std::size_t bytes = 0;
};

const Frames& frames() {
    static const Frames f = [] {
        Frames out;
        for (const auto& path : velq_test::committed_frame_paths()) out.files.push_back(velq_test::read_file(path));
        out.committed = !out.files.empty();
        if (!out.committed) {
            for (unsigned i = 0; i < 22; ++i)
                out.files.push_back(forms::encode_rle8_bitmap(
                    velq_test::shaded_image(forms::kFrameWidth, forms::kFrameHeight, 100 + i)));
        }
        for (const auto& file : out.files) out.bytes += file.size();
        return out;
    }();
    return f;
}

void label(benchmark::State& state) {
    const Frames& f = frames();
    state.SetLabel(std::to_string(f.files.size()) + (f.committed ? " committed frames" : " stand-in frames"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * f.files.size()),
                                                  benchmark::Counter::kIsRate);
}

void BM_DecodeFrames_Ours(benchmark::State& state) {
    const Frames& f = frames();
    for (auto _ : state) {
        for (const auto& file : f.files) {
            auto r = forms::decode_rle8_bitmap(file);
            if (!r.ok()) {
                state.SkipWithError(r.error().describe().c_str());
                return;
            }
            benchmark::DoNotOptimize(r.value().image.pixels.data());
        }
    }
    label(state);
}
BENCHMARK(BM_DecodeFrames_Ours)->Unit(benchmark::kMicrosecond);

void BM_DecodeFrames_Sdl(benchmark::State& state) {
    const Frames& f = frames();
    for (auto _ : state) {
        for (const auto& file : f.files) {
            SDL_Surface* s = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
            if (!s) {
                state.SkipWithError(SDL_GetError());
                return;
            }
            benchmark::DoNotOptimize(s->pixels);
            SDL_FreeSurface(s);
        }
    }
    label(state);
}
BENCHMARK(BM_DecodeFrames_Sdl)->Unit(benchmark::kMicrosecond);

// Reading the description the program carries and decoding its pictures:
// everything the run time does with the frames before the window opens.
void BM_BuildWindow(benchmark::State& state) {
    static const velq_test::Bytes description = velq_test::read_file(VELQ_DESCRIPTION_BIN);
    for (auto _ : state) {
        auto built = forms::build_window(description);
        if (!built.ok()) {
            state.SkipWithError(built.error().describe().c_str());
            return;
        }
        benchmark::DoNotOptimize(built.value().images.data());
    }
    state.SetLabel(std::to_string(description.size()) + " description bytes");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * description.size()));
}
BENCHMARK(BM_BuildWindow)->Unit(benchmark::kMicrosecond);

// SDL's loader as a player built on it would use it: all 22 surfaces held
// at once, as the window holds its 22 pictures.
void BM_LoadFramesKept_Sdl(benchmark::State& state) {
    const Frames& f = frames();
    std::vector<SDL_Surface*> surfaces;
    surfaces.reserve(f.files.size());
    for (auto _ : state) {
        for (const auto& file : f.files) {
            SDL_Surface* s = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
            if (!s) {
                state.SkipWithError(SDL_GetError());
                break;
            }
            surfaces.push_back(s);
        }
        benchmark::DoNotOptimize(surfaces.data());
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
        surfaces.clear();
    }
    label(state);
}
BENCHMARK(BM_LoadFramesKept_Sdl)->Unit(benchmark::kMicrosecond);

// The limit: the 22 decoded pixel buffers copied into 22 new ones, all held
// at once as the built window holds them, allocation and first touch of the
// memory included, as any decoder must produce them.
void BM_CopyDecodedFrames(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> decoded;
    std::size_t bytes = 0;
    for (const auto& file : frames().files) {
        auto r = forms::decode_rle8_bitmap(file);
        if (!r.ok()) {
            state.SkipWithError(r.error().describe().c_str());
            return;
        }
        decoded.push_back(std::move(r.value().image.pixels));
        bytes += decoded.back().size();
    }
    std::vector<std::vector<std::uint8_t>> copies;
    copies.reserve(decoded.size());
    for (auto _ : state) {
        for (const auto& pixels : decoded) copies.emplace_back(pixels);
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
        copies.clear();
    }
    state.SetLabel(std::to_string(decoded.size()) + " decoded frames");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CopyDecodedFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
