#pragma once
// Reading what the reporting player (tests/window/probe/reporting_player.cpp)
// tells of itself: every event handed to the program and every picture the
// program sets, in the order they happened.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/support/process.h"

namespace wintest {

struct Report {
    enum class Kind { Show, Held, Event };
    Kind kind = Kind::Event;
    int frame = -1;        // Show: the frame whose picture was set
    long long cpu_us = 0;  // Show: the processor time the program had used then
    std::string line;      // the line without its line end
};

// One line of the report; its line end may be CR LF.
Report parse_report(std::string line);

// The report of a running reporting player, read line by line.
class ReportReader {
public:
    explicit ReportReader(ChildProcess& proc) : proc_(proc) {}

    // The next line; nothing when none comes within `timeout`.
    std::optional<Report> next(std::chrono::milliseconds timeout = 20s);
    // Reads up to and including the next event that `want` accepts; nothing
    // when none comes within `timeout`.
    std::optional<Report> until_event(const std::function<bool(const std::string&)>& want,
                                      std::chrono::milliseconds timeout = 20s);
    std::optional<Report> until_event(const std::string& exact, std::chrono::milliseconds timeout = 20s);
    // The next `count` pictures set, past any events; fewer when `timeout`
    // passes first.
    std::vector<Report> shows(std::size_t count, std::chrono::milliseconds timeout = 20s);
    // The frames of the next `count` pictures set.
    std::vector<int> frames(std::size_t count, std::chrono::milliseconds timeout = 20s);

    // The frame of the picture set last, -1 before any.
    int last_frame() const { return last_frame_; }

private:
    ChildProcess& proc_;
    int last_frame_ = -1;
};

}  // namespace wintest
