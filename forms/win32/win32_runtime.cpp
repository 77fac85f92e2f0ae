// Windows backend of the forms run time: one Win32 window, drawn with GDI.
//
// Implements:
//  [x] run_application: builds the window from its description, shows it,
//      raises Activate once, and turns the end of the program into an exit
//      status (EndProgram or a system close request -> 0, RuntimeError -> 1,
//      a bad description -> 2), as the Linux backend does.
//  [x] The window: exact title, caption and thin fixed border, no system
//      menu and so no close, minimise or maximise button and no icon in the
//      title bar; 403 x 503 client area at every pixel density (the program
//      is DPI-aware through its manifest); centred on the screen, frame and
//      title bar included. The program icon shows where the system shows one
//      (taskbar, task switcher).
//  [x] Picture1: the picture drawn unscaled at the box's top-left corner from
//      its 8-bit pixels through a 256-colour DIB header, the rest of the
//      client area in the same grey as on Linux; drawn in WM_PAINT, so a new
//      picture reaches the screen when pending events next run.
//  [x] Events, only from the message loop (never from inside the window
//      procedure) and in arrival order: KeyPress per typed character
//      (WM_CHAR; Escape is 27), Click on the left button's release, DblClick
//      on the second press (its release makes no Click), MouseMove in the
//      box's user scale, also outside the window while a button is held
//      (mouse capture).
//  [x] image_picture, set_box_picture, do_events, end_program, counted_loop.
//
// The window procedure only records what happened. Handlers run after
// DispatchMessage has returned, because a handler may end the program by
// throwing, and an exception must never unwind through the system's frames
// between DispatchMessage and the window procedure.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/application.h"
#include "forms/counted_loop.h"
#include "forms/window.h"

namespace forms {
namespace win32 {
namespace {

// The colour of the picture box where no picture covers it; the Linux
// backend uses the same classic button-face grey.
constexpr COLORREF kBoxBackground = RGB(0xC0, 0xC0, 0xC0);

// Caption and thin border; no WS_SYSMENU, which takes the close, minimise and
// maximise buttons and the title-bar icon with it; no WS_THICKFRAME, so the
// user can't resize.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_BORDER;

constexpr wchar_t kClassName[] = L"VelquoranForm";
constexpr WORD kIconResource = 1;

// A picture ready for GDI: a 256-colour top-down DIB header and rows padded
// to the 4-byte boundary GDI requires. Made once per picture, on first show.
struct Dib {
    struct Info {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    std::vector<std::uint8_t> padded;  // empty when the rows need no padding
    const std::uint8_t* bits = nullptr;
    int width = 0, height = 0;

    explicit Dib(const IndexedImage& image) : width(image.width), height(image.height) {
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = image.width;
        info.header.biHeight = -image.height;  // negative: top row first, as IndexedImage keeps it
        info.header.biPlanes = 1;
        info.header.biBitCount = 8;
        info.header.biCompression = BI_RGB;
        info.header.biClrUsed = 256;
        for (std::size_t i = 0; i < 256; ++i) {
            info.colours[i] = RGBQUAD{image.palette[i].b, image.palette[i].g, image.palette[i].r, 0};
        }
        const std::size_t stride = (static_cast<std::size_t>(image.width) + 3) & ~std::size_t{3};
        if (stride == static_cast<std::size_t>(image.width)) {
            bits = image.pixels.data();
        } else {
            padded.assign(stride * static_cast<std::size_t>(image.height), 0);
            for (int y = 0; y < image.height; ++y) {
                std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * image.width, image.width,
                            padded.data() + static_cast<std::size_t>(y) * stride);
            }
            bits = padded.data();
        }
    }
};

// What the window procedure saw, waiting to be raised from the message loop.
struct PendingEvent {
    enum class Kind { Activate, Click, DblClick, KeyPress, MouseMove } kind;
    std::int16_t key = 0;
    std::int16_t button = 0, shift = 0;
    float x = 0, y = 0;
};

class Win32Runtime final : public Runtime {
public:
    explicit Win32Runtime(BuiltWindow built) : built_(std::move(built)) {}
    Win32Runtime(const Win32Runtime&) = delete;
    Win32Runtime& operator=(const Win32Runtime&) = delete;
    ~Win32Runtime() override {
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
    }

    void set_form(FormEvents* form) { form_ = form; }

    // Creates the window, centred on the screen, and shows it. False when
    // the system refused; GetLastError tells why.
    bool open(HINSTANCE instance) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;  // the window gets WM_LBUTTONDBLCLK
        wc.lpfnWndProc = &Win32Runtime::window_proc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
        wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), 0));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the standard arrow
        wc.hbrBackground = nullptr;  // WM_PAINT covers every pixel
        wc.lpszClassName = kClassName;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

        // The client area keeps 403 x 503 pixels at every pixel density
        // instead of following its size in twips (6045 x 7545, which would
        // be 604 x 754 pixels at 144 dpi). The frames are 400 x 500 pixels
        // whatever the density, so this keeps the picture box exactly as
        // wide as the client area, the free strips as narrow as at 96 dpi,
        // and the pointer's scale spanning the box's 403 x 768 pixels
        // unchanged. The manifest makes the program system DPI-aware, so
        // these are the screen's own pixels, and AdjustWindowRect adds the
        // border and title bar at the system's dpi, as they are drawn.
        RECT frame{0, 0, built_.client_width_px, built_.client_height_px};
        AdjustWindowRect(&frame, kWindowStyle, FALSE);
        const int frame_w = frame.right - frame.left;
        const int frame_h = frame.bottom - frame.top;
        // Centred, frame and title bar included, on the whole screen of the
        // primary monitor, whatever part of it a taskbar takes (the work area
        // would shift the window by half the taskbar). A screen too small
        // for the window keeps the frame's top-left corner, and so the title
        // bar, on it.
        const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - frame_w) / 2);
        const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - frame_h) / 2);

        std::wstring title;
        for (unsigned char c : built_.title) title.push_back(static_cast<wchar_t>(c));  // one byte per character
        hwnd_ = CreateWindowExW(0, kClassName, title.c_str(), kWindowStyle, x, y, frame_w, frame_h, nullptr,
                                nullptr, instance, this);
        if (!hwnd_) return false;
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        UpdateWindow(hwnd_);
        return true;
    }

    PictureRef image_picture(std::string_view image_name) override {
        return image_picture_of(built_, image_name);
    }

    void set_box_picture(std::string_view box_name, PictureRef picture) override {
        check_box_picture(built_, box_name, picture);
        if (picture == shown_) return;  // already on screen
        shown_ = std::move(picture);
        // Drawn by WM_PAINT when pending events next run. Drawing at once
        // through GetDC looks the same on Windows, but under wine such
        // drawing sometimes never reaches the screen before the next frame
        // replaces it, and frames go missing.
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    void do_events() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            raise_pending();
        }
        raise_pending();  // messages sent, not posted, arrive outside the queue
    }

    [[noreturn]] void end_program() override { throw EndProgram{}; }

    void counted_loop(float bound) override { run_counted_loop(counted_loop_iterations(bound)); }

    // Runs the window until the first activation, then hands control to the
    // program's Activate handler. Returns only if that handler returns and
    // the message loop then ends.
    void run() {
        raise_pending();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            raise_pending();
        }
    }

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Runtime*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            LRESULT result = 0;
            // Nothing in here throws: recording an event is the most it does,
            // and a failed allocation ends the process rather than unwinding.
            if (self->handle(hwnd, message, wp, lp, result)) return result;
        }
        return DefWindowProcW(hwnd, message, wp, lp);
    }

    // True when the message is handled here and `result` is its answer.
    bool handle(HWND hwnd, UINT message, WPARAM wp, LPARAM lp, LRESULT& result) noexcept {
        switch (message) {
            case WM_ACTIVATE:
                // Activate is raised once: on the first activation after the
                // window was shown. Coming back from another program raises
                // nothing. The default handling still gives the focus.
                if (LOWORD(wp) != WA_INACTIVE && !activated_) {
                    activated_ = true;
                    pending_.push_back({PendingEvent::Kind::Activate});
                }
                return false;
            case WM_CLOSE:
                // The system asks the window to go (Alt+F4, the taskbar). The
                // window stays until the program has ended, which the message
                // loop does as soon as DispatchMessage returns.
                close_requested_ = true;
                return true;
            case WM_ERASEBKGND:
                result = 1;  // WM_PAINT covers every pixel; erasing first would flicker
                return true;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                if (HDC dc = BeginPaint(hwnd, &ps)) {
                    paint(dc);
                    EndPaint(hwnd, &ps);
                }
                return true;
            }
            case WM_CHAR:
                typed(static_cast<std::uint16_t>(wp));
                return true;
            case WM_LBUTTONDOWN:
                left_pressed_ = true;
                SetCapture(hwnd);
                return true;
            case WM_LBUTTONDBLCLK:
                // With CS_DBLCLKS the second press of a double click comes as
                // this message instead of WM_LBUTTONDOWN. Its release makes no Click.
                left_pressed_ = false;
                SetCapture(hwnd);
                pending_.push_back({PendingEvent::Kind::DblClick});
                return true;
            case WM_LBUTTONUP:
                if (left_pressed_ && over_box(lp)) pending_.push_back({PendingEvent::Kind::Click});
                left_pressed_ = false;
                release_capture_if_idle(wp);
                return true;
            case WM_RBUTTONDOWN:
            case WM_RBUTTONDBLCLK:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONDBLCLK:
                SetCapture(hwnd);  // moves outside the window are reported while any button is held
                return true;
            case WM_RBUTTONUP:
            case WM_MBUTTONUP:
                release_capture_if_idle(wp);
                return true;
            case WM_MOUSEMOVE:
                mouse_move(wp, lp);
                return true;
            default:
                return false;
        }
    }

    // Client coordinates are signed: left of or above the window they are
    // negative while the mouse is captured.
    static int x_of(LPARAM lp) { return static_cast<short>(LOWORD(lp)); }
    static int y_of(LPARAM lp) { return static_cast<short>(HIWORD(lp)); }

    bool over_box(LPARAM lp) const {
        const int x = x_of(lp), y = y_of(lp);
        const int visible_h = std::min(built_.box.height_px, built_.client_height_px);
        return x >= 0 && y >= 0 && x < built_.box.width_px && y < visible_h;
    }

    static void release_capture_if_idle(WPARAM buttons_still_down) {
        if (!(buttons_still_down & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) ReleaseCapture();
    }

    // WM_CHAR carries UTF-16 code units; a pair of surrogates makes one
    // character. Codes beyond 16 bits are clamped, as on Linux: the program
    // acts on a few ASCII codes only.
    void typed(std::uint16_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_surrogate_ = unit;
            return;
        }
        std::uint32_t code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_surrogate_ == 0) return;  // a stray low half
            code = 0x10000 + ((high_surrogate_ - 0xD800u) << 10) + (unit - 0xDC00u);
        }
        high_surrogate_ = 0;
        PendingEvent e{PendingEvent::Kind::KeyPress};
        e.key = static_cast<std::int16_t>(std::min<std::uint32_t>(code, 32767));
        pending_.push_back(e);
    }

    void mouse_move(WPARAM wp, LPARAM lp) {
        PendingEvent e{PendingEvent::Kind::MouseMove};
        if (wp & MK_LBUTTON) e.button |= 1;
        if (wp & MK_RBUTTON) e.button |= 2;
        if (wp & MK_MBUTTON) e.button |= 4;
        if (wp & MK_SHIFT) e.shift |= 1;
        if (wp & MK_CONTROL) e.shift |= 2;
        if (GetKeyState(VK_MENU) < 0) e.shift |= 4;
        // The box sits at the client area's top-left corner, so client
        // coordinates are box coordinates.
        const PictureBoxControl& box = built_.box;
        e.x = static_cast<float>(x_of(lp)) * box.scale.width / static_cast<float>(box.width_px);
        e.y = static_cast<float>(y_of(lp)) * box.scale.height / static_cast<float>(box.height_px);
        pending_.push_back(e);
    }

    // Raises what the window procedure recorded, oldest first. Each event is
    // taken off the queue before its handler runs, so a handler that lets
    // events run (Activate does, for the rest of the program) sees only newer ones.
    void raise_pending() {
        while (!pending_.empty()) {
            const PendingEvent e = pending_.front();
            pending_.pop_front();
            if (!form_) continue;
            switch (e.kind) {
                case PendingEvent::Kind::Activate: form_->OnFormActivate(); break;
                case PendingEvent::Kind::Click: form_->OnPictureClick(); break;
                case PendingEvent::Kind::DblClick: form_->OnPictureDblClick(); break;
                case PendingEvent::Kind::KeyPress: form_->OnPictureKeyPress(e.key); break;
                case PendingEvent::Kind::MouseMove: form_->OnPictureMouseMove(e.button, e.shift, e.x, e.y); break;
            }
        }
        // The loop must not run on once the window is to go.
        if (close_requested_) throw EndProgram{};
    }

    const Dib& dib_of(const Picture& picture) {
        auto it = dibs_.find(&picture);
        if (it == dibs_.end()) it = dibs_.emplace(&picture, std::make_unique<Dib>(picture.image())).first;
        return *it->second;
    }

    // The picture at the top-left corner, unscaled and clipped to the client
    // area; the background wherever it does not reach.
    void paint(HDC dc) noexcept {
        const int client_w = built_.client_width_px, client_h = built_.client_height_px;
        int pic_w = 0, pic_h = 0;
        if (shown_) {
            const Dib& dib = dib_of(*shown_);
            pic_w = std::min(dib.width, client_w);
            pic_h = std::min(dib.height, client_h);
            SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(dib.width), static_cast<DWORD>(dib.height), 0, 0, 0,
                              static_cast<UINT>(dib.height), dib.bits,
                              reinterpret_cast<const BITMAPINFO*>(&dib.info), DIB_RGB_COLORS);
        }
        HBRUSH brush = CreateSolidBrush(kBoxBackground);
        const RECT right{pic_w, 0, client_w, client_h};
        const RECT below{0, pic_h, pic_w, client_h};
        FillRect(dc, &right, brush);
        FillRect(dc, &below, brush);
        DeleteObject(brush);
    }

    BuiltWindow built_;
    HWND hwnd_ = nullptr;
    FormEvents* form_ = nullptr;
    PictureRef shown_;
    std::map<const Picture*, std::unique_ptr<Dib>> dibs_;
    std::deque<PendingEvent> pending_;
    std::uint16_t high_surrogate_ = 0;
    bool activated_ = false;        // Activate has been recorded
    bool close_requested_ = false;  // the system asked the window to close
    bool left_pressed_ = false;     // the left button went down in the window
};

}  // namespace

}  // namespace win32

int run_built_window(BuiltWindow built, const FormFactory& make_form) {
    return exit_status_of([&] {
        win32::Win32Runtime runtime(std::move(built));
        const std::unique_ptr<FormEvents> form = make_form(runtime);
        runtime.set_form(form.get());
        if (!runtime.open(GetModuleHandleW(nullptr))) {
            throw RuntimeError("cannot create the window (error " + std::to_string(GetLastError()) + ")");
        }
        runtime.run();
    });
}

}  // namespace forms
