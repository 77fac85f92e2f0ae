// Figures of the real window, measured in a private Xvfb + openbox session
// (not timed tests; run by hand or by tools/bench.sh):
//  - time from exec to the first frame on screen, for velquoran, for a bare
//    SDL2 window of the same size, and for ImageMagick's `animate` playing
//    the same 22 frame files (median of N runs, taken in turn);
//  - peak resident memory (VmHWM) of each after a few seconds of play.
// The last lines, "figure NAME VALUE", are for scripts.
//
//   velq-window-figures [RUNS]

#include <unistd.h>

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
// animate names its window after the first file and sets no _NET_WM_PID.
constexpr const char* kAnimate = "/usr/bin/animate";
constexpr const char* kAnimateTitle = "ImageMagick: 00";

std::vector<std::string> animate_command() {
    std::vector<std::string> argv{kAnimate, "-delay", "8"};
    for (int i = 0; i < 22; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02d.bmp", i);
        argv.push_back(VELQ_SOURCE_DIR "/assets/frames" + std::string(name));
    }
    return argv;
}

// Milliseconds from exec until `shown` accepts a capture of the client area;
// negative when it never does.
double time_to_first_picture(const std::vector<std::string>& argv, const char* title, bool has_pid,
                             const std::function<bool(const Capture&)>& shown) {
    XSession& s = XSession::get();
    const auto t0 = Clock::now();
    ChildProcess proc = s.launch(argv);
    const auto w = find_window(s.display(), title, has_pid ? proc.pid() : 0, 20s, 1ms);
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

long peak_memory_after_play(const std::vector<std::string>& argv, const char* title, bool has_pid,
                            std::chrono::seconds play) {
    XSession& s = XSession::get();
    ChildProcess proc = s.launch(argv);
    if (!find_window(s.display(), title, has_pid ? proc.pid() : 0, 20s)) return -1;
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
    const bool have_animate = access(kAnimate, X_OK) == 0;
    if (!have_animate) std::printf("%s not found (package imagemagick): no figures for it\n", kAnimate);

    std::vector<double> app, bare, animate;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(time_to_first_picture({VELQ_BARE_WINDOW_BIN}, kBareTitle, true, filled));
        app.push_back(time_to_first_picture({VELQUORAN_BIN}, kTitle, true, frame0));
        if (have_animate) animate.push_back(time_to_first_picture(animate_command(), kAnimateTitle, false, frame0));
        std::printf("run %2d: bare window %7.1f ms, velquoran %7.1f ms, animate %7.1f ms\n", i + 1, bare.back(),
                    app.back(), have_animate ? animate.back() : -1.0);
    }
    const double m_app = median(app), m_bare = median(bare), m_animate = have_animate ? median(animate) : -1;
    std::printf("exec to first picture, median of %d: bare window %.1f ms, velquoran %.1f ms (%.2fx), "
                "animate %.1f ms\n",
                runs, m_bare, m_app, m_app / m_bare, m_animate);

    const long hwm_app = peak_memory_after_play({VELQUORAN_BIN}, kTitle, true, 3s);
    const long hwm_bare = peak_memory_after_play({VELQ_BARE_WINDOW_BIN}, kBareTitle, true, 3s);
    const long hwm_animate = have_animate ? peak_memory_after_play(animate_command(), kAnimateTitle, false, 3s) : -1;
    std::printf("peak resident memory after 3 s: velquoran %ld kB, bare window %ld kB, animate %ld kB\n", hwm_app,
                hwm_bare, hwm_animate);

    std::printf("figure runs %d\n", runs);
    std::printf("figure startup_velquoran_ms %.1f\n", m_app);
    std::printf("figure startup_bare_ms %.1f\n", m_bare);
    std::printf("figure startup_animate_ms %.1f\n", m_animate);
    std::printf("figure hwm_velquoran_kb %ld\n", hwm_app);
    std::printf("figure hwm_bare_kb %ld\n", hwm_bare);
    std::printf("figure hwm_animate_kb %ld\n", hwm_animate);
    return 0;
}
