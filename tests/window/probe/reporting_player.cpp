// The program itself, the same window Ostrivel on the same run time, telling
// on standard output what it does, one line each, flushed at once: every
// event the run time hands to it, in the words of the event probe, and every
// picture it sets:
//   activate | click | dblclick | key <code> | move <button> <shift> <x> <y>
//   show <frame> <cpu>
// <frame> is the frame the picture belongs to (0 for Image1's ... 21 for
// Image22's; frames 0 and 4 look alike but are told apart here), <cpu> the
// processor time the program's thread has used so far, in microseconds: the
// playing speed is a count the processor works through, so passes per
// processor second measure it whatever else the machine runs.
//
// The real-window tests read from this what the program showed, pass by
// pass, instead of hoping to catch each frame on the screen in time.
//
// `--hold`: after each processing of pending events, when the picture set
// last is on its way to the screen, the program also writes "held" and waits
// for a line on standard input before it goes on; at the end of that input
// it stops holding.

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "app/embedded_description.h"
#include "forms/application.h"
#include "player/Ostrivel.h"

namespace {

long long thread_cpu_microseconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return -1;
    const auto ticks = [](const FILETIME& t) {  // 100 ns each
        return static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) / 10;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
#endif
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The run time as the program sees it, telling each picture set.
class ReportingRuntime : public forms::Runtime {
public:
    ReportingRuntime(forms::Runtime& rt, bool hold) : rt_(rt), hold_(hold) {}

    forms::PictureRef image_picture(std::string_view image_name) override {
        forms::PictureRef picture = rt_.image_picture(image_name);
        if (image_name.starts_with("Image")) {
            frame_of_[picture.get()] = std::stoi(std::string(image_name.substr(5))) - 1;
        }
        return picture;
    }
    void set_box_picture(std::string_view box_name, forms::PictureRef picture) override {
        const auto frame = frame_of_.find(picture.get());
        const int f = frame == frame_of_.end() ? -1 : frame->second;
        rt_.set_box_picture(box_name, std::move(picture));
        std::printf("show %d %lld\n", f, thread_cpu_microseconds());
        std::fflush(stdout);
    }
    void do_events() override {
        rt_.do_events();
        if (!hold_) return;
        say("held");
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) hold_ = false;
    }
    [[noreturn]] void end_program() override {
        rt_.end_program();
        throw forms::EndProgram{};  // as the run time's own does; its override is not known to end here
    }
    void counted_loop(float bound) override { rt_.counted_loop(bound); }

private:
    forms::Runtime& rt_;
    bool hold_;
    std::map<const forms::Picture*, int> frame_of_;
};

// The program's window, telling each event before it handles it.
class ReportingPlayer : public forms::FormEvents {
public:
    ReportingPlayer(forms::Runtime& rt, bool hold) : rt_(rt, hold), form_(rt_) {}

    void OnFormActivate() override {
        say("activate");
        form_.OnFormActivate();
    }
    void OnPictureClick() override {
        say("click");
        form_.OnPictureClick();
    }
    void OnPictureDblClick() override {
        say("dblclick");
        form_.OnPictureDblClick();
    }
    void OnPictureKeyPress(const std::int16_t& KeyAscii) override {
        std::printf("key %d\n", KeyAscii);
        std::fflush(stdout);
        form_.OnPictureKeyPress(KeyAscii);
    }
    void OnPictureMouseMove(const std::int16_t& Button, const std::int16_t& Shift, const float& X,
                            const float& Y) override {
        std::printf("move %d %d %f %f\n", Button, Shift, static_cast<double>(X), static_cast<double>(Y));
        std::fflush(stdout);
        form_.OnPictureMouseMove(Button, Shift, X, Y);
    }

private:
    ReportingRuntime rt_;
    Ostrivel form_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool hold = argc == 2 && std::strcmp(argv[1], "--hold") == 0;
    return forms::run_application(embedded_description(), [hold](forms::Runtime& rt) {
        return std::make_unique<ReportingPlayer>(rt, hold);
    });
}
