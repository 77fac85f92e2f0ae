// An input storm in a real window: thousands of key presses and pointer
// moves that reach the program within one frame delay. Every one of them
// must reach its handler, in order; of the commands that one processing of
// events hands over, only the last acts; the program plays on afterwards,
// and a storm does not add to its memory once the event queues have grown to
// a storm's size.
//
// How the storm is made to arrive in one processing of events, whatever the
// speed of the machine:
//  - The program is stopped (SIGSTOP) while the storm is queued and continued
//    afterwards. To the program that is simply a long frame delay, during
//    which it reads no input anyway.
//  - XTest takes one request per event, but nothing forces a round trip
//    between them: the storm goes out as one batch.
//  - The X server writes input events to a client as they happen, a few at a
//    time, until the client's socket is full, and keeps the rest for it. When
//    the program drains the socket, the server takes a moment to wake and
//    write more, and if the program's processing of events ends in that
//    moment, the rest waits for the next one. So the socket is filled first
//    with keys that type "a" (which the program ignores); the storm then sits
//    whole in the server's buffer, which the server writes in large pieces
//    that the socket takes at once.
// On a busy machine the server may still be too slow to refill the socket
// before the program's processing ends, and a storm then reaches two or more
// processings. So the program run for the commands' effect is the reporting
// player (tests/window/probe/reporting_player.cpp), whose report tells which
// keys each processing handed over, and the rule is checked for each.

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/player_report.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;

// Under AddressSanitizer freed memory waits in quarantine, so the resident
// set says nothing about reuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSetMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSetMeaningful = false;
#else
constexpr bool kResidentSetMeaningful = true;
#endif
#else
constexpr bool kResidentSetMeaningful = true;
#endif
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr std::size_t kStormKeys = 2000;

// The four command keys that need no Shift on the server's keymap, with the
// code each one types and the command it gives the player.
struct CommandKey {
    KeySym sym;
    char typed;
};
constexpr CommandKey kMinus{XK_minus, '-'};    // play backward
constexpr CommandKey kComma{XK_comma, ','};    // play forward
constexpr CommandKey kPeriod{XK_period, '.'};  // pause, step forward when not playing by command
constexpr CommandKey kSlash{XK_slash, '/'};    // pause, step back likewise

struct Storm {
    std::vector<CommandKey> keys;
    std::vector<std::pair<int, int>> moves;  // client coordinates; one after each key
};

// kStormKeys command keys going round `cycle`, ending with `last`, each
// followed by a pointer move to a new place inside the picture.
Storm make_storm(const std::vector<CommandKey>& cycle, CommandKey last) {
    Storm s;
    for (std::size_t i = 0; i + 1 < kStormKeys; ++i) s.keys.push_back(cycle[i % cycle.size()]);
    s.keys.push_back(last);
    for (int i = 0; i < static_cast<int>(kStormKeys); ++i) s.moves.emplace_back(10 + (i * 7) % 380, 10 + (i * 13) % 480);
    return s;
}

KeyCode unshifted_code(Display* d, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0 || XkbKeycodeToKeysym(d, code, 0, 0) != sym) return 0;
    return code;
}

// Sends the whole storm with no round trip in between, then waits until the
// server has taken all of it. Returns false when a key is missing from the
// keymap.
bool send_storm(Display* d, Window client, const Storm& s) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(d, client, DefaultRootWindow(d), 0, 0, &root_x, &root_y, &child);
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        const KeyCode code = unshifted_code(d, s.keys[i].sym);
        if (code == 0) return false;
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (i < s.moves.size()) {
            XTestFakeMotionEvent(d, DefaultScreen(d), root_x + s.moves[i].first, root_y + s.moves[i].second,
                                 CurrentTime);
        }
    }
    XSync(d, False);
    return true;
}

long vm_rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Keys typing "a" sent ahead of each storm, one round trip each, enough to
// fill the program's socket several times over (about 140 fill it here).
constexpr int kFillerKeys = 600;

// The program, stopped while the filler and `storm` are queued for it, then
// continued.
void storm_while_stopped(Display* d, Window client, ChildProcess& proc, const Storm& storm) {
    ASSERT_TRUE(proc.stop());
    const KeyCode a = unshifted_code(d, XK_a);
    for (int i = 0; a != 0 && i < kFillerKeys; ++i) {
        XTestFakeKeyEvent(d, a, True, CurrentTime);
        XTestFakeKeyEvent(d, a, False, CurrentTime);
        XSync(d, False);
    }
    const bool sent = send_storm(d, client, storm);
    std::this_thread::sleep_for(50ms);
    proc.resume();
    ASSERT_NE(a, 0) << "no key types \"a\" on the server's keymap";
    ASSERT_TRUE(sent) << "a command key is not on the first level of the server's keymap";
}

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::string join(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return "{" + s + "}";
}

// A storm as the program took it: for each processing of events that handed
// over some of its keys, the frame set before, the last of its keys, and the
// frame the pass after it set.
struct Processing {
    int before = -1, after = -1;
    char last = 0;
};

// Reads the report up to the pass after the processing that handed over the
// storm's last key. The storm's keys are those other than the filler's "a".
std::vector<Processing> storm_arrival(ReportReader& report) {
    std::vector<Processing> out;
    std::size_t keys = 0;
    bool open = false;
    while (std::optional<Report> r = report.next(60s)) {
        if (r->kind == Report::Kind::Show && open) {
            out.back().after = r->frame;
            open = false;
            if (keys == kStormKeys) break;
        }
        int code = 0;
        if (r->kind != Report::Kind::Event || std::sscanf(r->line.c_str(), "key %d", &code) != 1 || code == 'a') {
            continue;
        }
        if (!open) out.push_back({report.last_frame(), -1, 0});
        open = true;
        out.back().last = static_cast<char>(code);
        ++keys;
    }
    return out;
}

// --- The program -------------------------------------------------------------

// The storms are of "/" and "." alone: from a pause each of them pauses again
// after one step, back for "/" and forward for ".". So each processing must
// move exactly one step, the way its last key says; one in which another key
// acted, or several, moves otherwise.
TEST(InputStorm, LastCommandWinsAndTheProgramPlaysOnWithoutGrowing) {
    static const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");
    XSession& session = XSession::get();
    Display* d = session.display();
    // The pointer away from where the window opens: no move may shorten the
    // frame delay before the storm.
    XTestFakeMotionEvent(d, DefaultScreen(d), 2, 2, CurrentTime);
    XSync(d, False);

    ChildProcess proc = session.launch({VELQ_REPORTER_BIN});
    ReportReader report(proc);
    const std::optional<Window> found = find_window(d, kTitle, proc.pid(), 15s);
    ASSERT_TRUE(found) << proc.stderr_text();
    const Window w = *found;
    ASSERT_TRUE(wait_until([&] { return input_focus(d) == w; }, 10s)) << "the window never got the focus";
    ASSERT_TRUE(report.until_event("activate", 15s));
    Input input(d);

    // The frame set last stays for a few passes, and the screen shows it.
    const auto stands = [&]() -> ::testing::AssertionResult {
        const int f = report.last_frame();
        for (int g : report.frames(6)) {
            if (g != f) return ::testing::AssertionFailure() << "moved on from " << f << " to " << g;
        }
        std::vector<int> seen;
        if (wait_until(
                [&] {
                    const std::optional<Capture> c = capture(d, w, frames.width(), frames.height());
                    seen = c ? frames.matching(*c) : std::vector<int>{};
                    return contains(seen, f);
                },
                10s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "frame " << f << " stands, the screen shows " << join(seen);
    };

    // Pause: "." from the start steps one frame on.
    ASSERT_GE(report.frames(2, 15s).size(), 2u) << "the window did not play";
    input.key(XK_period);
    ASSERT_TRUE(report.until_event("key 46"));
    ASSERT_EQ(report.frames(1).size(), 1u);
    ASSERT_TRUE(stands()) << "\".\" did not pause";
    const long rss_before = vm_rss_kb(proc.pid());

    // The first storms leave the event queues of SDL and Xlib holding a
    // storm's worth of entries, which both keep for reuse (about 5 MB for
    // these storms); storms after that must not add to the resident set.
    long rss_warm = 0;
    int whole = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("storm " + std::to_string(i + 1));
        const CommandKey last = i % 2 == 0 ? kSlash : kPeriod;
        storm_while_stopped(d, w, proc, make_storm({kPeriod, kSlash}, last));
        const std::vector<Processing> took = storm_arrival(report);
        ASSERT_FALSE(took.empty()) << "the storm's keys never came";
        whole += took.size() == 1;
        EXPECT_EQ(took.back().last, last.typed);
        for (const Processing& p : took) {
            const int step = p.last == '.' ? 1 : -1;
            EXPECT_EQ(p.after, (p.before + 22 + step) % 22)
                << "a processing whose last key was \"" << p.last << "\" went from frame " << p.before << " to "
                << p.after << " (of " << took.size() << " processings the storm reached)";
        }
        EXPECT_TRUE(stands());
        if (i == 1) rss_warm = vm_rss_kb(proc.pid());
    }
    const long rss_after = vm_rss_kb(proc.pid());
    std::printf("%d of 4 storms reached one processing of events\n", whole);
    std::printf("VmRSS: %ld kB before the storms, %ld kB after two, %ld kB after four\n", rss_before, rss_warm,
                rss_after);
    ::testing::Test::RecordProperty("rss_before_kb", std::to_string(rss_before));
    ::testing::Test::RecordProperty("rss_after_two_storms_kb", std::to_string(rss_warm));
    ::testing::Test::RecordProperty("rss_after_four_storms_kb", std::to_string(rss_after));
    if (kResidentSetMeaningful) {
        EXPECT_LE(rss_warm - rss_before, 8 * 1024) << "the first storms grew the resident set by more than 8 MB";
        EXPECT_LE(rss_after - rss_warm, 1024) << "storms 3 and 4 grew the resident set";
    }

    // Still alive and steered: "," plays forward again, two frames on the
    // pass that handles it, then one a pass.
    ASSERT_TRUE(proc.running()) << proc.stderr_text();
    input.key(XK_comma);
    ASSERT_TRUE(report.until_event("key 44"));
    const int from = report.last_frame();
    EXPECT_EQ(report.frames(3), (std::vector<int>{(from + 2) % 22, (from + 3) % 22, (from + 4) % 22}))
        << "the program does not play after the storms";

    input.key(XK_Escape);
    EXPECT_EQ(proc.wait_exit(10s), std::optional<int>(0));
    EXPECT_EQ(proc.stderr_text(), "");
}

// --- The run time, through the probe ----------------------------------------

TEST(InputStorm, EveryKeyAndMoveOfAStormReachesItsHandlerInOrder) {
    XSession& session = XSession::get();
    Display* d = session.display();
    ChildProcess proc = session.launch({VELQ_PROBE_BIN});
    const std::optional<Window> found = find_window(d, kTitle, proc.pid(), 15s);
    ASSERT_TRUE(found) << proc.stderr_text();
    const Window w = *found;
    ASSERT_TRUE(proc.wait_for_line("activate", 15s)) << proc.stderr_text();
    ASSERT_TRUE(wait_until([&] { return input_focus(d) == w; }, 10s)) << "the window never got the focus";

    // The pointer inside first, so that the storm's moves are plain moves.
    Input(d).move_to(w, 200, 300);
    ASSERT_TRUE(proc.wait_for_line([](const std::string& l) { return l.rfind("move ", 0) == 0; }, 5s));
    proc.take_lines(300ms);

    const Storm storm = make_storm({kMinus, kComma, kPeriod, kSlash}, kSlash);
    storm_while_stopped(d, w, proc, storm);

    std::vector<std::string> keys, moves;
    const auto deadline = Clock::now() + 60s;
    while (keys.size() < kFillerKeys + storm.keys.size() && Clock::now() < deadline) {
        for (std::string& l : proc.take_lines(100ms)) {
            if (l.rfind("key ", 0) == 0) keys.push_back(std::move(l));
            else if (l.rfind("move ", 0) == 0) moves.push_back(std::move(l));
        }
    }
    for (std::string& l : proc.take_lines(500ms)) {
        if (l.rfind("move ", 0) == 0) moves.push_back(std::move(l));
    }

    // The filler comes first, then the storm's keys in the order sent.
    ASSERT_EQ(keys.size(), kFillerKeys + storm.keys.size());
    int out_of_order = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int want = i < kFillerKeys ? 'a' : storm.keys[i - kFillerKeys].typed;
        out_of_order += keys[i] != "key " + std::to_string(want);
    }
    EXPECT_EQ(out_of_order, 0) << "key presses that arrived as another key or out of order";

    ASSERT_EQ(moves.size(), storm.moves.size());
    int misplaced = 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        int button = 0, shift = 0;
        float x = 0, y = 0;
        if (std::sscanf(moves[i].c_str(), "move %d %d %f %f", &button, &shift, &x, &y) != 4) {
            ++misplaced;
            continue;
        }
        const float want_x = static_cast<float>(storm.moves[i].first) * 14.882803f / 403;
        const float want_y = static_cast<float>(storm.moves[i].second) * 29.84375f / 768;
        misplaced += std::abs(x - want_x) > 1e-3f || std::abs(y - want_y) > 1e-3f;
    }
    EXPECT_EQ(misplaced, 0) << "pointer moves that arrived elsewhere or out of order";

    ASSERT_TRUE(proc.running()) << proc.stderr_text();
    Input(d).key(XK_Escape);
    EXPECT_EQ(proc.wait_exit(10s), std::optional<int>(0));
}

}  // namespace
