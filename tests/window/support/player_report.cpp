/*
 * Turns each line of the player's output into a Report and walks the stream for shown pictures or
 * wanted events. Every method reads through next, which also records the last frame shown, so
 * lines passed over while searching are gone for later calls. A search shares one deadline by
 * recomputing the time left before each read.
 */
#include "tests/window/support/player_report.h"

#include <algorithm>
#include <cstdio>

namespace wintest {

namespace {
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    // Clamped at zero so a passed deadline makes one non-waiting read rather than passing a
    // negative timeout.
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}
}  // namespace

Report parse_report(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Report r;
    // Any other line stays Kind::Event; e.g. "show 7" scans one number, so kind stays Event though
    // frame is already 7.
    if (line == "held") {
        r.kind = Report::Kind::Held;
    } else if (std::sscanf(line.c_str(), "show %d %lld", &r.frame, &r.cpu_us) == 2) {
        r.kind = Report::Kind::Show;
    }
    r.line = std::move(line);
    return r;
}

std::optional<Report> ReportReader::next(std::chrono::milliseconds timeout) {
    // Accepts every line, so reports come out in the order the child wrote them.
    const std::optional<std::string> line = proc_.wait_for_line([](const std::string&) { return true; }, timeout);
    if (!line) return std::nullopt;
    Report r = parse_report(*line);
    if (r.kind == Report::Kind::Show) last_frame_ = r.frame;
    return r;
}

std::optional<Report> ReportReader::until_event(const std::function<bool(const std::string&)>& want,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (std::optional<Report> r = next(left_until(deadline))) {
        // Shows and held lines passed over are consumed, though Shows still update last_frame_.
        if (r->kind == Report::Kind::Event && want(r->line)) return r;
    }
    return std::nullopt;
}

std::optional<Report> ReportReader::until_event(const std::string& exact, std::chrono::milliseconds timeout) {
    return until_event([&](const std::string& l) { return l == exact; }, timeout);
}

std::vector<Report> ReportReader::shows(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<Report> out;
    // Events and held lines are read and dropped without counting toward count.
    while (out.size() < count) {
        std::optional<Report> r = next(left_until(deadline));
        if (!r) break;
        if (r->kind == Report::Kind::Show) out.push_back(std::move(*r));
    }
    return out;
}

std::vector<int> ReportReader::frames(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<int> out;
    for (const Report& r : shows(count, timeout)) out.push_back(r.frame);
    return out;
}

}  // namespace wintest
