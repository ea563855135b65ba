// Looks at and pokes the windows of an X display, for the window tests.
//
//   xprobe find <name-prefix> [<pid>]
//                                 id (hex) of the first window whose name starts with the prefix
//                                 (and, given <pid>, whose _NET_WM_PID is <pid>)
//   xprobe caption <id>           the window's name
//   xprobe size <id>              "<width>x<height>" of its client area
//   xprobe shot <id> <out> [<x> <y> <w> <h>]
//                                 writes the client area (or the given rectangle of the window)
//                                 as an 8-bit RGB PNG (raw RGB rows, top first, when <out> ends in
//                                 ".rgb") and prints "<width> <height> <black pixels> <white
//                                 pixels> <pure red pixels> <other pixels>"
//   xprobe close <id>             sends the window manager's close request (WM_DELETE_WINDOW)
//   xprobe iconify <id>           minimises the window and waits (at most 5 s) until it is unmapped
//   xprobe map <id>               restores (maps) the window and waits (at most 5 s) until it is
//                                 viewable
//   xprobe cover <id> <seconds> [<x> <y> <w> <h>]
//                                 puts a black override-redirect window of our own over the
//                                 window's client area (or over the given rectangle of it), prints
//                                 "covered" once it is on screen, keeps it there for <seconds>,
//                                 then destroys it and returns once it is gone
//   xprobe unpack <in.png> <out.rgb>
//                                 the PNG file's pixels as raw 8-bit RGB rows, top first (as a
//                                 shot writes them, to compare a window with a picture); needs
//                                 no display
//
// Minimising is a request to the window manager (ICCCM WM_CHANGE_STATE to IconicState, which
// XIconifyWindow sends). Without a window manager, as under a bare X server, nobody would act on
// it, so iconify then does what a window manager does on that request: it unmaps the window.
// Whether a window manager runs is read off the root window: one has selected
// SubstructureRedirect there.
//
// Exit status 0 on success, 1 when the window is not found or the request fails, 2 on misuse.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

bool XFailed = false;

int RecordError(Display*, XErrorEvent*) {
    XFailed = true;
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: xprobe find <prefix> [<pid>] | caption <id> | size <id> | "
                         "shot <id> <out.png|out.rgb> [<x> <y> <w> <h>] | close <id> | iconify <id> | map <id> | "
                         "cover <id> <seconds> [<x> <y> <w> <h>] | unpack <in.png> <out.rgb>\n");
    return 2;
}

std::optional<std::string> Utf8Property(Display* D, Window W, Atom Property) {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    const Atom Utf8 = XInternAtom(D, "UTF8_STRING", False);
    if (XGetWindowProperty(D, W, Property, 0, 4096, False, Utf8, &Type, &Format, &Count, &After,
                           &Data) != Success || !Data) {
        if (Data) XFree(Data);
        return std::nullopt;
    }
    std::optional<std::string> Result;
    if (Type == Utf8 && Format == 8) Result = std::string(reinterpret_cast<char*>(Data), Count);
    XFree(Data);
    return Result;
}

// _NET_WM_NAME, else WM_NAME.
std::optional<std::string> WindowName(Display* D, Window W) {
    if (auto Name = Utf8Property(D, W, XInternAtom(D, "_NET_WM_NAME", False))) return Name;
    XTextProperty Text{};
    if (!XGetWMName(D, W, &Text) || !Text.value) return std::nullopt;
    std::string Name(reinterpret_cast<char*>(Text.value), Text.nitems);
    XFree(Text.value);
    return Name;
}

// _NET_WM_PID, or 0 when the window has none.
unsigned long WindowPid(Display* D, Window W) {
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    unsigned long Pid = 0;
    if (XGetWindowProperty(D, W, XInternAtom(D, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &Type, &Format, &Count, &After, &Data) == Success &&
        Data && Type == XA_CARDINAL && Format == 32 && Count == 1)
        Pid = *reinterpret_cast<unsigned long*>(Data);
    if (Data) XFree(Data);
    return Pid;
}

// Pid 0: any process.
std::optional<Window> Find(Display* D, Window Root, const std::string& Prefix, unsigned long Pid) {
    if (auto Name = WindowName(D, Root);
        Name && Name->compare(0, Prefix.size(), Prefix) == 0 && (!Pid || WindowPid(D, Root) == Pid))
        return Root;
    Window RootReturn = 0, Parent = 0;
    Window* Children = nullptr;
    unsigned int Count = 0;
    if (!XQueryTree(D, Root, &RootReturn, &Parent, &Children, &Count)) return std::nullopt;
    std::optional<Window> Found;
    for (unsigned int I = 0; I < Count && !Found; ++I) Found = Find(D, Children[I], Prefix, Pid);
    if (Children) XFree(Children);
    return Found;
}

bool ParseId(const char* Text, Window& Out) {
    char* End = nullptr;
    const unsigned long long V = std::strtoull(Text, &End, 0);
    if (!*Text || *End || V == 0) return false;
    Out = static_cast<Window>(V);
    return true;
}

// Position of the lowest set bit and the width of the mask, for turning a pixel into 8 bits.
struct TChannel {
    int Shift = 0;
    int Bits = 0;
    explicit TChannel(unsigned long Mask) {
        if (!Mask) return;
        while (!(Mask & 1)) { Mask >>= 1; ++Shift; }
        while (Mask & 1) { Mask >>= 1; ++Bits; }
    }
    uint8_t Get(unsigned long Pixel) const {
        if (!Bits) return 0;
        const unsigned long V = (Pixel >> Shift) & ((1ul << Bits) - 1);
        return static_cast<uint8_t>(Bits >= 8 ? V >> (Bits - 8) : V * 255 / ((1ul << Bits) - 1));
    }
};

bool WritePng(const char* Path, int W, int H, const std::vector<uint8_t>& Rgb) {
    FILE* F = std::fopen(Path, "wb");
    if (!F) return false;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = Png ? png_create_info_struct(Png) : nullptr;
    if (!Info || setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, Info ? &Info : nullptr);
        std::fclose(F);
        return false;
    }
    png_init_io(Png, F);
    png_set_IHDR(Png, Info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    for (int Y = 0; Y < H; ++Y)
        png_write_row(Png, const_cast<png_bytep>(Rgb.data() + static_cast<size_t>(Y) * W * 3));
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return std::fclose(F) == 0;
}

bool WriteRaw(const char* Path, const std::vector<uint8_t>& Rgb) {
    FILE* F = std::fopen(Path, "wb");
    if (!F) return false;
    const bool Written = std::fwrite(Rgb.data(), 1, Rgb.size(), F) == Rgb.size();
    return std::fclose(F) == 0 && Written;
}

// Rect, when given, is x, y, width and height of the part of the window to take.
int Shot(Display* D, Window W, const char* Path, const int* Rect = nullptr) {
    XWindowAttributes A{};
    if (!XGetWindowAttributes(D, W, &A)) return 1;
    int Left = 0, Top = 0;
    if (Rect) {
        if (Rect[0] < 0 || Rect[1] < 0 || Rect[2] <= 0 || Rect[3] <= 0 || Rect[0] + Rect[2] > A.width ||
            Rect[1] + Rect[3] > A.height) {
            std::fprintf(stderr, "xprobe: the rectangle is not inside the %dx%d window\n", A.width, A.height);
            return 1;
        }
        Left = Rect[0], Top = Rect[1], A.width = Rect[2], A.height = Rect[3];
    }
    XImage* Image = XGetImage(D, W, Left, Top, A.width, A.height, AllPlanes, ZPixmap);
    XSync(D, False);
    if (!Image || XFailed) {
        std::fprintf(stderr, "xprobe: cannot read the window's pixels\n");
        return 1;
    }
    const TChannel R(Image->red_mask), G(Image->green_mask), B(Image->blue_mask);
    std::vector<uint8_t> Rgb(static_cast<size_t>(A.width) * A.height * 3);
    long Black = 0, White = 0, Red = 0, Other = 0;
    for (int Y = 0; Y < A.height; ++Y)
        for (int X = 0; X < A.width; ++X) {
            const unsigned long P = XGetPixel(Image, X, Y);
            uint8_t* Out = &Rgb[(static_cast<size_t>(Y) * A.width + X) * 3];
            Out[0] = R.Get(P);
            Out[1] = G.Get(P);
            Out[2] = B.Get(P);
            Black += Out[0] == 0 && Out[1] == 0 && Out[2] == 0;
            const bool IsWhite = Out[0] == 255 && Out[1] == 255 && Out[2] == 255;
            const bool IsBlack = Out[0] == 0 && Out[1] == 0 && Out[2] == 0;
            const bool IsRed = Out[0] == 255 && Out[1] == 0 && Out[2] == 0;
            White += IsWhite;
            Red += IsRed;
            Other += !IsWhite && !IsBlack && !IsRed;
        }
    XDestroyImage(Image);
    const size_t N = std::strlen(Path);
    const bool Raw = N > 4 && std::strcmp(Path + N - 4, ".rgb") == 0;
    if (!(Raw ? WriteRaw(Path, Rgb) : WritePng(Path, A.width, A.height, Rgb))) {
        std::fprintf(stderr, "xprobe: cannot write %s\n", Path);
        return 1;
    }
    std::printf("%d %d %ld %ld %ld %ld\n", A.width, A.height, Black, White, Red, Other);
    return 0;
}

// The PNG file In as raw RGB rows in Out.
int Unpack(const char* In, const char* Out) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Image, In)) {
        std::fprintf(stderr, "xprobe: cannot read %s: %s\n", In, Image.message);
        return 1;
    }
    Image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> Rgb(PNG_IMAGE_SIZE(Image));
    if (!png_image_finish_read(&Image, nullptr, Rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "xprobe: cannot decode %s: %s\n", In, Image.message);
        return 1;
    }
    if (!WriteRaw(Out, Rgb)) {
        std::fprintf(stderr, "xprobe: cannot write %s\n", Out);
        return 1;
    }
    return 0;
}

int Close(Display* D, Window W) {
    XEvent E{};
    E.xclient.type = ClientMessage;
    E.xclient.window = W;
    E.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
    E.xclient.format = 32;
    E.xclient.data.l[0] = static_cast<long>(XInternAtom(D, "WM_DELETE_WINDOW", False));
    E.xclient.data.l[1] = CurrentTime;
    XSendEvent(D, W, False, NoEventMask, &E);
    XSync(D, False);
    return XFailed ? 1 : 0;
}

using TClock = std::chrono::steady_clock;

// Polls the window's map state every 10 ms for at most 5 s; true once it is Wanted.
bool WaitForMapState(Display* D, Window W, int Wanted) {
    const auto Deadline = TClock::now() + std::chrono::seconds(5);
    for (;;) {
        XWindowAttributes A{};
        if (!XGetWindowAttributes(D, W, &A) || XFailed) return false;
        if (A.map_state == Wanted) return true;
        if (TClock::now() >= Deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool WindowManagerRuns(Display* D) {
    XWindowAttributes A{};
    return XGetWindowAttributes(D, DefaultRootWindow(D), &A) &&
           (A.all_event_masks & SubstructureRedirectMask) != 0;
}

int Iconify(Display* D, Window W) {
    if (WindowManagerRuns(D))
        XIconifyWindow(D, W, DefaultScreen(D));
    else
        XUnmapWindow(D, W);
    XSync(D, False);
    if (XFailed) return 1;
    if (!WaitForMapState(D, W, IsUnmapped)) {
        std::fprintf(stderr, "xprobe: the window was not unmapped within 5 s\n");
        return 1;
    }
    return 0;
}

int Map(Display* D, Window W) {
    // To a window manager, mapping an iconic window is the request to restore it.
    XMapWindow(D, W);
    XSync(D, False);
    if (XFailed) return 1;
    if (!WaitForMapState(D, W, IsViewable)) {
        std::fprintf(stderr, "xprobe: the window did not become viewable within 5 s\n");
        return 1;
    }
    return 0;
}

// Waits at most 5 s for an event of Type on W; true once it came.
bool WaitForEvent(Display* D, Window W, int Type) {
    const auto Deadline = TClock::now() + std::chrono::seconds(5);
    XEvent E;
    while (!XCheckTypedWindowEvent(D, W, Type, &E)) {
        if (XFailed || TClock::now() >= Deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int Cover(Display* D, Window W, double Seconds, int X, int Y, int Width, int Height) {
    XWindowAttributes A{};
    if (!XGetWindowAttributes(D, W, &A) || XFailed) return 1;
    if (Width <= 0 || Height <= 0) {
        X = Y = 0;
        Width = A.width;
        Height = A.height;
    }
    int RootX = 0, RootY = 0;
    Window Child = 0;
    if (!XTranslateCoordinates(D, W, A.root, X, Y, &RootX, &RootY, &Child)) return 1;
    XSetWindowAttributes Set{};
    Set.override_redirect = True;
    Set.background_pixel = BlackPixel(D, DefaultScreen(D));
    Set.event_mask = StructureNotifyMask | ExposureMask;
    const Window Top = XCreateWindow(D, A.root, RootX, RootY, static_cast<unsigned>(Width),
                                     static_cast<unsigned>(Height), 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                     &Set);
    XMapRaised(D, Top);
    XSync(D, False);
    if (XFailed || !WaitForEvent(D, Top, MapNotify)) {
        std::fprintf(stderr, "xprobe: the cover did not appear\n");
        return 1;
    }
    std::printf("covered\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    XDestroyWindow(D, Top);
    XSync(D, False);
    return XFailed ? 1 : 0;
}

bool ParseInt(const char* Text, int& Out) {
    char* End = nullptr;
    const long V = std::strtol(Text, &End, 10);
    if (!*Text || *End || V < -100000 || V > 100000) return false;
    Out = static_cast<int>(V);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string Command = argv[1];
    if (Command == "unpack") return argc == 4 ? Unpack(argv[2], argv[3]) : Usage();
    Display* D = XOpenDisplay(nullptr);
    if (!D) {
        std::fprintf(stderr, "xprobe: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(RecordError);
    int Result = 2;
    Window W = 0;
    if (Command == "find" && (argc == 3 || argc == 4)) {
        unsigned long Pid = 0;
        if (argc == 4) {
            char* End = nullptr;
            Pid = std::strtoul(argv[3], &End, 10);
            if (!*argv[3] || *End || !Pid) {
                XCloseDisplay(D);
                return Usage();
            }
        }
        const auto Found = Find(D, DefaultRootWindow(D), argv[2], Pid);
        if (Found) std::printf("0x%lx\n", static_cast<unsigned long>(*Found));
        Result = Found ? 0 : 1;
    } else if (!ParseId(argv[2], W)) {
        Result = Usage();
    } else if (Command == "caption" && argc == 3) {
        const auto Name = WindowName(D, W);
        if (Name) std::printf("%s\n", Name->c_str());
        Result = Name && !XFailed ? 0 : 1;
    } else if (Command == "size" && argc == 3) {
        XWindowAttributes A{};
        Result = XGetWindowAttributes(D, W, &A) && !XFailed ? 0 : 1;
        if (Result == 0) std::printf("%dx%d\n", A.width, A.height);
    } else if (Command == "shot" && (argc == 4 || argc == 8)) {
        int Rect[4] = {0, 0, 0, 0};
        bool Ok = true;
        for (int I = 0; Ok && I < argc - 4; ++I) Ok = ParseInt(argv[4 + I], Rect[I]);
        Result = Ok ? Shot(D, W, argv[3], argc == 8 ? Rect : nullptr) : Usage();
    } else if (Command == "close" && argc == 3) {
        Result = Close(D, W);
    } else if (Command == "iconify" && argc == 3) {
        Result = Iconify(D, W);
    } else if (Command == "map" && argc == 3) {
        Result = Map(D, W);
    } else if (Command == "cover" && (argc == 4 || argc == 8)) {
        char* End = nullptr;
        const double Seconds = std::strtod(argv[3], &End);
        int Rect[4] = {0, 0, 0, 0};
        bool Ok = *argv[3] && !*End && Seconds >= 0 && Seconds <= 3600;
        for (int I = 0; Ok && I < argc - 4; ++I) Ok = ParseInt(argv[4 + I], Rect[I]);
        Result = Ok ? Cover(D, W, Seconds, Rect[0], Rect[1], Rect[2], Rect[3]) : Usage();
    } else {
        Result = Usage();
    }
    XCloseDisplay(D);
    return Result;
}
