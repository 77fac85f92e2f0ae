// Decoding all 22 frames from bytes in memory: our decoder against SDL's own
// bitmap loader on the same bytes. The window is built once at start-up, so
// this is start-up time; the aim is ours at least 10x faster than SDL's.
//
// Uses the committed frames; if there are none, 22 frame-like stand-ins made
// with the encoder (the label says which).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "forms/bitmap.h"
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

}  // namespace
