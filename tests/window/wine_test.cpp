// The Windows program as the user meets it, run under wine in a real X
// server with a window manager: its window (title, size, hints, place, first
// frame, ending) and, through the Windows build of the probe program, the
// events the Win32 backend makes of real input.
//
// The programs come from the 64-bit cross build (tools/windows_build.sh).
// VELQ_WINE_EXE and VELQ_WINE_PROBE name them; by default they are
// build-win64/Velquoran.exe and build-win64/velq-window-probe.exe in the
// source tree. Without them, or without wine, every test is skipped.
// WINEPREFIX defaults to build-win64/wineprefix; WINEDEBUG to -all.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/support/frames.h"
#include "tests/window/support/x_session.h"
#include "tests/window/support/x_window.h"

namespace {

using namespace wintest;

constexpr const char* kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";
constexpr int kClientW = 403, kClientH = 503;
constexpr std::uint32_t kBackground = 0xC0C0C0;  // the box where no frame covers it

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

std::string find_program(const std::vector<std::string>& names) {
    const std::string path = env_or("PATH", "/usr/bin:/bin");
    std::vector<std::string> dirs;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(':', start);
        dirs.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    dirs.push_back("/usr/lib/wine");  // where Debian keeps wine64 itself
    for (const std::string& name : names) {
        for (const std::string& dir : dirs) {
            const std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
    }
    return "";
}

// Where the programs and wine are, decided once.
struct WineSetup {
    std::string wine, wineserver, exe, probe;
    std::string skip_reason;  // empty when everything is there

    static const WineSetup& get() {
        static const WineSetup setup = make();
        return setup;
    }

private:
    static WineSetup make() {
        WineSetup s;
        const std::string build = VELQ_SOURCE_DIR "/build-win64";
        s.exe = env_or("VELQ_WINE_EXE", build + "/Velquoran.exe");
        s.probe = env_or("VELQ_WINE_PROBE", build + "/velq-window-probe.exe");
        s.wine = find_program({"wine64", "wine"});
        s.wineserver = find_program({"wineserver64", "wineserver"});
        if (s.wine.empty() || s.wineserver.empty()) {
            s.skip_reason = "wine is not installed";
        } else if (!std::filesystem::exists(s.exe) || !std::filesystem::exists(s.probe)) {
            s.skip_reason = s.exe + " or " + s.probe + " has not been built (tools/windows_build.sh builds them)";
        }
        // Children inherit these: the launch below adds only DISPLAY.
        setenv("WINEPREFIX", env_or("WINEPREFIX", build + "/wineprefix").c_str(), 1);
        setenv("WINEDEBUG", env_or("WINEDEBUG", "-all").c_str(), 1);
        return s;
    }
};

// Runs a wine command in the test session to its end.
std::optional<int> run_wine_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ChildProcess p = XSession::get().launch(argv);
    return p.wait_exit(timeout);
}

// Creates the wine prefix on first use (wine's first start takes seconds,
// more than a window test should wait for its window) and stops the prefix's
// server when the tests are done, so that nothing of it outlives the X server.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const WineSetup& s = WineSetup::get();
        if (!s.skip_reason.empty()) return;
        const std::string prefix = getenv("WINEPREFIX");
        // A server left running from an earlier run may hold another display.
        run_wine_tool({s.wineserver, "-k"}, std::chrono::seconds(30));
        if (!std::filesystem::exists(prefix + "/system.reg")) {
            const auto start = std::chrono::steady_clock::now();
            const std::optional<int> status = run_wine_tool({s.wine, "wineboot", "-i"}, std::chrono::seconds(300));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("wine prefix %s created in %.1f s (status %d)\n", prefix.c_str(), seconds, status.value_or(-1));
        }
    }
    void TearDown() override {
        const WineSetup& s = WineSetup::get();
        if (s.skip_reason.empty()) run_wine_tool({s.wineserver, "-k"}, std::chrono::seconds(30));
    }
};

[[maybe_unused]] const ::testing::Environment* const kWineEnvironment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

// A Windows program started under wine in the test session, its window found.
class WineWindow {
public:
    explicit WineWindow(const std::string& exe)
        : session_(XSession::get()), d_(session_.display()), proc_(session_.launch({WineSetup::get().wine, exe})) {}

    ::testing::AssertionResult open() {
        // wine execs its loader in the same process, whose id the window carries.
        const std::optional<Window> w = find_window(d_, kTitle, proc_.pid(), 30s);
        if (!w) return ::testing::AssertionFailure() << "no window; stderr: " << proc_.stderr_text();
        client_ = *w;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult focused() {
        if (wait_until([&] { return input_focus(d_) == client_; }, 10s)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window never got the input focus";
    }

    Display* display() const { return d_; }
    Window client() const { return client_; }
    ChildProcess& proc() { return proc_; }

private:
    XSession& session_;
    Display* d_;
    ChildProcess proc_;
    Window client_ = 0;
};

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WineSetup::get().skip_reason.empty()) GTEST_SKIP() << WineSetup::get().skip_reason;
    }
};

// --- The program's window ----------------------------------------------------

using WineProgram = WineTest;

TEST_F(WineProgram, TitleSizeHintsAndPlace) {
    WineWindow app(WineSetup::get().exe);
    ASSERT_TRUE(app.open());
    Display* d = app.display();

    EXPECT_EQ(window_title(d, app.client()), kTitle);
    const Rect client = root_geometry(d, app.client());
    EXPECT_EQ(client.width, kClientW);
    EXPECT_EQ(client.height, kClientH);

    // A fixed border: wine tells the window manager equal minimum and maximum sizes.
    const std::optional<SizeHints> hints = normal_hints(d, app.client());
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->has_min && hints->has_max);
    EXPECT_EQ(hints->min_width, kClientW);
    EXPECT_EQ(hints->min_height, kClientH);
    EXPECT_EQ(hints->max_width, kClientW);
    EXPECT_EQ(hints->max_height, kClientH);

    // wine turns the window's style into these hints: border and title, no
    // menu and no buttons; moving, but no resizing, minimising or maximising.
    // (wine always lets the window manager close a window: that is the
    // system's close request, which ends the program.)
    const std::optional<MotifHints> motif = motif_hints(d, app.client());
    ASSERT_TRUE(motif);
    EXPECT_EQ(motif->decorations, MotifHints::kDecorBorder | MotifHints::kDecorTitle);
    EXPECT_TRUE(motif->functions & MotifHints::kFuncMove);
    EXPECT_EQ(motif->functions & (MotifHints::kFuncAll | MotifHints::kFuncResize | MotifHints::kFuncMinimize |
                                  MotifHints::kFuncMaximize),
              0);

    // Centred on the work area (here the whole screen), frame included.
    const XSession& s = XSession::get();
    Rect frame;
    const bool centred = wait_until(
        [&] {
            frame = root_geometry(d, frame_of(d, app.client()));
            return std::abs(2 * frame.x + frame.width - s.screen_width()) <= 2 &&
                   std::abs(2 * frame.y + frame.height - s.screen_height()) <= 2;
        },
        3s);
    EXPECT_TRUE(centred) << "frame " << frame.width << "x" << frame.height << " at " << frame.x << ","
                         << frame.y << " on " << s.screen_width() << "x" << s.screen_height();
    EXPECT_GT(frame.height, client.height) << "expected a title bar above the client area";
}

TEST_F(WineProgram, ShowsFrameZeroFirstThenPlaysWithBackgroundStrips) {
    static const FrameCatalog frames = FrameCatalog::load(VELQ_SOURCE_DIR "/assets/frames");
    WineWindow app(WineSetup::get().exe);
    ASSERT_TRUE(app.open());

    std::vector<SeenFrame> seen = record_frames(app.display(), app.client(), frames, 20s, 3ms, 12);
    std::vector<int> shown;
    for (const SeenFrame& f : seen) {
        if (f.frame >= 0) shown.push_back(f.frame);
    }
    ASSERT_GE(shown.size(), 3u) << "the window did not play";
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[1], 1);
    EXPECT_EQ(shown[2], 2);

    const std::optional<Capture> c = capture(app.display(), app.client(), kClientW, kClientH);
    ASSERT_TRUE(c);
    int wrong = 0;
    for (int y = 0; y < kClientH; ++y) {
        for (int x = 0; x < kClientW; ++x) {
            if ((x >= frames.width() || y >= frames.height()) && c->at(x, y) != kBackground) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the free strips that are not the background colour";
}

TEST_F(WineProgram, EscapeEndsWithStatusZero) {
    WineWindow app(WineSetup::get().exe);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    Input(app.display()).key(XK_Escape);
    EXPECT_EQ(app.proc().wait_exit(15s), std::optional<int>(0));
    EXPECT_EQ(app.proc().stderr_text().find("velquoran:"), std::string::npos) << app.proc().stderr_text();
}

TEST_F(WineProgram, DoubleClickEndsWithStatusZero) {
    WineWindow app(WineSetup::get().exe);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    Input(app.display()).double_click(app.client(), 200, 200);
    EXPECT_EQ(app.proc().wait_exit(15s), std::optional<int>(0));
}

TEST_F(WineProgram, CloseRequestFromTheSystemEndsWithStatusZero) {
    WineWindow app(WineSetup::get().exe);
    ASSERT_TRUE(app.open());
    ASSERT_TRUE(app.focused());
    request_close(app.display(), app.client());
    EXPECT_EQ(app.proc().wait_exit(15s), std::optional<int>(0));
}

// --- The events, through the probe -------------------------------------------

struct Move {
    int button = 0, shift = 0;
    float x = 0, y = 0;
};

std::optional<Move> parse_move(const std::string& line) {
    Move m;
    if (std::sscanf(line.c_str(), "move %d %d %f %f", &m.button, &m.shift, &m.x, &m.y) != 4) return std::nullopt;
    return m;
}

bool is_move(const std::string& line) { return line.rfind("move ", 0) == 0; }
bool is_key(const std::string& line) { return line.rfind("key ", 0) == 0; }

// The probe writes with the C runtime's stdio, whose lines end in CR LF.
std::string without_cr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

class WineProbe : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        if (IsSkipped()) return;
        app_.emplace(WineSetup::get().probe);
        input_.emplace(app_->display());
        ASSERT_TRUE(app_->open());
        ASSERT_TRUE(app_->proc().wait_for_line(
            [](const std::string& l) { return without_cr(l) == "activate"; }, 20s))
            << app_->proc().stderr_text();
        ASSERT_TRUE(app_->focused());
    }

    std::optional<std::string> next_line(bool (*want)(const std::string&), std::chrono::milliseconds timeout) {
        const auto line = app_->proc().wait_for_line([&](const std::string& l) { return want(without_cr(l)); }, timeout);
        return line ? std::optional<std::string>(without_cr(*line)) : std::nullopt;
    }
    // The next line that is not a pointer move.
    std::optional<std::string> next_event(std::chrono::milliseconds timeout = 5s) {
        return next_line([](const std::string& l) { return !is_move(l); }, timeout);
    }
    std::optional<Move> next_move_where(bool (*ok)(const Move&), std::chrono::milliseconds timeout = 5s) {
        const auto line = app_->proc().wait_for_line(
            [&](const std::string& l) {
                const auto m = parse_move(l);
                return m && ok(*m);
            },
            timeout);
        return line ? parse_move(*line) : std::nullopt;
    }

    std::optional<WineWindow> app_;
    std::optional<Input> input_;
};

TEST_F(WineProbe, PointerPositionsInTheBoxScale) {
    const Window w = app_->client();
    input_->move_to(w, 50, 50);
    input_->move_to(w, 0, 0);
    const auto origin = next_move_where([](const Move& m) { return m.x == 0 && m.y == 0; });
    ASSERT_TRUE(origin) << "no move at the top-left corner";
    EXPECT_EQ(origin->button, 0);
    EXPECT_EQ(origin->shift, 0);

    input_->move_to(w, 402, 502);
    const auto corner = next_move_where([](const Move& m) { return m.y > 19.0f; });
    ASSERT_TRUE(corner) << "no move at the bottom-right corner";
    EXPECT_NEAR(corner->x, 402 * 14.882803f / 403, 1e-4);
    EXPECT_NEAR(corner->y, 502 * 29.84375f / 768, 1e-4);
    EXPECT_LT(corner->y, 19.6f);
}

TEST_F(WineProbe, DragOutsideTheWindowReportsNegativePositions) {
    const Window w = app_->client();
    input_->move_to(w, 20, 20);
    input_->button_down();
    input_->move_to(w, -40, -30);
    const auto outside = next_move_where([](const Move& m) { return m.x < 0 && m.y < 0; });
    input_->button_up();
    ASSERT_TRUE(outside) << "no move reported outside the window while the button was held";
    EXPECT_EQ(outside->button, 1);
    EXPECT_NEAR(outside->x, -40 * 14.882803f / 403, 1e-4);
    EXPECT_NEAR(outside->y, -30 * 29.84375f / 768, 1e-4);
}

TEST_F(WineProbe, ClickGivesClick) {
    input_->click(app_->client(), 200, 200);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
    EXPECT_EQ(next_event(700ms), std::nullopt);
}

TEST_F(WineProbe, ClickOnTheFreeStripGivesClick) {
    input_->click(app_->client(), 401, 501);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
}

TEST_F(WineProbe, DoubleClickGivesClickThenDblClickOnly) {
    input_->double_click(app_->client(), 150, 150);
    EXPECT_EQ(next_event(), std::optional<std::string>("click"));
    EXPECT_EQ(next_event(), std::optional<std::string>("dblclick"));
    EXPECT_EQ(next_event(700ms), std::nullopt) << "the second release must not click";
}

TEST_F(WineProbe, KeysThatTypeNoCharacterGiveNothing) {
    for (KeySym sym : {XK_Left, XK_Right, XK_Up, XK_Down, XK_F1, XK_Shift_L, XK_Control_L}) input_->key(sym);
    input_->key(XK_a);
    EXPECT_EQ(next_line(is_key, 5s), std::optional<std::string>("key 97"));
}

TEST_F(WineProbe, EscapeGives27AndEndsWithStatusZero) {
    input_->key(XK_Escape);
    EXPECT_EQ(next_line(is_key, 5s), std::optional<std::string>("key 27"));
    EXPECT_EQ(app_->proc().wait_exit(15s), std::optional<int>(0));
}

TEST_F(WineProbe, SwitchingAwayAndBackDoesNotActivateAgain) {
    {
        WineWindow other(WineSetup::get().probe);
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.proc().wait_for_line([](const std::string& l) { return without_cr(l) == "activate"; }, 20s));
        ASSERT_TRUE(other.focused());
        request_activate(app_->display(), app_->client());
        ASSERT_TRUE(app_->focused());
        input_->key(XK_Escape);
        ASSERT_TRUE(app_->proc().wait_exit(15s));
    }
    int activations = 0;
    for (const std::string& l : app_->proc().take_lines()) activations += without_cr(l) == "activate";
    EXPECT_EQ(activations, 0) << "Activate came again after the first";
}

// ASCII only: a character the keyboard lacks is typed through a keycode the
// harness maps on the fly, and wine keeps the keyboard map it read at start.
struct KeyCase {
    const char* name;
    KeySym sym;
    int code;
};

class WineProbeKeys : public WineProbe, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WineProbeKeys, TypedCharacterGivesItsCode) {
    input_->key(GetParam().sym);
    EXPECT_EQ(next_line(is_key, 5s), "key " + std::to_string(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    MainKeyboardAndKeypad, WineProbeKeys,
    ::testing::Values(KeyCase{"plus", XK_plus, 43}, KeyCase{"minus", XK_minus, 45},
                      KeyCase{"asterisk", XK_asterisk, 42}, KeyCase{"slash", XK_slash, 47},
                      KeyCase{"period", XK_period, 46}, KeyCase{"comma", XK_comma, 44},
                      KeyCase{"space", XK_space, 32}, KeyCase{"KP_Add", XK_KP_Add, 43},
                      KeyCase{"KP_Multiply", XK_KP_Multiply, 42}, KeyCase{"Return", XK_Return, 13}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
