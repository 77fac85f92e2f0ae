// A program on the real run time whose window reports every event it gets on
// standard output, one line each, flushed at once:
//   activate | click | dblclick | key <code> | move <button> <shift> <x> <y>
// It shows Image1 and then keeps processing events; Escape ends it, as it
// ends the real program.

#include <cstdio>
#include <memory>

#include "app/embedded_description.h"
#include "forms/application.h"

namespace {

class Probe : public forms::FormEvents {
public:
    explicit Probe(forms::Runtime& rt) : rt_(rt) {}

    void OnFormActivate() override {
        say("activate");
        rt_.set_box_picture("Picture1", rt_.image_picture("Image1"));
        for (;;) {
            rt_.do_events();
            rt_.counted_loop(1000);
        }
    }
    void OnPictureClick() override { say("click"); }
    void OnPictureDblClick() override { say("dblclick"); }
    void OnPictureKeyPress(const std::int16_t& KeyAscii) override {
        std::printf("key %d\n", KeyAscii);
        std::fflush(stdout);
        if (KeyAscii == 27) rt_.end_program();
    }
    void OnPictureMouseMove(const std::int16_t& Button, const std::int16_t& Shift, const float& X,
                            const float& Y) override {
        std::printf("move %d %d %f %f\n", Button, Shift, static_cast<double>(X), static_cast<double>(Y));
        std::fflush(stdout);
    }

private:
    static void say(const char* what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
    }
    forms::Runtime& rt_;
};

}  // namespace

int main() {
    return forms::run_application(embedded_description(),
                                  [](forms::Runtime& rt) { return std::make_unique<Probe>(rt); });
}
