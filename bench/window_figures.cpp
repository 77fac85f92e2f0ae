// Figures of the real window, measured in a private Xvfb + openbox session
// (not timed tests; run by hand):
//  - time from exec to the first frame on screen, for velquoran and for a
//    bare SDL2 window of the same size (median of N runs, taken alternately);
//  - peak resident memory (VmHWM) of velquoran after a few seconds of play,
//    and of the bare window for comparison.
//
//   velq-window-figures [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr const char* kBareTitle = "velq bare window";

// Milliseconds from exec until `shown` accepts a capture of the client area;
// negative when it never does.
double time_to_first_picture(const std::string& program, const char* title,
                             const std::function<bool(const Capture&)>& shown) {
    XSession& s = XSession::get();
    const auto t0 = Clock::now();
    ChildProcess proc = s.launch({program});
    const auto w = find_window(s.display(), title, proc.pid(), 20s, 1ms);
    if (!w) return -1;
    bool ok = wait_until(
        [&] {
            const auto c = capture(s.display(), *w, 400, 500);
            return c && shown(*c);
        },
        20s, 1ms);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    proc.kill_now();
    // Let the window vanish before the next run looks for one with its title.
    wait_until([&] { return !find_window(s.display(), title, 0, 0ms); }, 5s);
    return ok ? ms : -1;
}

long vm_hwm_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

long peak_memory_after_play(const std::string& program, const char* title, std::chrono::seconds play) {
    XSession& s = XSession::get();
    ChildProcess proc = s.launch({program});
    if (!find_window(s.display(), title, proc.pid(), 20s)) return -1;
    std::this_thread::sleep_for(play);
    const long kb = vm_hwm_kb(proc.pid());
    proc.kill_now();
    wait_until([&] { return !find_window(s.display(), title, 0, 0ms); }, 5s);
    return kb;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");
    auto frame0 = [&](const Capture& c) { return frames.which_frame(c) == 0; };
    auto filled = [](const Capture& c) {
        return std::all_of(c.rgb.begin(), c.rgb.end(), [](std::uint32_t p) { return p == 0x336699; });
    };

    std::vector<double> app, bare;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(time_to_first_picture(VELQ_BARE_WINDOW_BIN, kBareTitle, filled));
        app.push_back(time_to_first_picture(VELQUORAN_BIN, kTitle, frame0));
        std::printf("run %2d: bare window %7.1f ms, velquoran %7.1f ms\n", i + 1, bare.back(), app.back());
    }
    std::printf("exec to first picture, median of %d: bare window %.1f ms, velquoran %.1f ms (%.2fx)\n", runs,
                median(bare), median(app), median(app) / median(bare));
    std::printf("peak resident memory after 3 s: velquoran %ld kB, bare window %ld kB\n",
                peak_memory_after_play(VELQUORAN_BIN, kTitle, 3s),
                peak_memory_after_play(VELQ_BARE_WINDOW_BIN, kBareTitle, 3s));
    return 0;
}
