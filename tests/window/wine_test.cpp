// The Windows program under wine in a real X server with a window manager:
// every check of support/program_checks.h against the Windows builds of the
// program and of its event probe, which test the Win32 backend. A panel
// reserves a strip at the bottom of the screen, as a taskbar does, so that
// centring on the screen and centring on the work area tell apart.
//
// The programs come from the 64-bit cross build (tools/windows_build.sh).
// VELQ_WINE_EXE, VELQ_WINE_PROBE and VELQ_WINE_REPORTER name them; by default
// they are build-win64/Velquoran.exe, build-win64/velq-window-probe.exe and
// build-win64/velq-reporting-player.exe in the source tree. Without them, or without wine, the run reports itself skipped
// (exit status 77, which ctest shows as a skipped test) and says why.
// Every check runs twice: in WINEPREFIX (by default build-win64/wineprefix)
// with the screen at 96 dpi, and in a prefix beside it, WINEPREFIX-144dpi,
// with the screen at 144 dpi. WINEDEBUG defaults to -all.

#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/support/program_checks.h"
#include "tests/window/support/x_session.h"

namespace {

using namespace wintest;
using namespace wintest::checks;

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

// Where the programs and wine are, decided once.
struct WineSetup {
    std::string wine, wineserver, env, exe, probe, reporter;
    // Two prefixes, each with a wine server of its own: the screen at 96 dpi
    // in one, at 144 dpi in the other.
    std::string prefix, prefix_144dpi;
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
        s.reporter = env_or("VELQ_WINE_REPORTER", build + "/velq-reporting-player.exe");
        // Debian keeps wine64 itself in /usr/lib/wine.
        s.wine = find_program({"wine64", "wine"}, {"/usr/lib/wine"});
        s.wineserver = find_program({"wineserver64", "wineserver"}, {"/usr/lib/wine"});
        s.env = find_program({"env"});
        if (s.wine.empty() || s.wineserver.empty() || s.env.empty()) {
            s.skip_reason = "wine is not installed";
        } else {
            for (const std::string& program : {s.exe, s.probe, s.reporter}) {
                if (!std::filesystem::exists(program)) {
                    s.skip_reason = program + " has not been built (tools/windows_build.sh builds it)";
                }
            }
        }
        s.prefix = env_or("WINEPREFIX", build + "/wineprefix");
        s.prefix_144dpi = s.prefix + "-144dpi";
        // Children inherit this: the launch below adds only DISPLAY.
        setenv("WINEDEBUG", env_or("WINEDEBUG", "-all").c_str(), 1);
        return s;
    }
};

// `argv` run in the wine prefix `prefix`. env execs it in its own process, so
// a window still carries the id of the process the test started.
std::vector<std::string> in_prefix(const std::string& prefix, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {WineSetup::get().env, "WINEPREFIX=" + prefix});
    return argv;
}

// A panel along the bottom of the screen that reserves its strip, as a
// taskbar does, so that the work area is smaller than the screen: the window
// must still be centred on the whole screen. Lives as long as the session.
// True once the window manager has taken the strip off the work area.
bool reserve_taskbar_strip(int height) {
    Display* d = XSession::get().display();
    const int w = XSession::get().screen_width(), h = XSession::get().screen_height();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window panel = XCreateWindow(d, DefaultRootWindow(d), 0, h - height, static_cast<unsigned>(w),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel, &attributes);
    Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    // Where it is put, not where the window manager would place it.
    XSizeHints place{};
    place.flags = USPosition | PPosition;
    place.x = 0;
    place.y = h - height;
    XSetWMNormalHints(d, panel, &place);
    // left, right, top, bottom, then where each strip starts and ends
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, w - 1};
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    const auto reserved = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                                           False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
                        data && n == 4 && reinterpret_cast<long*>(data)[3] == h - height;
        if (data) XFree(data);
        return ok;
    };
    // A window manager that has only just started may drop a request to map
    // a window while it is still setting up; ask again until it is managed.
    for (int attempt = 0; attempt < 25; ++attempt) {
        XMapWindow(d, panel);
        XSync(d, False);
        if (wait_until(reserved, 200ms)) return true;
    }
    return false;
}

// Runs a wine command in the test session to its end.
std::optional<int> run_wine_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ChildProcess p = XSession::get().launch(argv);
    return p.wait_exit(timeout);
}

// Creates the wine prefixes on first use (wine's first start takes seconds,
// more than a window test should wait for its window), sets the screen of
// the second to 144 dpi, and stops the prefixes' servers when the tests are
// done, so that nothing of them outlives the X server.
class WineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const WineSetup& s = WineSetup::get();
        ASSERT_TRUE(reserve_taskbar_strip(48)) << "the window manager did not reserve the panel's strip";
        for (const std::string& prefix : {s.prefix, s.prefix_144dpi}) {
            // A server left running from an earlier run may hold another
            // display; a new one reads the work area as it is now.
            run_wine_tool(in_prefix(prefix, {s.wineserver, "-k"}), std::chrono::seconds(30));
            if (!std::filesystem::exists(prefix + "/system.reg")) {
                const auto start = std::chrono::steady_clock::now();
                const std::optional<int> status =
                    run_wine_tool(in_prefix(prefix, {s.wine, "wineboot", "-i"}), std::chrono::seconds(300));
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("wine prefix %s created in %.1f s (status %d)\n", prefix.c_str(), seconds,
                            status.value_or(-1));
            }
        }
        // The screen's pixel density as the user sets it on Windows. Set on
        // every run, so that a prefix whose first start was cut short has it too.
        const std::optional<int> status =
            run_wine_tool(in_prefix(s.prefix_144dpi, {s.wine, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                                                      "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"}),
                          std::chrono::seconds(60));
        ASSERT_EQ(status, std::optional<int>(0)) << "cannot set 144 dpi in " << s.prefix_144dpi;
    }
    void TearDown() override {
        const WineSetup& s = WineSetup::get();
        for (const std::string& prefix : {s.prefix, s.prefix_144dpi}) {
            run_wine_tool(in_prefix(prefix, {s.wineserver, "-k"}), std::chrono::seconds(30));
        }
    }
};

[[maybe_unused]] const ::testing::Environment* const kWineEnvironment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

// The program and the probe in `prefix`; `platform` names them in messages.
ProgramUnderTest wine_program(const std::string& prefix, const std::string& platform) {
    const WineSetup& s = WineSetup::get();
    ProgramUnderTest p;
    p.platform = platform;
    // wine execs its loader in the same process, whose id the window carries.
    p.program_argv = in_prefix(prefix, {s.wine, s.exe});
    p.probe_argv = in_prefix(prefix, {s.wine, s.probe});
    p.reporter_argv = in_prefix(prefix, {s.wine, s.reporter});
    // wine takes longer to start a program and to run it.
    p.window_timeout = 30s;
    p.activate_timeout = 20s;
    p.play_timeout = 20s;
    p.exit_timeout = 15s;
    // wine always lets the window manager close a window: that is the
    // system's close request, which ends the program.
    p.extra_motif_functions = MotifHints::kFuncClose;
    // wine writes notes of its own to standard error.
    p.stderr_is_the_programs_alone = false;
    // With no X display wine has no driver to make windows with: CreateWindow
    // fails, and the program says it cannot create the window and ends with
    // status 1 (wine's own note that $DISPLAY is not set is one of those
    // WINEDEBUG=-all silences). It ends at once, as on Linux.
    p.no_display_message = "velquoran: cannot create the window";
    // A start without a display that finds no wine server running in the
    // prefix starts one whose desktop has no display, and a program started
    // there before that server ends cannot create its window either
    // ("cannot create the window (error 0)"). So the server is ended: the
    // next start begins a new one on the display.
    p.after_start_without_display = in_prefix(prefix, {s.wineserver, "-k"});
    // The probe writes with the C runtime's stdio, whose lines end in CR LF.
    p.crlf_lines = true;
    // Not "é": no key of the test keyboard carries it, so the harness maps
    // it to a spare keycode on the fly, and wine keeps the keyboard map it
    // read at start. And not Ctrl with Backspace or a keypad key: wine types
    // 8 for Ctrl+Backspace and the keypad's characters for those keys, where
    // Windows types 127 and nothing.
    p.typed_keys = typed_keys_except({"e_acute", "Ctrl_BackSpace", "Ctrl_KP_Subtract"});
    return p;
}

VELQ_PROGRAM_CHECKS(Wine, wine_program(WineSetup::get().prefix, "wine"));

// Every check again with the screen at 144 dpi: the window keeps its 403 x
// 503 pixels, each frame shows at 400 x 500 pixels, and the border and title
// bar, larger at this density, stay centred with it.
ProgramUnderTest wine_program_at_144dpi() {
    ProgramUnderTest p = wine_program(WineSetup::get().prefix_144dpi, "wine at 144 dpi");
    // The program centres its frame as Windows draws it at the system's dpi:
    // at 144 dpi, 31 pixels of title bar and border above the client area and
    // 3 below. Under wine the frame is the window manager's, 20 above and 1
    // below, around the client area where wine put it, inside the Windows
    // frame; so the frame seen sits 4 or 5 pixels below the screen's centre.
    p.centring_tolerance_px = 5;
    return p;
}

VELQ_PROGRAM_CHECKS(Wine144dpi, wine_program_at_144dpi());

// Above 96 dpi Windows stretches the window of a program that does not
// declare itself DPI-aware, frames and all. wine (8.0, Debian 12's) stretches
// nothing and gives every program the screen's dpi, so under wine the checks
// above pass with or without the declaration. What Windows goes by is the dpiAware setting it
// reads from the program's manifest: the probe, which carries the program's
// manifest, reports the screen's dpi and that setting as the system read them.
TEST(Wine144dpi, ScreenIs144DpiAndTheManifestDeclaresDpiAwareness) {
    const ProgramUnderTest wine = wine_program_at_144dpi();
    std::vector<std::string> argv = wine.probe_argv;
    argv.push_back("--dpi");
    ChildProcess probe = XSession::get().launch(argv);
    ASSERT_EQ(probe.wait_exit(wine.exit_timeout), std::optional<int>(0)) << probe.stderr_text();
    std::vector<std::string> lines;
    for (const std::string& line : probe.take_lines()) lines.push_back(wine.line_text(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"dpi 144", "dpiAware true"}));
}

}  // namespace

// Without the Windows build or wine there is nothing to run: the run says why
// and ends with 77, so that ctest reports the test skipped instead of passed.
// (A check that skips itself inside a run that does go ahead is no reason to
// call the whole run skipped.)
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const WineSetup& setup = WineSetup::get();
    if (!setup.skip_reason.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::printf("skipped: %s\n", setup.skip_reason.c_str());
        return 77;
    }
    return RUN_ALL_TESTS();
}
