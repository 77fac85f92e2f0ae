// A soak of the real program: it runs for a given time in a private Xvfb +
// openbox session while random input reaches it through XTest (command keys
// and other keys, never Escape; clicks; pointer moves, in and out of the
// window). Once a second it checks that the program still runs and still
// shows one of the 22 frames, and samples its resident set (VmRSS). At the
// end Escape must end it with status 0.
//
// No two clicks come within 600 ms or 5 pixels of each other, so none makes a
// double click (which would end the program). A click toggles mouse mode 1,
// where pointer moves step the frames; that is part of the soak.
//
// --busy plays a busy machine: now and then the program is held (SIGSTOP)
// for 0.3 to 1.5 s while the input goes on, so that it reads a stretch of
// input in one go, as it does when it gets no processor for a while; and
// clicks come back to a few fixed places, so that two clicks at one place
// more than 600 ms apart may be read together. The program must still
// take them as two clicks, not as a double click.
//
//   velq-soak [SECONDS] [--seed N] [--busy] [--program PATH]   (default 300 s)
//
// Passes (exit 0) when the program never died, Escape ended it with status
// 0, every sample showed a frame, and the resident set after the first
// minute (the first third of shorter runs) stayed within 1 MB.

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <signal.h>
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
constexpr int kClientW = 403, kClientH = 503;
constexpr long kFlatKb = 1024;

long vm_rss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Command keys of the program, and keys that must do nothing. Escape is in
// neither.
const std::vector<KeySym> kCommandKeys = {XK_minus, XK_plus, XK_comma, XK_slash, XK_asterisk,
                                          XK_space, XK_period, XK_KP_Add, XK_KP_Subtract, XK_KP_Multiply,
                                          XK_KP_Divide, XK_KP_Decimal};
const std::vector<KeySym> kOtherKeys = {XK_a, XK_z, XK_q, XK_0, XK_9, XK_Return, XK_BackSpace, XK_Tab,
                                        XK_Left, XK_Up, XK_F1, XK_Shift_L, XK_equal, XK_underscore};

struct Counts {
    long command_keys = 0, other_keys = 0, clicks = 0, moves = 0, refocus = 0;
    long total() const { return command_keys + other_keys + clicks + moves; }
};

struct Sample {
    double t = 0;  // seconds since start
    long rss_kb = 0;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 300;
    unsigned seed = static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count());
    bool busy = false;
    std::string program = VELQUORAN_BIN;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--busy") == 0) {
            busy = true;
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else {
            seconds = std::atof(argv[i]);
        }
    }
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: velq-soak [SECONDS] [--seed N] [--busy] [--program PATH]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it happens
    const double warmup = std::min(60.0, seconds / 3);
    std::printf("soak: %.0f s, seed %u, resident set judged after %.0f s%s\n", seconds, seed, warmup,
                busy ? ", busy machine played" : "");

    const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");
    XSession& session = XSession::get();
    Display* d = session.display();
    Input input(d);
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    ChildProcess proc = session.launch({program});
    const std::optional<Window> found = find_window(d, kTitle, proc.pid(), 20s);
    if (!found) {
        std::fprintf(stderr, "soak: no window; stderr: %s\n", proc.stderr_text().c_str());
        return 1;
    }
    const Window w = *found;
    if (!wait_until([&] { return input_focus(d) == w; }, 10s)) {
        std::fprintf(stderr, "soak: the window never got the focus\n");
        return 1;
    }

    // Loading done: frame 0 is on screen.
    if (!wait_until(
            [&] {
                const std::optional<Capture> c = capture(d, w, frames.width(), frames.height());
                return c && frames.which_frame(*c) >= 0;
            },
            10s)) {
        std::fprintf(stderr, "soak: the window never showed a frame\n");
        return 1;
    }

    Counts sent;
    std::vector<Sample> samples;
    long frameless_samples = 0;
    bool died = false;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    auto next_sample = start;
    std::optional<Clock::time_point> last_click_at;
    int last_click_x = -100, last_click_y = -100;
    // --busy: when the program is next held, and until when it is held.
    auto next_hold = start + 1s;
    std::optional<Clock::time_point> held_until;
    long holds = 0;

    while (elapsed() < seconds) {
        if (busy && !held_until && Clock::now() >= next_hold) {
            kill(proc.pid(), SIGSTOP);
            held_until = Clock::now() + std::chrono::milliseconds(uniform(300, 1500));
            ++holds;
        } else if (held_until && Clock::now() >= *held_until) {
            kill(proc.pid(), SIGCONT);
            held_until.reset();
            next_hold = Clock::now() + std::chrono::milliseconds(uniform(500, 2500));
        }
        if (Clock::now() >= next_sample) {
            next_sample += 1s;
            if (!proc.running()) {
                died = true;
                break;
            }
            samples.push_back({elapsed(), vm_rss_kb(proc.pid())});
            const std::optional<Capture> c = capture(d, w, frames.width(), frames.height());
            if (!c || frames.which_frame(*c) < 0) {
                ++frameless_samples;
                std::printf("at %.1f s the window shows none of the frames\n", elapsed());
            }
            // Nothing here should take the focus away; if something did, the
            // keys would go nowhere.
            if (input_focus(d) != w) {
                ++sent.refocus;
                request_activate(d, w);
            }
        }

        const int action = uniform(0, 99);
        if (action < 30) {
            input.key(kCommandKeys[static_cast<std::size_t>(uniform(0, static_cast<int>(kCommandKeys.size()) - 1))]);
            ++sent.command_keys;
        } else if (action < 45) {
            input.key(kOtherKeys[static_cast<std::size_t>(uniform(0, static_cast<int>(kOtherKeys.size()) - 1))]);
            ++sent.other_keys;
        } else if (action < 50) {
            // A click inside the client area, far enough in time and place
            // from the one before that the two can't make a double click.
            int x = uniform(0, kClientW - 1), y = uniform(0, kClientH - 1);
            if (busy) {
                // One of two fixed places, so that clicks come back to one.
                const int spot = uniform(0, 1);
                x = 100 + 200 * spot;
                y = 150 + 200 * spot;
            }
            const bool soon = last_click_at && Clock::now() - *last_click_at < 600ms;
            const bool near = std::hypot(x - last_click_x, y - last_click_y) < 5;
            if (busy ? !(soon && near) : !soon && !near) {
                input.click(w, x, y);
                last_click_at = Clock::now();
                last_click_x = x;
                last_click_y = y;
                ++sent.clicks;
                ++sent.moves;  // click() moves there first
            }
        } else if (action < 95) {
            // Mostly over the picture, sometimes beyond the window's edges.
            input.move_to(w, uniform(-60, kClientW + 60), uniform(-60, kClientH + 60));
            ++sent.moves;
        } else {
            // A short burst of moves with no pause.
            for (int i = 0; i < 20; ++i) input.move_to(w, uniform(0, kClientW - 1), uniform(0, kClientH - 1));
            sent.moves += 20;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(uniform(2, 30)));
    }

    if (held_until) kill(proc.pid(), SIGCONT);

    std::optional<int> status;
    if (!died) {
        input.key(XK_Escape);
        status = proc.wait_exit(10s);
    } else {
        status = proc.wait_exit(0ms);
    }

    long min_kb = -1, max_kb = -1, first_kb = samples.empty() ? -1 : samples.front().rss_kb, peak_kb = -1;
    std::size_t judged = 0;
    for (const Sample& s : samples) {
        peak_kb = std::max(peak_kb, s.rss_kb);
        if (s.t < warmup) continue;
        ++judged;
        min_kb = min_kb < 0 ? s.rss_kb : std::min(min_kb, s.rss_kb);
        max_kb = std::max(max_kb, s.rss_kb);
    }

    std::printf("events sent: %ld (command keys %ld, other keys %ld, clicks %ld, pointer moves %ld)\n",
                sent.total(), sent.command_keys, sent.other_keys, sent.clicks, sent.moves);
    if (busy) std::printf("held %ld times\n", holds);
    std::printf("samples: %zu, %zu after %.0f s; focus taken back %ld times; samples showing no frame: %ld\n",
                samples.size(), judged, warmup, sent.refocus, frameless_samples);
    std::printf("VmRSS: first %ld kB, peak %ld kB; after %.0f s min %ld kB, max %ld kB, spread %ld kB\n", first_kb,
                peak_kb, warmup, min_kb, max_kb, max_kb - min_kb);
    if (status) {
        std::printf("exit after Escape: %d\n", *status);
    } else {
        std::printf("exit after Escape: still running after 10 s\n");
    }
    const std::string err = proc.stderr_text();
    if (!err.empty()) std::printf("program's stderr: %s\n", err.c_str());

    bool ok = true;
    if (died) {
        std::printf("FAIL: the program ended during the soak (status %d)\n", status ? *status : -999);
        ok = false;
    }
    if (!died && status != std::optional<int>(0)) {
        std::printf("FAIL: Escape did not end the program with status 0\n");
        ok = false;
    }
    if (judged == 0 || max_kb - min_kb > kFlatKb) {
        std::printf("FAIL: the resident set was not flat within %ld kB after %.0f s\n", kFlatKb, warmup);
        ok = false;
    }
    if (frameless_samples > 0) {
        std::printf("FAIL: %ld samples showed none of the frames\n", frameless_samples);
        ok = false;
    }
    std::printf("soak %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
