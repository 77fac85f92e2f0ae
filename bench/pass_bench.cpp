// One pass of the playback loop at k = 0, which is all a pass costs besides
// its count: hand the box the next frame and process pending events (the
// new frame goes on screen there). Against it, the least any program can do
// per frame in the same window: copy a frame already converted to the
// surface's pixel format into the window surface and put it on screen. The
// aim is a pass at most 1.5x that.
//
// Needs an X display (tools/bench.sh starts an Xvfb for it). Both windows
// are 403 x 503 on SDL's window surface, no OpenGL.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms/runtime.h"
#include "forms/sdl/sdl_runtime.h"
#include "forms/window.h"

namespace {

constexpr int kFrames = 22;

const forms::BuiltWindow& built_window() {
    static const forms::BuiltWindow built = [] {
        std::ifstream in(VELQ_DESCRIPTION_BIN, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto r = forms::build_window(bytes);
        if (!r) {
            std::fprintf(stderr, "pass_bench: %s: %s\n", VELQ_DESCRIPTION_BIN, r.error().describe().c_str());
            std::exit(1);
        }
        return std::move(r).value();
    }();
    return built;
}

void BM_Pass_Velquoran(benchmark::State& state) {
    const forms::BuiltWindow& built = built_window();
    const int rc = forms::sdl::with_opened_window(built, [&](forms::Runtime& rt) {
        std::vector<forms::PictureRef> pics;
        for (int i = 1; i <= kFrames; ++i) pics.push_back(rt.image_picture("Image" + std::to_string(i)));
        std::size_t l = 0;
        for (auto _ : state) {
            l = (l + 1) % pics.size();
            rt.set_box_picture(built.box.name, pics[l]);
            rt.do_events();
        }
    });
    if (rc != 0) state.SkipWithError("the run time could not open its window");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pass_Velquoran)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The same window size and surface path, with nothing but the copy and the
// update per frame.
void BM_Pass_BareSurface(benchmark::State& state) {
    const forms::BuiltWindow& built = built_window();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("velq bare surface", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          built.client_width_px, built.client_height_px, 0);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
        state.SkipWithError(SDL_GetError());
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return;
    }

    // Every frame converted once, beforehand, to a whole window surface:
    // the picture at the top-left corner, the box's background around it.
    const SDL_PixelFormat* format = surface->format;
    const std::size_t surface_bytes = static_cast<std::size_t>(surface->pitch) * surface->h;
    const Uint32 background = SDL_MapRGB(format, 0xC0, 0xC0, 0xC0);
    std::vector<std::vector<std::uint8_t>> converted;
    for (const forms::ImageControl& image : built.images) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, format->BitsPerPixel,
                                                        format->format);
        if (!s || s->pitch != surface->pitch) {
            state.SkipWithError("no surface like the window's to convert the frames into");
            if (s) SDL_FreeSurface(s);
            SDL_DestroyWindow(window);
            SDL_Quit();
            return;
        }
        SDL_FillRect(s, nullptr, background);
        const forms::IndexedImage& pic = image.picture->image();
        for (int y = 0; y < std::min(pic.height, s->h); ++y) {
            auto* row = reinterpret_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
            for (int x = 0; x < std::min(pic.width, s->w); ++x) {
                const forms::Rgb c = pic.palette[pic.pixels[static_cast<std::size_t>(y) * pic.width + x]];
                const Uint32 v = SDL_MapRGB(format, c.r, c.g, c.b);
                std::memcpy(row + x * format->BytesPerPixel, &v, format->BytesPerPixel);
            }
        }
        const auto* p = static_cast<const std::uint8_t*>(s->pixels);
        converted.emplace_back(p, p + surface_bytes);
        SDL_FreeSurface(s);
    }

    std::size_t l = 0;
    for (auto _ : state) {
        l = (l + 1) % converted.size();
        std::memcpy(surface->pixels, converted[l].data(), surface_bytes);
        SDL_UpdateWindowSurface(window);
    }
    state.SetItemsProcessed(state.iterations());
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_Pass_BareSurface)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
