/*
 * Wraps the Xlib calls the window checks use, in three groups. Property readers find the program's
 * window and report its title, geometry, hints and frame extents. Input drives synthetic keys and
 * pointer events through XTest, remapping a spare keycode when no key carries a wanted keysym. The
 * capture functions turn a window's pixels into 0xRRGGBB values, whatever visual the server uses.
 * Every Input action ends with a round trip, so events reach the server before the caller goes on
 * to look for their effect.
 */
#include "tests/window/support/x_window.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <stdexcept>
#include <thread>

namespace wintest {

namespace {

// Reads a property as raw bytes; `items` is the count in units of `format`.
struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    std::vector<unsigned char> bytes;
};

std::optional<Property> get_property(Display* d, Window w, const char* name, Atom req_type = AnyPropertyType) {
    const Atom atom = XInternAtom(d, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length 65536 counts 32-bit units, so a property up to 256 KiB comes back whole. A
    // returned type of 0 (None) means the window has no such property.
    if (XGetWindowProperty(d, w, atom, 0, 65536, False, req_type, &type, &format, &n, &after, &data) !=
            Success ||
        data == nullptr || type == 0) {
        if (data) XFree(data);
        return std::nullopt;
    }
    Property p;
    p.type = type;
    p.format = format;
    p.items = n;
    // Xlib hands out format-32 items as longs.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    p.bytes.assign(data, data + n * unit);
    XFree(data);
    return p;
}

std::vector<long> get_longs(Display* d, Window w, const char* name) {
    std::vector<long> out;
    // Only format-32 properties are read. Any other format, or a missing property, gives an empty
    // vector.
    if (auto p = get_property(d, w, name); p && p->format == 32) {
        out.resize(p->items);
        std::memcpy(out.data(), p->bytes.data(), p->items * sizeof(long));
    }
    return out;
}

bool is_viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

void collect_matches(Display* d, Window w, const std::string& title, int pid, std::vector<Window>& out) {
    // Checks the window itself before its children, a depth-first preorder from the root. The pid
    // check applies only to windows that already match the title and are viewable.
    if (window_title(d, w) == title && is_viewable(d, w)) {
        const std::vector<long> p = get_longs(d, w, "_NET_WM_PID");
        // pid 0 accepts any window with the title. Otherwise a window with no _NET_WM_PID is
        // rejected.
        if (pid == 0 || (!p.empty() && p[0] == pid)) out.push_back(w);
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) collect_matches(d, children[i], title, pid, out);
    if (children) XFree(children);
}

}  // namespace

std::string window_title(Display* d, Window w) {
    if (auto p = get_property(d, w, "_NET_WM_NAME"); p && p->format == 8) {
        return std::string(p->bytes.begin(), p->bytes.end());
    }
    if (auto p = get_property(d, w, "WM_NAME"); p && p->format == 8) {
        return std::string(p->bytes.begin(), p->bytes.end());
    }
    return {};
}

std::optional<Window> find_window(Display* d, const std::string& title, int pid,
                                  std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
    std::optional<Window> found;
    wait_until(
        [&] {
            std::vector<Window> matches;
            collect_matches(d, DefaultRootWindow(d), title, pid, matches);
            // Takes the first match in tree order when several windows qualify.
            if (!matches.empty()) found = matches.front();
            return found.has_value();
        },
        timeout, every);
    return found;
}

// Climbs from the client until the parent is the root, so it returns the window manager's frame if
// the client was reparented. A window that is still a direct child of the root is returned as it
// is. If XQueryTree fails, the last window reached is returned.
Window frame_of(Display* d, Window client) {
    Window w = client;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return w;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

Rect root_geometry(Display* d, Window w) {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    Rect r;
    // If the window cannot be queried, a default Rect is returned.
    if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return r;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    // The outer corner: the translated origin is inside the window's border.
    r.x = rx - static_cast<int>(border);
    r.y = ry - static_cast<int>(border);
    r.width = static_cast<int>(width + 2 * border);
    r.height = static_cast<int>(height + 2 * border);
    return r;
}

std::optional<SizeHints> normal_hints(Display* d, Window w) {
    XSizeHints h{};
    long supplied = 0;
    if (!XGetWMNormalHints(d, w, &h, &supplied)) return std::nullopt;
    SizeHints s;
    s.has_min = (h.flags & PMinSize) != 0;
    s.has_max = (h.flags & PMaxSize) != 0;
    // The sizes are copied whether or not their flags are set. has_min and has_max say which ones
    // hold.
    s.min_width = h.min_width;
    s.min_height = h.min_height;
    s.max_width = h.max_width;
    s.max_height = h.max_height;
    return s;
}

std::optional<MotifHints> motif_hints(Display* d, Window w) {
    const std::vector<long> v = get_longs(d, w, "_MOTIF_WM_HINTS");
    // The first three longs are the flags, functions and decorations. A shorter property counts as
    // absent.
    if (v.size() < 3) return std::nullopt;
    MotifHints m;
    m.flags = v[0];
    m.functions = v[1];
    m.decorations = v[2];
    return m;
}

std::optional<std::array<long, 4>> frame_extents(Display* d, Window w) {
    const std::vector<long> v = get_longs(d, w, "_NET_FRAME_EXTENTS");
    // The order is left, right, top, bottom, as EWMH defines it. Any other length counts as
    // absent.
    if (v.size() != 4) return std::nullopt;
    return std::array<long, 4>{v[0], v[1], v[2], v[3]};
}

namespace {
// A client message about `client` to the window manager, as pagers and
// taskbars send them.
void send_to_wm(Display* d, Window client, const char* message, long l0, long l1) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = client;
    ev.xclient.message_type = XInternAtom(d, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    // Sent to the root with both substructure masks, where the window manager listens for such
    // requests. XSync makes sure the request has reached the server before the caller checks its
    // result.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
}
constexpr long kSourceUser = 2;  // a pager or taskbar, i.e. the user
}  // namespace

void request_close(Display* d, Window client) {
    // For _NET_CLOSE_WINDOW the timestamp comes first and the source second. _NET_ACTIVE_WINDOW
    // below takes them in the opposite order.
    send_to_wm(d, client, "_NET_CLOSE_WINDOW", CurrentTime, kSourceUser);
}

void request_activate(Display* d, Window client) {
    send_to_wm(d, client, "_NET_ACTIVE_WINDOW", kSourceUser, CurrentTime);
}

Window input_focus(Display* d) {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return w;
}

std::pair<int, int> pointer_position(Display* d, Window client) {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // The x and y are relative to the client, even when the pointer lies outside it.
    XQueryPointer(d, client, &root, &child, &root_x, &root_y, &x, &y, &mask);
    return {x, y};
}

// --- Input -----------------------------------------------------------------

Input::Input(Display* d) : d_(d) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Fails here, at construction, so no later call can silently send nothing.
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        throw std::runtime_error("the X server has no XTest extension");
    }
}

void Input::sync() {
    XFlush(d_);
    XSync(d_, False);
}

// Rescans the whole mapping on every call. After a remap the keysym sits at level 0 of its new
// keycode, so key_up finds the same key that key_down pressed.
Input::KeyStroke Input::stroke_for(KeySym sym) {
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(d_, &min_code, &max_code);
    // Level 1 first, so that "-" comes from the minus key and not from a
    // key that carries it shifted.
    for (int level = 0; level < 2; ++level) {
        for (int code = min_code; code <= max_code; ++code) {
            if (XkbKeycodeToKeysym(d_, static_cast<KeyCode>(code), 0, level) == sym) {
                return {static_cast<KeyCode>(code), level == 1};
            }
        }
    }
    // No key types it: put it on a keycode that carries nothing.
    for (int code = max_code; code >= min_code; --code) {
        if (XkbKeycodeToKeysym(d_, static_cast<KeyCode>(code), 0, 0) == NoSymbol) {
            KeySym syms[2] = {sym, sym};
            // Both levels get the keysym, so the key types it with or without Shift. The sync
            // makes the new mapping take effect before the key is pressed.
            XChangeKeyboardMapping(d_, code, 2, syms, 1);
            sync();
            return {static_cast<KeyCode>(code), false};
        }
    }
    throw std::runtime_error("no keycode free for keysym " + std::to_string(sym));
}

void Input::key_down(KeySym sym) {
    const KeyStroke s = stroke_for(sym);
    // A level-1 keysym needs Shift held around the key. It is pressed before the key and released
    // after it.
    if (s.shift) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(d_, s.code, True, CurrentTime);
    sync();
}

void Input::key_up(KeySym sym) {
    const KeyStroke s = stroke_for(sym);
    XTestFakeKeyEvent(d_, s.code, False, CurrentTime);
    if (s.shift) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_Shift_L), False, CurrentTime);
    sync();
}

void Input::key(KeySym sym, unsigned held) {
    // Pressed in this order and released in reverse, so Ctrl | Alt gives Ctrl down, Alt down, the
    // key, Alt up, Ctrl up.
    const std::pair<unsigned, KeySym> modifiers[] = {
        {kHoldCtrl, XK_Control_L}, {kHoldAlt, XK_Alt_L}, {kHoldShift, XK_Shift_L}};
    for (const auto& [flag, modifier] : modifiers) {
        if (held & flag) key_down(modifier);
    }
    key_down(sym);
    key_up(sym);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) {
        if (held & m->first) key_up(m->second);
    }
}

void Input::move_to(Window client, int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    // XTest moves the pointer in screen coordinates, so the client-relative point is first
    // translated through the root.
    XTranslateCoordinates(d_, client, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d_, DefaultScreen(d_), rx, ry, CurrentTime);
    sync();
}

void Input::button_down(unsigned button) {
    XTestFakeButtonEvent(d_, button, True, CurrentTime);
    sync();
}

void Input::button_up(unsigned button) {
    XTestFakeButtonEvent(d_, button, False, CurrentTime);
    sync();
}

void Input::click(Window client, int x, int y, unsigned button) {
    move_to(client, x, y);
    button_down(button);
    button_up(button);
}

void Input::double_click(Window client, int x, int y) {
    move_to(client, x, y);
    // All four in one batch, the second press delayed by the server itself:
    // a test held up between the clicks (a busy machine) would otherwise
    // send two clicks too far apart to make a double click.
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    // The last argument is a delay in milliseconds that the server applies before this press.
    XTestFakeButtonEvent(d_, 1, True, 30);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    sync();
}

// --- Pixels ----------------------------------------------------------------

namespace {

// The component that `mask` picks out of `pixel`, scaled to 0..255.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    // Example: pixel 0x00FF00 with mask 0xFF00 gives shift 8, max 255 and 255 × 255 / 255 = 255.
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
}

// An image without channel masks holds colormap cells (a palette visual):
// every cell of the window's colormap as 0xRRGGBB. Empty for an image that
// holds its colours itself.
std::vector<std::uint32_t> colormap_of(Display* d, Window client, const XImage& img) {
    std::vector<std::uint32_t> rgb;
    if (img.red_mask || img.green_mask || img.blue_mask) return rgb;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, client, &a) || !a.colormap) return rgb;
    // Pixel i is looked up as cell i, from 0 to map_entries − 1.
    std::vector<XColor> cells(static_cast<std::size_t>(a.visual->map_entries));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    XQueryColors(d, a.colormap, cells.data(), static_cast<int>(cells.size()));
    for (const XColor& c : cells) {
        // Keeps the top 8 of each 16-bit component, so 0xFFFF becomes 0xFF.
        const std::uint32_t r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
        rgb.push_back(r << 16 | g << 8 | b);
    }
    return rgb;
}

}  // namespace

std::uint32_t as_shown_with_masks(std::uint32_t rgb, unsigned long red_mask, unsigned long green_mask,
                                  unsigned long blue_mask) {
    // Each component keeps its top bits, as many as the mask has.
    auto cut = [](std::uint32_t component, unsigned long mask) -> std::uint32_t {
        int bits = 0;
        for (unsigned long m = mask; m; m >>= 1) bits += static_cast<int>(m & 1);
        if (bits == 0) return 0;
        const unsigned long low = mask & (~mask + 1);  // the mask's lowest bit
        // Example: component 0x84 with the 5-bit mask 0xF800 gives 0x84 >> 3 = 16, shifted into
        // place as 16 × 0x800. channel then scales it to 16 × 255 / 31 = 131.
        return channel((component >> (8 - std::min(bits, 8))) * low, mask);
    };
    return cut(rgb >> 16 & 0xFF, red_mask) << 16 | cut(rgb >> 8 & 0xFF, green_mask) << 8 | cut(rgb & 0xFF, blue_mask);
}

std::optional<Capture> capture(Display* d, Window client, int width, int height) {
    return capture_rect(d, client, 0, 0, width, height);
}

std::optional<Capture> capture_rect(Display* d, Window client, int x0, int y0, int width, int height) {
    XImage* img = XGetImage(d, client, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Capture c;
    c.width = width;
    c.height = height;
    c.rgb.resize(static_cast<std::size_t>(width) * height);
    // Only 32-bit LSBFirst pixels laid out as 0xRRGGBB take the direct row copy. Every other
    // layout goes through XGetPixel.
    const bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                      img->blue_mask == 0xFF && img->byte_order == LSBFirst;
    const std::vector<std::uint32_t> cells = colormap_of(d, client, *img);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* dst = c.rgb.data() + static_cast<std::size_t>(y) * width;
        if (!cells.empty()) {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                // A pixel beyond the colormap's cells is shown as black, 0.
                dst[x] = p < cells.size() ? cells[p] : 0;
            }
        } else if (fast) {
            const char* row = img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line;
            for (int x = 0; x < width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, row + x * 4, 4);
                // Drops the top byte, which is padding in this layout, leaving 0xRRGGBB.
                dst[x] = v & 0xFFFFFF;
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                dst[x] = channel(p, img->red_mask) << 16 | channel(p, img->green_mask) << 8 |
                         channel(p, img->blue_mask);
            }
        }
    }
    // The image is freed only after every pixel has been copied into c.rgb, which is row-major,
    // width × height.
    XDestroyImage(img);
    return c;
}

}  // namespace wintest
