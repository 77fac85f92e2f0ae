#include "tests/window/support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/window/support/process.h"

namespace wintest {

namespace {
using Clock = std::chrono::steady_clock;

// A minimal window manager setup: one desktop, no margins, new windows get
// the focus and the focus does not follow the pointer (tests move the
// pointer out of the window and expect to keep it).
constexpr const char* kOpenboxRc = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
)";

// Windows come and go under the tests' feet (a program ends while its
// properties are read); such errors are expected and must not abort.
int ignore_x_errors(::Display*, XErrorEvent*) { return 0; }

std::string find_in_path(const std::string& name) {
    const std::string full = find_program({name});
    if (full.empty()) throw std::runtime_error(name + " not found in PATH");
    return full;
}

// Started with stdout and stderr sent to `log`; dies with the test binary.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& log, int keep_fd = -1) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = wintest::spawn(argv, extra_env, ChildFds{.out = fd, .err = fd, .keep = keep_fd});
    if (fd >= 0) close(fd);
    return pid;
}

void stop_process(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool has_wm(::Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                       &format, &n, &after, &data) == Success &&
                    data != nullptr && n == 1;
    if (data) XFree(data);
    return ok;
}
}  // namespace

XSession& XSession::get() {
    static XSession session("1280x1024x24");
    return session;
}

XSession::XSession(const std::string& screen) {
    char tmpl[] = "/tmp/velq-xsession-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    XSetErrorHandler(ignore_x_errors);

    try {
        // Xvfb picks a free display number and writes it to this pipe once
        // it accepts connections: no guessing, no polling for a socket.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        server_ = spawn({find_in_path("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         screen, "-nolisten", "tcp", "-noreset"},
                        {}, dir_ + "/xvfb.log", fds[1]);
        close(fds[1]);
        std::string number;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[32];
                const ssize_t got = read(fds[0], buf, sizeof buf);
                if (got <= 0) break;
                number.append(buf, static_cast<std::size_t>(got));
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + number.substr(0, number.find('\n'));

        display_ = XOpenDisplay(name_.c_str());
        if (!display_) throw std::runtime_error("cannot connect to " + name_);

        const std::string rc = dir_ + "/rc.xml";
        std::ofstream(rc) << kOpenboxRc;
        wm_ = spawn({find_in_path("openbox"), "--config-file", rc},
                    {"DISPLAY=" + name_, "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_,
                     "XDG_CACHE_HOME=" + dir_, "XDG_DATA_HOME=" + dir_},
                    dir_ + "/openbox.log");
        const auto wm_deadline = Clock::now() + std::chrono::seconds(20);
        while (!has_wm(display_)) {
            if (Clock::now() >= wm_deadline) throw std::runtime_error("openbox did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } catch (...) {
        stop();
        throw;
    }
}

XSession::~XSession() { stop(); }

void XSession::stop() {
    if (display_) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    stop_process(wm_);
    stop_process(server_);
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

int XSession::screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
int XSession::screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

ChildProcess XSession::launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                              bool stdin_pipe) const {
    // Under LeakSanitizer, the one allocation that SDL leaves to libdbus at
    // exit (it never shuts the library down) would turn every clean exit
    // into a failure; it is not ours to fix.
    const std::string supp = dir_ + "/lsan.supp";
    std::ofstream(supp) << "leak:libdbus-1.so\n";
    const char* lsan = getenv("LSAN_OPTIONS");
    std::string lsan_options = "LSAN_OPTIONS=";
    if (lsan && *lsan) lsan_options += std::string(lsan) + ":";
    lsan_options += "print_suppressions=0:suppressions=" + supp;
    std::vector<std::string> changes = {"DISPLAY=" + name_, lsan_options};
    changes.insert(changes.end(), env.begin(), env.end());
    return ChildProcess::start(argv, changes, stdin_pipe);
}

}  // namespace wintest
