// A program on the real run time whose window reports every event it gets on
// standard output, one line each, flushed at once:
//   activate | click | dblclick | key <code> | move <button> <shift> <x> <y>
// It shows Image1 and then keeps processing events; Escape ends it, as it
// ends the real program.
//
// On Windows, `velq-window-probe --dpi` opens no window: it prints the
// screen's dpi as the program sees it and the dpiAware setting the system
// read from the program's manifest, which the probe carries too:
//   dpi <dots per inch>
//   dpiAware <the setting, or "none">

#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32
int report_dpi() {
    HDC screen = GetDC(nullptr);
    std::printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    wchar_t setting[64] = L"";
    SIZE_T length = 0;
    if (QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware",
                             setting, sizeof setting / sizeof setting[0], &length)) {
        std::printf("dpiAware %ls\n", setting);
    } else {
        std::printf("dpiAware none\n");
    }
    return 0;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    if (argc == 2 && std::strcmp(argv[1], "--dpi") == 0) return report_dpi();
#else
    (void)argc;
    (void)argv;
#endif
    return forms::run_application(embedded_description(),
                                  [](forms::Runtime& rt) { return std::make_unique<Probe>(rt); });
}
