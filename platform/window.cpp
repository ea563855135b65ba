// The window layer on SDL2. Frames reach the screen through the window's framebuffer surface
// (a shared-memory image on X11), written row by row from the bitmap.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace engine {

TApplication Application;

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void RaiseWindowError() {
    const char* Reason = SDL_GetError();
    throw EWindowError(Reason && *Reason ? Reason : "unknown window system error");
}

bool MessageBoxDisabled() {
    const char* Value = std::getenv("ENGINE_NO_MESSAGE_BOX");
    return Value && std::strcmp(Value, "1") == 0;
}

// Bitmaps whose rows are already XRGB8888 in memory (bytes blue, green, red, unused).
bool IsXrgb32(const TBitmap& B) {
    if (B.BitCount() != 32) return false;
    if (B.PixelFormat() == pfDevice || B.PixelFormat() == pf32bit) return true;
    TDibSection S;
    return B.QuerySection(S) != 0 &&
           (S.Compression == BI_RGB ||
            (S.Masks[0] == 0xFF0000 && S.Masks[1] == 0x00FF00 && S.Masks[2] == 0x0000FF));
}

bool IsBgr24(const TBitmap& B) {
    TDibSection S;
    return B.BitCount() == 24 && B.QuerySection(S) != 0 && S.Compression == BI_RGB;
}

// Sleeps until the window system sends something or TimeoutMs (-1: no limit) has passed. On
// X11 it waits on the display connection itself: SDL_WaitEvent would, on dispatching an event
// mid-wait, post a wake-up message to a window over a second connection, which the server may
// handle after that window has been destroyed, and the resulting error ends the process.
// Elsewhere it sleeps in steps of at most 10 ms.
void WaitForInput(SDL_Window* Window, int TimeoutMs) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (Window && SDL_GetWindowWMInfo(Window, &Info) && Info.subsystem == SDL_SYSWM_X11) {
        pollfd Fd{ConnectionNumber(Info.info.x11.display), POLLIN, 0};
        poll(&Fd, 1, TimeoutMs);
        return;
    }
#endif
    SDL_Delay(static_cast<Uint32>(TimeoutMs < 0 ? 10 : std::min(TimeoutMs, 10)));
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Set when the X server reports our window gone (another client destroyed it): requests still
// under way for it fail, and these failures would otherwise end the process through Xlib's
// default handler with a report of the failed request.
std::atomic<bool> XWindowGone{false};
XErrorHandler PreviousXErrorHandler = nullptr;

int OnXError(Display* Connection, XErrorEvent* Error) {
    if (Error->error_code == BadWindow || Error->error_code == BadDrawable) {
        XWindowGone = true;
        return 0;
    }
    return PreviousXErrorHandler ? PreviousXErrorHandler(Connection, Error) : 0;
}
#endif

// Whether the window system has reported a request for our window failing because the
// window no longer exists.
bool MainWindowGone() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return XWindowGone.load();
#else
    return false;
#endif
}

// The key code a form reports for Key (see vkEscape in window.h); 0 for the keys it does not.
uint16_t KeyCode(SDL_Keycode Key) {
    if (Key >= SDLK_a && Key <= SDLK_z) return static_cast<uint16_t>('A' + (Key - SDLK_a));
    if (Key >= SDLK_0 && Key <= SDLK_9) return static_cast<uint16_t>('0' + (Key - SDLK_0));
    if (Key == SDLK_SPACE) return vkSpace;
    if (Key == SDLK_ESCAPE) return vkEscape;
    return 0;
}

// The button a form reports for an SDL button number; false for the others (side buttons).
bool MouseButton(Uint8 Button, TMouseButton& Out) {
    switch (Button) {
    case SDL_BUTTON_LEFT: Out = mbLeft; return true;
    case SDL_BUTTON_RIGHT: Out = mbRight; return true;
    case SDL_BUTTON_MIDDLE: Out = mbMiddle; return true;
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Forms

struct TForm::TNative {
    SDL_Window* Window = nullptr;
    uint32_t Id = 0;
    bool Shown = false;
    SDL_Surface* Copy = nullptr;  // the surface between BeginCopy and EndCopy
    unsigned long XWindow = 0;   // on X11: the window's id there, to notice its destruction
};

TForm::TForm() : TComponent(nullptr) {}

TForm::~TForm() {
    // Components first: images unregister from this form.
    while (!Images_.empty()) delete Images_.back();
    if (Native_ && Native_->Window) SDL_DestroyWindow(Native_->Window);
}

bool TForm::HandleAllocated() const { return Native_ && Native_->Window; }
bool TForm::Visible() const { return Native_ && Native_->Shown; }

void TForm::CreateHandle() {
    Uint32 Flags = SDL_WINDOW_HIDDEN;
    if (BorderStyle == bsToolWindow) Flags |= SDL_WINDOW_UTILITY;
    else Flags |= SDL_WINDOW_RESIZABLE;
    const int Where = Position == poScreenCenter ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_Window* Window = SDL_CreateWindow(Caption_.c_str(), Where, Where,
                                          std::max(ClientWidth, 1), std::max(ClientHeight, 1), Flags);
    if (!Window) RaiseWindowError();
    Native_ = std::make_unique<TNative>();
    Native_->Window = Window;
    Native_->Id = SDL_GetWindowID(Window);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (SDL_GetWindowWMInfo(Window, &Info) && Info.subsystem == SDL_SYSWM_X11) Native_->XWindow = Info.info.x11.window;
#endif
}

void TForm::Show() {
    if (!HandleAllocated() || Native_->Shown) return;
    SDL_ShowWindow(Native_->Window);
    Native_->Shown = true;
    Paint();
}

void TForm::SetCaption(const std::string& Text) {
    Caption_ = Text;
    if (HandleAllocated()) SDL_SetWindowTitle(Native_->Window, Caption_.c_str());
}

void TForm::CopyToClient(const TBitmap& Bitmap) { Draw(Bitmap, 0, 0, true); }

void TForm::Paint() {
    if (!Visible()) return;
    SDL_Surface* Surface = SDL_GetWindowSurface(Native_->Window);
    if (!Surface) return;
    SDL_FillRect(Surface, nullptr,
                 SDL_MapRGB(Surface->format, Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF));
    for (TImage* Image : Images_) Draw(Image->Picture(), 0, 0, false);
    SDL_UpdateWindowSurface(Native_->Window);
}

namespace {

// Writes rows [Y0, Y1) of Surface from Bitmap placed with its top-left corner at (Left, Top);
// the rows and the columns [X0, X1) lie within both.
void WriteRows(SDL_Surface* Surface, const TBitmap& Bitmap, int32_t Left, int32_t Top, int32_t X0, int32_t X1, int32_t Y0,
               int32_t Y1) {
    const int32_t W = X1 - X0;
    const Uint32 Format = Surface->format->format;
    const bool Direct = Format == SDL_PIXELFORMAT_XRGB8888 || Format == SDL_PIXELFORMAT_ARGB8888;
    auto* Base = static_cast<uint8_t*>(Surface->pixels);
    const int Bpp = Surface->format->BytesPerPixel;
    const bool Xrgb = IsXrgb32(Bitmap), Bgr = !Xrgb && IsBgr24(Bitmap);
    for (int32_t Y = Y0; Y < Y1; ++Y) {
        const uint8_t* Row = Bitmap.ScanLine(Y - Top);
        uint8_t* Target = Base + static_cast<size_t>(Y) * Surface->pitch + static_cast<size_t>(X0) * Bpp;
        if (Xrgb) {
            const uint8_t* Source = Row + static_cast<size_t>(X0 - Left) * 4;
            if (Direct)
                std::memcpy(Target, Source, static_cast<size_t>(W) * 4);
            else
                SDL_ConvertPixels(W, 1, SDL_PIXELFORMAT_XRGB8888, Source, W * 4, Format, Target,
                                  Surface->pitch);
        } else if (Bgr) {
            SDL_ConvertPixels(W, 1, SDL_PIXELFORMAT_BGR24, Row + static_cast<size_t>(X0 - Left) * 3,
                              W * 3, Format, Target, Surface->pitch);
        } else {
            // Any other format, pixel by pixel through the bitmap's own decoding.
            for (int32_t X = X0; X < X1; ++X) {
                const TColor C = Bitmap.LoadPixel(X - Left, Y - Top);
                const Uint32 P = SDL_MapRGB(Surface->format, C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
                std::memcpy(Target + static_cast<size_t>(X - X0) * Bpp, &P, Bpp);
            }
        }
    }
}

} // namespace

// Writes Bitmap into the window surface with its top-left corner at (Left, Top), clipped to
// the surface; with Present the written rectangle is put on the screen.
void TForm::Draw(const TBitmap& Bitmap, int32_t Left, int32_t Top, bool Present) {
    if (!Visible()) return;
    // The window system may have replaced the surface (size change, expose); this call hands back
    // the current one, making it anew only when the old one is gone.
    SDL_Surface* Surface = SDL_GetWindowSurface(Native_->Window);
    if (!Surface || !Surface->pixels) return;
    const int32_t X0 = std::max(Left, 0), Y0 = std::max(Top, 0);
    const int32_t X1 = std::min(Left + Bitmap.Width(), Surface->w);
    const int32_t Y1 = std::min(Top + Bitmap.Height(), Surface->h);
    if (X0 >= X1 || Y0 >= Y1) return;
    const bool MustLock = SDL_MUSTLOCK(Surface);
    if (MustLock && SDL_LockSurface(Surface) != 0) return;
    WriteRows(Surface, Bitmap, Left, Top, X0, X1, Y0, Y1);
    if (MustLock) SDL_UnlockSurface(Surface);
    if (Present) {
        const SDL_Rect R{X0, Y0, X1 - X0, Y1 - Y0};
        SDL_UpdateWindowSurfaceRects(Native_->Window, &R, 1);
    }
}

bool TForm::BeginCopy() {
    Native_->Copy = nullptr;
    if (!Visible()) return false;
    SDL_Surface* Surface = SDL_GetWindowSurface(Native_->Window);
    if (!Surface || !Surface->pixels) return false;
    if (SDL_MUSTLOCK(Surface) && SDL_LockSurface(Surface) != 0) return false;
    Native_->Copy = Surface;
    return true;
}

void TForm::CopyRows(const TBitmap& Bitmap, int32_t Top, int32_t Bottom) {
    SDL_Surface* Surface = Native_ ? Native_->Copy : nullptr;
    if (!Surface) return;
    const int32_t X1 = std::min(Bitmap.Width(), Surface->w);
    const int32_t Y0 = std::max(Top, 0), Y1 = std::min({Bottom, Bitmap.Height(), Surface->h});
    if (X1 <= 0 || Y0 >= Y1) return;
    WriteRows(Surface, Bitmap, 0, 0, 0, X1, Y0, Y1);
}

void TForm::EndCopy(const TBitmap& Bitmap) {
    SDL_Surface* Surface = Native_->Copy;
    if (!Surface) return;
    Native_->Copy = nullptr;
    if (SDL_MUSTLOCK(Surface)) SDL_UnlockSurface(Surface);
    const SDL_Rect R{0, 0, std::min(Bitmap.Width(), Surface->w), std::min(Bitmap.Height(), Surface->h)};
    if (R.w > 0 && R.h > 0) SDL_UpdateWindowSurfaceRects(Native_->Window, &R, 1);
}

// ---------------------------------------------------------------------------------------------
// Application

TApplication::~TApplication() {
    // The process ends: its windows go with its connection. Each form forgets its window, so
    // that deleting it deletes only its own objects.
    for (const auto& F : Forms_)
        if (F->Native_) F->Native_->Window = nullptr;
    Forms_.clear();
}

void TApplication::Initialize() {
    if (Initialized_) return;
    // A display server that goes away turns the next write to its socket into SIGPIPE, which
    // would end the process by the signal before the lost connection is reported: ignored
    // (unless the program has its own handler), the write fails and the loss is reported as
    // an error.
    struct sigaction Pipe {};
    if (sigaction(SIGPIPE, nullptr, &Pipe) == 0 && Pipe.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    // A plain framebuffer surface rather than a renderer texture: on X11 a shared-memory image
    // that the copy writes into directly.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (std::getenv("SDL_VIDEODRIVER")) {
        // The user named the video driver: that one, whatever it is.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) RaiseWindowError();
        Initialized_ = true;
        WatchForLostWindows();
        return;
    }
    // Only drivers that put a window on a screen, in SDL's order. Left to itself SDL would end
    // up, with no display, in one that draws into memory, and the program would run on with
    // nothing to show and no way to close it. Wayland is tried only when its display is named:
    // its library complains on standard error otherwise.
    std::string Reason;
    for (int I = 0; I < SDL_GetNumVideoDrivers(); ++I) {
        const std::string Name = SDL_GetVideoDriver(I);
        if (Name == "offscreen" || Name == "dummy" || Name == "evdev") continue;
        if ((Name == "x11" && !std::getenv("DISPLAY")) || (Name == "wayland" && !std::getenv("WAYLAND_DISPLAY")))
            continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, Name.c_str());
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            Initialized_ = true;
            WatchForLostWindows();
            return;
        }
        // The reason the user can act on: the display named but not there.
        if (Name == "x11" && Reason.empty()) Reason = std::string("no X display at '") + std::getenv("DISPLAY") + "'";
        if (Name == "wayland" && Reason.empty()) Reason = std::string("no Wayland display '") + std::getenv("WAYLAND_DISPLAY") + "'";
    }
    throw EWindowError(Reason.empty() ? "no display (DISPLAY is not set)" : Reason);
}

// Another client may destroy our window: on X11 its destruction arrives as a window-system
// event, and the failed requests for it are caught rather than ending the process.
void TApplication::WatchForLostWindows() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XWindowGone = false;
    XErrorHandler Previous = XSetErrorHandler(OnXError);
    if (Previous != OnXError) PreviousXErrorHandler = Previous;
#endif
}

// The main form's window is gone: nothing more is drawn, and the loop ends.
void TApplication::LoseMainWindow() {
    if (TForm* Main = MainForm(); Main && Main->Native_) Main->Native_->Shown = false;
    WindowLost_ = true;
    Terminate();
}

void TApplication::Finalize() {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* Connection = nullptr;
    if (TForm* Main = MainForm(); WindowLost_ && Main && Main->Native_ && Main->Native_->Window) {
        SDL_SysWMinfo Info;
        SDL_VERSION(&Info.version);
        if (SDL_GetWindowWMInfo(Main->Native_->Window, &Info) && Info.subsystem == SDL_SYSWM_X11)
            Connection = Info.info.x11.display;
    }
#endif
    // Out of Forms_ first: should the window system end the process while a window is being
    // destroyed, the destructor finds nothing left to free.
    std::vector<std::unique_ptr<TForm>> Forms;
    Forms.swap(Forms_);
    while (!Forms.empty()) Forms.pop_back();
#if defined(SDL_VIDEO_DRIVER_X11)
    // Requests for a window another client destroyed fail, its own destruction among them:
    // their errors are taken here, while our handler is in place, and not when SDL closes the
    // connection with Xlib's default handler back.
    if (Connection) XSync(Connection, False);
#endif
    if (Initialized_) {
        Initialized_ = false;   // first: a second Finalize must not quit again
        SDL_Quit();
    }
}

TForm* TApplication::FindForm(uint32_t WindowId) const {
    for (const auto& F : Forms_)
        if (F->Native_ && F->Native_->Id == WindowId) return F.get();
    return nullptr;
}

// The form an input event is for: its window's, or the main form's when the window system
// names none (input before the window has been told it has the focus).
TForm* TApplication::InputForm(uint32_t WindowId) const {
    if (WindowId == 0) return MainForm();
    return FindForm(WindowId);
}

void TApplication::Dispatch(const void* Data) {
    const SDL_Event& E = *static_cast<const SDL_Event*>(Data);
    switch (E.type) {
    case SDL_QUIT:
        Terminate();
        break;
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWMEVENT: {
        const SDL_SysWMmsg* Message = E.syswm.msg;
        TForm* Main = MainForm();
        if (Message && Message->subsystem == SDL_SYSWM_X11 && Message->msg.x11.event.type == DestroyNotify &&
            Main && Main->Native_ && Main->Native_->XWindow == Message->msg.x11.event.xdestroywindow.window)
            LoseMainWindow();
        break;
    }
#endif
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        TForm* F = InputForm(E.button.windowID);
        TMouseButton Button;
        if (!F || !MouseButton(E.button.button, Button)) break;
        const TMouseEvent& Handler = E.type == SDL_MOUSEBUTTONDOWN ? F->OnMouseDown : F->OnMouseUp;
        if (Handler) Handler(F, Button, E.button.x, E.button.y);
        break;
    }
    case SDL_MOUSEMOTION: {
        TForm* F = InputForm(E.motion.windowID);
        const Uint32 Held = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK | SDL_BUTTON_MMASK;
        if (F && (E.motion.state & Held) && F->OnMouseMove) F->OnMouseMove(F, E.motion.x, E.motion.y);
        break;
    }
    case SDL_MOUSEWHEEL: {
        TForm* F = InputForm(E.wheel.windowID);
        // Notches away from the user are positive, whatever the system's scrolling direction.
        float Steps = E.wheel.preciseY;
        if (E.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) Steps = -Steps;
        if (F && Steps != 0.0f && F->OnMouseWheel) F->OnMouseWheel(F, Steps);
        break;
    }
    case SDL_KEYDOWN: {
        TForm* F = InputForm(E.key.windowID);
        const uint16_t Key = KeyCode(E.key.keysym.sym);
        if (F && Key && !E.key.repeat && F->OnKeyDown) F->OnKeyDown(F, Key);
        break;
    }
    case SDL_WINDOWEVENT: {
        TForm* F = FindForm(E.window.windowID);
        if (!F) break;
        switch (E.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Closing the main form ends the application; any other form is hidden.
            if (F == MainForm()) {
                Terminate();
            } else if (F->Visible()) {
                SDL_HideWindow(F->Native_->Window);
                F->Native_->Shown = false;
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            F->Paint();
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

// One event, or else one due timer; with Wait, waits for either when neither is ready.
bool TApplication::DispatchOne(bool Wait) {
    for (;;) {
        if (MainWindowGone()) {
            LoseMainWindow();
            return true;
        }
        SDL_Event E;
        if (SDL_PollEvent(&E)) {
            Dispatch(&E);
            return true;
        }
        if (FireDueTimers(false)) return true;
        if (!Wait) return false;
        // Handlers may have made the window system read events into its own buffer, where a
        // wait on the connection would not see them: take them in first.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) continue;

        int Timeout = -1;
        const auto Now = TClock::now();
        for (const TTimer* T : Timers_) {
            if (!T->Enabled_) continue;
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(T->Due_ - Now).count();
            const int Ms = static_cast<int>(std::clamp<long long>(Left, 0, 1 << 20));
            Timeout = Timeout < 0 ? Ms : std::min(Timeout, Ms);
        }
        TForm* Main = MainForm();
        WaitForInput(Main && Main->Native_ ? Main->Native_->Window : nullptr, Timeout);
    }
}

void TApplication::ProcessMessages() {
    // Take what has arrived so far, dispatch it all, then the timers that are due.
    SDL_PumpEvents();
    SDL_Event E;
    while (SDL_PeepEvents(&E, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Dispatch(&E);
    if (MainWindowGone()) LoseMainWindow();
    FireDueTimers(true);
}

void TApplication::ShowError(const std::string& Message) {
    const std::string Caption = Title.empty() ? std::string("Error") : Title;
    if (!MessageBoxDisabled() && Initialized_) {
        SDL_Window* Parent = nullptr;
        if (TForm* Main = MainForm(); Main && Main->Visible()) Parent = Main->Native_->Window;
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Caption.c_str(), Message.c_str(),
                                     Parent) == 0)
            return;
    }
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Message.c_str());
    std::fflush(stderr);
}

} // namespace engine
