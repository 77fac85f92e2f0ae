#pragma once
// A private X server (Xvfb, 1280 x 1024 x 24) with a window manager
// (openbox) for the lifetime of the test binary. Started on first use, on a
// display number the server picks itself; the caller's DISPLAY is never used.
// Both are stopped when the binary exits, and die with it if it crashes.
// A test that needs another screen starts a session of its own with it,
// which stops when the object goes.

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "tests/window/support/process.h"

namespace wintest {

class XSession {
public:
    // The one session, started on the first call. Throws when the server or
    // the window manager does not come up.
    static XSession& get();

    // A session of its own on a screen of `screen`, "WIDTHxHEIGHTxDEPTH".
    explicit XSession(const std::string& screen);

    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    // The test's own connection to the server.
    ::Display* display() const { return display_; }
    // ":N", for the programs the tests start.
    const std::string& display_name() const { return name_; }
    int screen_width() const;
    int screen_height() const;

    // Starts a program on this server (DISPLAY set to it), its environment
    // then changed by `env` as merged_environment says; with `stdin_pipe`
    // the test writes its standard input (ChildProcess::write_stdin).
    ChildProcess launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                        bool stdin_pipe = false) const;

private:
    void stop();

    std::string dir_;  // scratch folder for the window manager's files
    std::string name_;
    pid_t server_ = -1;
    pid_t wm_ = -1;
    ::Display* display_ = nullptr;
};

}  // namespace wintest
