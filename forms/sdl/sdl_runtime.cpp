// Linux backend of the forms run time: SDL2's window surface, plus the few
// X11 calls SDL2 has no word for.
//
// Implements:
//  [x] run_application: builds the window from its description, shows it,
//      raises Activate once, and turns the end of the program into an exit
//      status (EndProgram or a system close request -> 0, RuntimeError -> 1,
//      a bad description -> 2, no display, a display it can't draw on or
//      memory running out -> 1 with a message saying so).
//  [x] The window: exact title, fixed 403 x 503 client area, not resizable,
//      centred on the screen frame and title bar included
//      (_NET_REQUEST_FRAME_EXTENTS / _NET_FRAME_EXTENTS); on a screen too
//      small for it, the frame's top-left corner stays on the screen along
//      each axis that doesn't fit, so the title bar stays in reach. The Motif hints
//      (_MOTIF_WM_HINTS) ask for a border and a title bar and allow moving
//      only: no system menu and no close, minimise or maximise button. A
//      window manager that ignores the hints' functions (openbox among them)
//      still puts close and minimise buttons on the title bar; closing there
//      ends the program with status 0.
//  [x] Picture1: the picture drawn unscaled at the box's top-left corner and
//      clipped, the rest of the box in kBoxBackgroundRgb; pictures stay 8-bit
//      and go through a 256-entry lookup table at draw time; window surface
//      only (no OpenGL, no renderer). Screens of 15, 16 and 24 bits, and of
//      8 bits through a palette visual and the window's own colormap.
//  [x] Events, only inside do_events and in arrival order, each meaning what
//      it meant when it happened, however late it is read: KeyPress once per
//      typed character as a US Windows keyboard types it (key_translation.h:
//      control characters included, nothing with Alt); Click on release over
//      the box, DblClick on the second press by the X server's time,
//      MouseMove in the box's user scale for each X pointer move, with the
//      buttons and modifiers held at that move (pointer_events.h: also
//      outside the window while a button pressed over it is held, each
//      position once; leaving the window is no move).
//  [x] image_picture, set_box_picture, do_events, end_program, counted_loop.
//  Not set: a window icon; the window manager shows its default.

#include "forms/sdl/sdl_runtime.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
// SDL_syswm.h pulls in Xlib, whose macros clash with ordinary names.
#undef None
#undef Status
#undef Bool

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "forms/counted_loop.h"
#include "forms/sdl/key_translation.h"
#include "forms/sdl/pointer_events.h"

namespace forms {
namespace sdl {
namespace {

// --- SDL failures ------------------------------------------------------------

// SDL tells of a failed allocation only in words (SDL_OutOfMemory).
bool sdl_out_of_memory() { return std::strcmp(SDL_GetError(), "Out of memory") == 0; }

// Ends the run for a failed SDL call: memory that ran out as std::bad_alloc,
// as anywhere else, and anything else as an error naming what failed.
[[noreturn]] void throw_sdl_failure(const std::string& what) {
    if (sdl_out_of_memory()) throw std::bad_alloc();
    throw RuntimeError(what + ": " + SDL_GetError());
}

// --- X11: what SDL2 can't say ---------------------------------------------

// Motif window manager hints, the one way every X window manager understands
// to drop buttons and the window menu. Five longs: flags, functions,
// decorations, input mode, status.
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmDecorBorder = 1L << 1;
constexpr long kMwmDecorTitle = 1L << 3;

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
    explicit operator bool() const { return display != nullptr; }
};

X11Window x11_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return {info.info.x11.display, info.info.x11.window};
}

// Move only, a border and a title: no menu, no buttons, no resizing. Must be
// on the window before it is mapped, as window managers read it at map time.
void set_motif_hints(const X11Window& x) {
    const Atom atom = XInternAtom(x.display, "_MOTIF_WM_HINTS", False);
    long hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove,
                     kMwmDecorBorder | kMwmDecorTitle, 0, 0};
    XChangeProperty(x.display, x.window, atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

// True when the running window manager lists `name` in _NET_SUPPORTED.
bool wm_supports(const X11Window& x, const char* name) {
    const Atom supported = XInternAtom(x.display, "_NET_SUPPORTED", False);
    const Atom wanted = XInternAtom(x.display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(x.display, DefaultRootWindow(x.display), supported, 0, 4096, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);  // format 32 is long-sized
            found = std::find(atoms, atoms + count, wanted) != atoms + count;
        }
    }
    if (data) XFree(data);
    return found;
}

struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

bool read_frame_extents(const X11Window& x, FrameExtents& out) {
    const Atom atom = XInternAtom(x.display, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = false;
    if (XGetWindowProperty(x.display, x.window, atom, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 4) {
            const auto* v = reinterpret_cast<const long*>(data);
            out = {v[0], v[1], v[2], v[3]};
            ok = true;
        }
    }
    if (data) XFree(data);
    return ok;
}

// Asks the window manager what frame it will put around the (still unmapped)
// window, and waits briefly for the answer.
bool request_frame_extents(const X11Window& x, FrameExtents& out) {
    if (!wm_supports(x, "_NET_REQUEST_FRAME_EXTENTS")) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x.window;
    ev.xclient.message_type = XInternAtom(x.display, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    XSendEvent(x.display, DefaultRootWindow(x.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(x.display);
    const Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() - start < 300) {
        if (read_frame_extents(x, out)) return true;
        SDL_Delay(2);
    }
    return false;
}

// Moves the window so that the frame's outer top-left corner lands at
// (frame_x, frame_y). The window keeps the default NorthWest gravity, under
// which window managers put the frame's corner where the client asked to be.
void move_frame_to(const X11Window& x, int frame_x, int frame_y) {
    XMoveWindow(x.display, x.window, frame_x, frame_y);
    XFlush(x.display);
}

// The depth of the window's visual, 0 when X can't say.
int window_depth(const X11Window& x) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x.display, x.window, &attributes) ? attributes.depth : 0;
}

// The id of the screen's 8-bit palette visual (PseudoColor), empty when it
// has none.
std::string palette_visual(const X11Window& x) {
    XVisualInfo info{};
    if (!XMatchVisualInfo(x.display, DefaultScreen(x.display), 8, PseudoColor, &info)) return "";
    return std::to_string(info.visualid);
}

// The colours of a window on an 8-bit palette visual. SDL gives such a
// window a colormap of its own with no colour in it, and an 8-bit surface
// whose values go to the screen as they are, as cells of that colormap (the
// surface's SDL palette never reaches the server). Each colour drawn takes a
// read-only cell, holding the colour exactly where the screen has 8 bits per
// component. The window manager installs the colormap while the window has
// the focus.
class ColourCells {
public:
    explicit ColourCells(const X11Window& x) : x_(x) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x.display, x.window, &attributes)) colormap_ = attributes.colormap;
    }

    Uint32 pixel(Uint8 r, Uint8 g, Uint8 b) const {
        XColor colour{};
        colour.red = static_cast<unsigned short>(r * 257);
        colour.green = static_cast<unsigned short>(g * 257);
        colour.blue = static_cast<unsigned short>(b * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (!colormap_ || !XAllocColor(x_.display, colormap_, &colour)) {
            throw RuntimeError("the display's colormap has no room for the picture's colours");
        }
        return static_cast<Uint32>(colour.pixel);
    }

private:
    X11Window x_;
    Colormap colormap_ = 0;
};

// --- Pixels ----------------------------------------------------------------

// Palette index -> surface pixel, made once per palette and surface format
// by `map` (r, g, b -> pixel).
class PaletteLut {
public:
    template <class Map>
    const std::array<Uint32, 256>& get(const Palette& palette, const SDL_PixelFormat* format, const Map& map) {
        if (!valid_ || format->format != format_ || palette != palette_) {
            for (std::size_t i = 0; i < 256; ++i) table_[i] = map(palette[i].r, palette[i].g, palette[i].b);
            palette_ = palette;
            format_ = format->format;
            valid_ = true;
        }
        return table_;
    }

private:
    bool valid_ = false;
    Uint32 format_ = 0;
    Palette palette_{};
    std::array<Uint32, 256> table_{};
};

void put_pixel(Uint8* p, int bytes_per_pixel, Uint32 v) {
    switch (bytes_per_pixel) {
        case 4: std::memcpy(p, &v, 4); break;
        case 2: { const Uint16 w = static_cast<Uint16>(v); std::memcpy(p, &w, 2); break; }
        case 1: *p = static_cast<Uint8>(v); break;
        default:  // 3 bytes: the low three bytes of the value in memory order
            if (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
                p[0] = static_cast<Uint8>(v); p[1] = static_cast<Uint8>(v >> 8); p[2] = static_cast<Uint8>(v >> 16);
            } else {
                p[0] = static_cast<Uint8>(v >> 16); p[1] = static_cast<Uint8>(v >> 8); p[2] = static_cast<Uint8>(v);
            }
    }
}

// --- The run time ----------------------------------------------------------

class SdlRuntime final : public Runtime {
public:
    SdlRuntime(BuiltWindow built, SDL_Window* window)
        : built_(std::move(built)),
          window_(window),
          pointer_(x11_of(window).window, built_.box.width_px,
                   std::min(built_.box.height_px, built_.client_height_px)) {}

    void set_form(FormEvents* form) { form_ = form; }

    PictureRef image_picture(std::string_view image_name) override {
        return image_picture_of(built_, image_name);
    }

    void set_box_picture(std::string_view box_name, PictureRef picture) override {
        check_box_picture(built_, box_name, picture);
        // Setting the picture already on show changes nothing on screen.
        if (picture == shown_ && !dirty_) return;
        shown_ = std::move(picture);
        draw();
    }

    void do_events() override {
        // Only what is pending now: events that arrive while the handlers run
        // wait for the next call, so a flood of pointer moves can't hold the
        // program here. The picture set before this call goes on screen first.
        present();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) dispatch(e);
        if (dirty_) draw();
        present();
    }

    [[noreturn]] void end_program() override { throw EndProgram{}; }

    void counted_loop(float bound) override { run_counted_loop(counted_loop_iterations(bound)); }

    // The empty box on screen, as run() starts; for with_opened_window.
    void show_initial() {
        draw();
        present();
    }

    // Runs the window until the first activation, then hands control to the
    // program's Activate handler. Never returns: the run ends by EndProgram
    // (the program's own end or a close request) or an error, both thrown
    // through here to run_built_window.
    void run() {
        draw();
        present();
        const Uint32 shown_at = SDL_GetTicks();
        bool asked_for_focus = false;
        for (;;) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 10)) dispatch(e);
            if (dirty_) draw();
            present();
            if (focused_ && !activated_) {
                activated_ = true;
                form_->OnFormActivate();
                // A handler that returns leaves an ordinary window that waits
                // for input until it is closed.
            }
            // Without a window manager nobody hands out the focus; take it,
            // or the program would never start.
            if (!focused_ && !asked_for_focus && SDL_GetTicks() - shown_at > 300) {
                asked_for_focus = true;
                SDL_RaiseWindow(window_);
                SDL_SetWindowInputFocus(window_);
            }
        }
    }

private:
    void dispatch(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                // The system asked the program to go (close shortcut, taskbar,
                // a signal): the loop must not run on without its window.
                end_program();
            case SDL_WINDOWEVENT:
                window_event(e.window);
                break;
            case SDL_SYSWMEVENT:
                x_event(e.syswm.msg->msg.x11.event);
                break;
            case SDL_TEXTINPUT:
                for (const std::int16_t code : keys_.text(e.text.text)) key_press(code);
                break;
            case SDL_KEYDOWN:
                // SDL sends no text for control characters, so those come
                // from the key itself; the text events never carry them, so
                // none arrives twice.
                if (const auto code = keys_.key_down(e.key.keysym.sym)) key_press(*code);
                break;
            default:
                break;
        }
    }

    void window_event(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                focused_ = true;
                break;
            case SDL_WINDOWEVENT_TAKE_FOCUS:
                // The window manager offers the focus (WM_TAKE_FOCUS) and
                // expects the window to take it.
                SDL_SetWindowInputFocus(window_);
                focused_ = true;
                break;
            case SDL_WINDOWEVENT_CLOSE:
                end_program();
            case SDL_WINDOWEVENT_EXPOSED:
                unpresented_ = true;
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_RESTORED:
                // SDL drops the window surface when the size changes; draw
                // into the new one.
                dirty_ = true;
                break;
            default:
                break;
        }
    }

    void key_press(std::int16_t code) {
        if (form_) form_->OnPictureKeyPress(code);
    }

    // The X events select_input lets through: a key press, whose state is
    // that of the key and text events behind it, or a pointer event.
    void x_event(const XEvent& x) {
        if (x.type == KeyPress) {
            keys_.x_key_press(x.xkey.state);
            return;
        }
        const std::optional<BoxPointerEvent> event = pointer_.on_x_event(x);
        if (!event || !form_) return;
        switch (event->kind) {
            case BoxPointerEvent::Kind::Click: form_->OnPictureClick(); break;
            case BoxPointerEvent::Kind::DblClick: form_->OnPictureDblClick(); break;
            case BoxPointerEvent::Kind::MouseMove: mouse_move(*event); break;
        }
    }

    void mouse_move(const BoxPointerEvent& m) {
        const PictureBoxControl& box = built_.box;
        const float x = static_cast<float>(m.x) * box.scale.width / static_cast<float>(box.width_px);
        const float y = static_cast<float>(m.y) * box.scale.height / static_cast<float>(box.height_px);
        form_->OnPictureMouseMove(m.button, m.shift, x, y);
    }

    // Puts what was drawn on screen. Deferred to the processing of pending
    // events, where a desktop window paints too: the picture set before a
    // frame delay appears when the delay ends and stays while the next one
    // counts, so every frame is on screen for one whole delay, the first
    // frame of loading included.
    void present() {
        if (!unpresented_) return;
        unpresented_ = false;
        SDL_UpdateWindowSurface(window_);
    }

    // Draws the box into the window surface, one palette lookup per pixel.
    // After the first full drawing only the pixels whose index differs from
    // the picture already in the surface are converted: consecutive frames
    // share most of their pixels (the black background above all), and the
    // lookups are most of the cost of a pass.
    void draw() {
        const bool full_redraw = dirty_;
        dirty_ = false;
        unpresented_ = true;
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        // open_window made sure there is one; remaking it (after a size
        // change) fails only for want of memory. Drawing on without a
        // surface would leave the window blank and say nothing.
        if (!surface) throw_sdl_failure("cannot draw into the window");
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
            dirty_ = true;
            return;
        }

        const SDL_PixelFormat* format = surface->format;
        const int bpp = format->BytesPerPixel;
        const IndexedImage* image = shown_ ? &shown_->image() : nullptr;
        const IndexedImage* before = drawn_ ? &drawn_->image() : nullptr;
        const bool only_changes = !full_redraw && surface == drawn_surface_ && bpp == 4 && image &&
                                  before && before->width == image->width &&
                                  before->height == image->height && before->palette == image->palette;
        if (only_changes) {
            draw_changes(surface, *before, *image);
        } else {
            draw_all(surface, image);
        }
        drawn_ = shown_;
        drawn_surface_ = surface;

        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }

    // A colour as a pixel of the surface: through SDL's format, or on an
    // 8-bit palette surface as a cell of the window's colormap.
    Uint32 pixel_of(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
        if (!SDL_ISPIXELFORMAT_INDEXED(format->format)) return SDL_MapRGB(format, r, g, b);
        if (!cells_) {
            const X11Window x = x11_of(window_);
            if (!x) return SDL_MapRGB(format, r, g, b);
            cells_.emplace(x);
        }
        return cells_->pixel(r, g, b);
    }

    const std::array<Uint32, 256>& palette_lut(const Palette& palette, const SDL_PixelFormat* format) {
        return lut_.get(palette, format, [&](Uint8 r, Uint8 g, Uint8 b) { return pixel_of(format, r, g, b); });
    }

    // The picture's size within the box and the surface.
    std::pair<int, int> clipped_size(const SDL_Surface* surface, const IndexedImage& image) const {
        const int box_w = std::min(built_.box.width_px, surface->w);
        const int box_h = std::min(built_.box.height_px, surface->h);
        return {std::min(image.width, box_w), std::min(image.height, box_h)};
    }

    void draw_all(SDL_Surface* surface, const IndexedImage* image) {
        const SDL_PixelFormat* format = surface->format;
        const int bpp = format->BytesPerPixel;
        const Uint32 background = pixel_of(format, (kBoxBackgroundRgb >> 16) & 0xFF,
                                           (kBoxBackgroundRgb >> 8) & 0xFF, kBoxBackgroundRgb & 0xFF);
        const std::array<Uint32, 256>* lut = image ? &palette_lut(image->palette, format) : nullptr;
        // The box fills the client area from its top-left corner; the picture
        // sits at the box's corner, unscaled, clipped to the box.
        const auto [pic_w, pic_h] = image ? clipped_size(surface, *image) : std::pair<int, int>{0, 0};

        for (int y = 0; y < surface->h; ++y) {
            Uint8* row = static_cast<Uint8*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
            int x = 0;
            if (y < pic_h) {
                const std::uint8_t* src = image->pixels.data() + static_cast<std::size_t>(y) * image->width;
                if (bpp == 4) {
                    auto* dst = reinterpret_cast<Uint32*>(row);  // SDL aligns 32-bit surfaces
                    for (; x < pic_w; ++x) dst[x] = (*lut)[src[x]];
                } else {
                    for (; x < pic_w; ++x) put_pixel(row + x * bpp, bpp, (*lut)[src[x]]);
                }
            }
            for (; x < surface->w; ++x) put_pixel(row + x * bpp, bpp, background);
        }
    }

    // Same size, same palette, 32-bit surface: compares eight indices at a
    // time and converts only the groups that differ.
    void draw_changes(SDL_Surface* surface, const IndexedImage& before, const IndexedImage& image) {
        const std::array<Uint32, 256>& lut = palette_lut(image.palette, surface->format);
        const auto [pic_w, pic_h] = clipped_size(surface, image);
        constexpr int kGroup = 8;
        for (int y = 0; y < pic_h; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * image.width;
            const std::uint8_t* src = image.pixels.data() + at;
            const std::uint8_t* old = before.pixels.data() + at;
            auto* dst = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                                  static_cast<std::ptrdiff_t>(y) * surface->pitch);
            int x = 0;
            for (; x + kGroup <= pic_w; x += kGroup) {
                std::uint64_t a = 0, b = 0;
                std::memcpy(&a, src + x, kGroup);
                std::memcpy(&b, old + x, kGroup);
                if (a == b) continue;
                for (int i = x; i < x + kGroup; ++i) dst[i] = lut[src[i]];
            }
            for (; x < pic_w; ++x) {
                if (src[x] != old[x]) dst[x] = lut[src[x]];
            }
        }
    }

    BuiltWindow built_;
    SDL_Window* window_;
    FormEvents* form_ = nullptr;
    PictureRef shown_;
    PictureRef drawn_;                        // what the surface holds now
    const SDL_Surface* drawn_surface_ = nullptr;  // the surface it was drawn into
    PaletteLut lut_;
    std::optional<ColourCells> cells_;  // on an 8-bit palette screen
    bool dirty_ = false;        // the surface needs a full redraw
    bool unpresented_ = false;  // the surface has changes not yet on screen
    bool focused_ = false;    // the window has had the input focus
    bool activated_ = false;  // Activate has been raised
    KeyTranslation keys_;
    PointerRules pointer_;
};

// The XInput extension's major opcode on the program's display, for the
// event filter; 0 until select_input has asked the server.
int xinput_opcode = 0;

// Lets through to the queue, of the X events SDL passes on, only those the
// run time reads, so that a flood of input leaves few entries behind: key
// presses (for their modifiers) and pointer events. XInput 2 moves become
// the core moves they stand for here, where their data is still there to
// read: SDL frees it when the filter returns.
int keep_input_x_events(void*, SDL_Event* e) {
    if (e->type != SDL_SYSWMEVENT) return 1;
    XEvent& x = e->syswm.msg->msg.x11.event;
    return x.type == KeyPress || is_pointer_event(x) || (xinput_opcode != 0 && as_core_motion(x, xinput_opcode));
}

// Setting SDL's event filter discards the events queued so far, so it goes
// in before there are any: before the window opens.
void filter_input_events() { SDL_SetEventFilter(keep_input_x_events, nullptr); }

// Input comes as SDL's key and text events, which carry what the keyboard
// layout and input method make of a key, and as the X server's own events:
// SDL's mouse events carry the time SDL read them, not the time they
// happened, and SDL makes moves of the pointer's crossings of the border.
void select_input(SDL_Window* window) {
    SDL_StartTextInput();  // typed characters arrive as SDL_TEXTINPUT
    // Events the run time never looks at are not queued at all, so a flood
    // of typing leaves fewer queue entries behind.
    SDL_EventState(SDL_KEYUP, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEWHEEL, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONDOWN, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONUP, SDL_IGNORE);
    // A button pressed in the window makes the X server report the pointer's
    // moves to the window until that button is released: everything a drag
    // needs. SDL's own capture on top of it lasts until SDL reads the
    // release, which may be long after it, and reports moves made meanwhile
    // with no button held.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    xinput_opcode = 0;
    if (const X11Window x = x11_of(window)) {
        int first_event = 0, first_error = 0;
        if (!XQueryExtension(x.display, "XInputExtension", &xinput_opcode, &first_event, &first_error)) {
            xinput_opcode = 0;
        }
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// SDL_Init/SDL_Quit and the window, released in reverse order on every way out.
struct SdlSession {
    bool initialised = false;
    SDL_Window* window = nullptr;
    ~SdlSession() {
        if (window) SDL_DestroyWindow(window);
        if (initialised) SDL_Quit();
    }
};

// The window, hidden, with SDL's window surface to draw into.
SDL_Window* create_window(const BuiltWindow& built) {
    SDL_Window* window = SDL_CreateWindow(built.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, built.client_width_px,
                                          built.client_height_px, SDL_WINDOW_HIDDEN);
    if (!window) throw_sdl_failure("cannot create the window");
    return window;
}

// SDL makes a window surface only in a pixel format it knows. On an 8-bit
// screen it takes a visual of direct colours whose layout it has none for;
// the screen's palette visual it does know, as an 8-bit indexed surface
// (drawn through ColourCells). A depth it has no format for at all ends the
// program with a message, rather than a window that stays blank.
void ensure_window_surface(SdlSession& session, const BuiltWindow& built) {
    if (SDL_GetWindowSurface(session.window)) return;
    if (sdl_out_of_memory()) throw std::bad_alloc();
    const X11Window x = x11_of(session.window);
    if (!x) throw_sdl_failure("cannot draw into the window");
    const int depth = window_depth(x);
    if (const std::string visual = palette_visual(x); depth == 8 && !visual.empty()) {
        SDL_DestroyWindow(std::exchange(session.window, nullptr));
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, visual.c_str());
        session.window = create_window(built);
        if (SDL_GetWindowSurface(session.window)) return;
        if (sdl_out_of_memory()) throw std::bad_alloc();
    }
    throw RuntimeError("cannot draw on this display: its depth of " + std::to_string(depth) +
                       " bits is not supported (supported depths: 8 bits with a palette visual, 15, 16 and 24 bits)");
}

// Creates the window hidden, makes sure it can be drawn into, gives it its
// hints, places it and shows it.
void open_window(SdlSession& session, const BuiltWindow& built) {
    session.window = create_window(built);
    ensure_window_surface(session, built);
    SDL_Window* window = session.window;
    // Not SDL_WINDOW_RESIZABLE: SDL then sets the minimum and maximum size
    // hints to the window's size, so no window manager offers resizing.

    SDL_Rect screen{};
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen);
    // Centred; along an axis where the frame is larger than the screen, its
    // top-left corner stays on the screen, so that the title bar can still
    // be reached to move the window.
    auto centre = [&](const FrameExtents& f) {
        const long frame_w = built.client_width_px + f.left + f.right;
        const long frame_h = built.client_height_px + f.top + f.bottom;
        return std::pair<int, int>{static_cast<int>(screen.x + std::max(0L, (screen.w - frame_w) / 2)),
                                   static_cast<int>(screen.y + std::max(0L, (screen.h - frame_h) / 2))};
    };
    const X11Window x = x11_of(window);
    FrameExtents extents;
    bool placed = false;
    if (x) {
        set_motif_hints(x);
        // The frame's size depends on the hints just set, so ask only now.
        if (request_frame_extents(x, extents)) {
            const auto [fx, fy] = centre(extents);
            move_frame_to(x, fx, fy);
            placed = true;
        } else {
            // No answer: centre the client area; corrected after mapping if
            // the window manager then tells its frame.
            const auto [fx, fy] = centre(FrameExtents{});
            move_frame_to(x, fx, fy);
        }
    }

    SDL_ShowWindow(window);  // SDL waits for the window to be mapped

    if (x && !placed) {
        const Uint32 start = SDL_GetTicks();
        while (SDL_GetTicks() - start < 100) {
            if (read_frame_extents(x, extents)) {
                if (extents.left || extents.right || extents.top || extents.bottom) {
                    const auto [fx, fy] = centre(extents);
                    move_frame_to(x, fx, fy);
                }
                break;
            }
            SDL_Delay(2);
        }
    }
}

bool is_set(const char* name) {
    const char* value = SDL_getenv(name);
    return value && *value;
}

std::string display_not_set() {
    return "no display to open the window on: DISPLAY is not set (set it to the X display, e.g. DISPLAY=:0)";
}

std::string display_not_opened() {
    return std::string("cannot open the display \"") + SDL_getenv("DISPLAY") + "\" named by DISPLAY";
}

// SDL tries its video drivers in turn until one starts. Left to that, an X
// display that won't open is followed by the Wayland driver, whose library
// prints a complaint of its own, and then by a driver that draws nowhere.
// Unless the user chose a driver (SDL_VIDEODRIVER, which SDL puts before
// the hint), the X display named by DISPLAY is the one to open, and with
// neither DISPLAY nor WAYLAND_DISPLAY there is none to try at all.
void choose_video_driver() {
    if (is_set("SDL_VIDEODRIVER")) return;
    if (is_set("DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    } else if (!is_set("WAYLAND_DISPLAY")) {
        throw RuntimeError(display_not_set());
    }
}

// Without a display SDL quietly falls back to a driver that draws nowhere
// (left to itself, on a Wayland display that won't open), and the program
// would run on with no window and no word. Says what is missing then, empty
// when there is a window to show. A driver the user chose (SDL_VIDEODRIVER)
// is theirs to have.
std::string missing_display() {
    if (is_set("SDL_VIDEODRIVER")) return "";
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return "";
    return is_set("DISPLAY") ? display_not_opened() : display_not_set();
}

// Everything run_built_window does before the run time exists: the hints,
// SDL, the window. Throws when any of it fails.
void open_session(SdlSession& session, const BuiltWindow& built) {
    // A window surface instead of an OpenGL context: the bare GL window costs
    // about ten times the memory, and the frames need nothing but a copy.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    choose_video_driver();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (sdl_out_of_memory()) throw std::bad_alloc();
        if (!is_set("SDL_VIDEODRIVER") && is_set("DISPLAY")) throw RuntimeError(display_not_opened());
        throw RuntimeError(SDL_GetError());
    }
    session.initialised = true;
    filter_input_events();
    if (const std::string missing = missing_display(); !missing.empty()) throw RuntimeError(missing);
    open_window(session, built);
    select_input(session.window);
}

}  // namespace

int with_opened_window(BuiltWindow built, const std::function<void(Runtime&)>& body) {
    return exit_status_of([&] {
        SdlSession session;
        open_session(session, built);
        SdlRuntime runtime(std::move(built), session.window);
        runtime.show_initial();
        body(runtime);
    });
}

}  // namespace sdl

int run_built_window(BuiltWindow built, const FormFactory& make_form) {
    return exit_status_of([&] {
        sdl::SdlSession session;
        sdl::open_session(session, built);
        sdl::SdlRuntime runtime(std::move(built), session.window);
        const std::unique_ptr<FormEvents> form = make_form(runtime);
        runtime.set_form(form.get());
        runtime.run();
    });
}

}  // namespace forms
