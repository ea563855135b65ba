// The window layer on Win32. A frame reaches the screen straight from the bitmap's own pixel
// block, which is laid out as a device-independent section, through SetDIBitsToDevice; bitmaps
// of other layouts go through a 32-bit section of the form's own first. The error box is the
// system's message box.
#include "platform/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// After our own headers: the system's headers define BI_RGB and BI_BITFIELDS as macros. (The
// C++ library has defined NOMINMAX already.)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace engine {

TApplication Application;

namespace {

using TClock = std::chrono::steady_clock;

const wchar_t WindowClassName[] = L"EngineForm";

std::wstring Wide(const std::string& Text) {
    if (Text.empty()) return {};
    const int N = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring Out(static_cast<size_t>(std::max(N, 0)), L'\0');
    if (N > 0) MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), N);
    return Out;
}

// The system's message for its last error, without the line break it ends with.
std::string LastErrorText() {
    const DWORD Code = GetLastError();
    char* Buffer = nullptr;
    const DWORD N = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, Code, 0, reinterpret_cast<char*>(&Buffer), 0, nullptr);
    std::string Text = N && Buffer ? std::string(Buffer, N) : "error " + std::to_string(Code);
    if (Buffer) LocalFree(Buffer);
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' '))
        Text.pop_back();
    return Text;
}

[[noreturn]] void RaiseWindowError(const char* What) {
    throw EWindowError(std::string(What) + ": " + LastErrorText());
}

bool MessageBoxDisabled() {
    const char* Value = std::getenv("ENGINE_NO_MESSAGE_BOX");
    return Value && std::strcmp(Value, "1") == 0;
}

// Whether the system can show Bitmap's block as it is: 24 bits, or 32 bits with bytes blue,
// green, red, unused. Device-dependent bitmaps store the latter.
bool ShowsDirectly(const TBitmap& B) {
    if (B.BitCount() == 32 && (B.PixelFormat() == pfDevice || B.PixelFormat() == pf32bit)) return true;
    TDibSection S;
    if (B.QuerySection(S) == 0) return false;
    if (S.BitCount == 24) return S.Compression == BI_RGB;
    return S.BitCount == 32 &&
           (S.Compression == BI_RGB ||
            (S.Masks[0] == 0xFF0000 && S.Masks[1] == 0x00FF00 && S.Masks[2] == 0x0000FF));
}

// The header describing Width x Height pixels of BitCount bits, rows in the given order.
BITMAPINFO SectionHeader(int32_t Width, int32_t Height, int BitCount, bool TopDown) {
    BITMAPINFO Info{};
    Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = TopDown ? -Height : Height;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = static_cast<WORD>(BitCount);
    Info.bmiHeader.biCompression = BI_RGB;
    return Info;
}

LRESULT CALLBACK FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

} // namespace

// ---------------------------------------------------------------------------------------------
// Forms

struct TForm::TNative {
    HWND Window = nullptr;
    // A 32-bit top-down section for bitmaps the system cannot show as they are.
    HBITMAP Section = nullptr;
    uint8_t* SectionBits = nullptr;
    int32_t SectionWidth = 0, SectionHeight = 0;
    bool Copying = false;   // between BeginCopy and EndCopy: CopyRows writes into the section

    ~TNative() {
        if (Section) ::DeleteObject(Section);
    }

    // Makes the section Width x Height pixels; false when the system refuses it.
    bool SizeSection(int32_t Width, int32_t Height) {
        if (Section && SectionWidth == Width && SectionHeight == Height) return true;
        if (Section) ::DeleteObject(Section);
        Section = nullptr;
        SectionBits = nullptr;
        SectionWidth = SectionHeight = 0;
        const BITMAPINFO Header = SectionHeader(Width, Height, 32, true);
        void* Memory = nullptr;
        Section = CreateDIBSection(nullptr, &Header, DIB_RGB_COLORS, &Memory, nullptr, 0);
        if (!Section) return false;
        SectionBits = static_cast<uint8_t*>(Memory);
        SectionWidth = Width;
        SectionHeight = Height;
        return true;
    }

    // Rows [Y0, Y1) and columns [0, X1) of Bitmap into the section, as 32-bit blue, green, red.
    void WriteSection(const TBitmap& Bitmap, int32_t X1, int32_t Y0, int32_t Y1) {
        const bool Same = Bitmap.BitCount() == 32 && ShowsDirectly(Bitmap);
        for (int32_t Y = Y0; Y < Y1; ++Y) {
            auto* Row = reinterpret_cast<uint32_t*>(SectionBits + static_cast<size_t>(Y) * SectionWidth * 4);
            if (Same) {
                std::memcpy(Row, Bitmap.ScanLine(Y), static_cast<size_t>(X1) * 4);
                continue;
            }
            for (int32_t X = 0; X < X1; ++X) {
                const TColor C = Bitmap.LoadPixel(X, Y);
                Row[X] = ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
            }
        }
    }

    // Puts the section's top-left Width x Height pixels on the window at (Left, Top).
    void ShowSection(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
        HDC DC = GetDC(Window);
        if (!DC) return;
        const BITMAPINFO Info = SectionHeader(SectionWidth, SectionHeight, 32, true);
        SetDIBitsToDevice(DC, Left, Top, static_cast<DWORD>(Width), static_cast<DWORD>(Height), 0, 0, 0,
                          static_cast<UINT>(SectionHeight), SectionBits, &Info, DIB_RGB_COLORS);
        ReleaseDC(Window, DC);
    }
};

TForm::TForm() : TComponent(nullptr) {}

TForm::~TForm() {
    // Components first: images unregister from this form.
    while (!Images_.empty()) delete Images_.back();
    if (Native_ && Native_->Window) {
        SetWindowLongPtrW(Native_->Window, GWLP_USERDATA, 0);
        DestroyWindow(Native_->Window);
    }
}

bool TForm::HandleAllocated() const { return Native_ && Native_->Window; }
bool TForm::Visible() const { return HandleAllocated() && IsWindowVisible(Native_->Window); }

void TForm::CreateHandle() {
    DWORD Style, ExStyle;
    if (BorderStyle == bsToolWindow) {
        Style = WS_CAPTION | WS_SYSMENU;
        ExStyle = WS_EX_TOOLWINDOW;
    } else {
        Style = WS_OVERLAPPEDWINDOW;
        ExStyle = 0;
    }
    // The outer size that gives the designed client area.
    RECT Frame{0, 0, std::max(ClientWidth, 1), std::max(ClientHeight, 1)};
    AdjustWindowRectEx(&Frame, Style, FALSE, ExStyle);
    const int W = Frame.right - Frame.left, H = Frame.bottom - Frame.top;
    int X = CW_USEDEFAULT, Y = CW_USEDEFAULT;
    if (Position == poScreenCenter) {
        RECT Work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &Work, 0);
        X = Work.left + (Work.right - Work.left - W) / 2;
        Y = Work.top + (Work.bottom - Work.top - H) / 2;
    }
    HWND Window = CreateWindowExW(ExStyle, WindowClassName, Wide(Caption_).c_str(), Style, X, Y, W, H,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!Window) RaiseWindowError("CreateWindowEx");
    Native_ = std::make_unique<TNative>();
    Native_->Window = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void TForm::Show() {
    if (!HandleAllocated() || Visible()) return;
    ShowWindow(Native_->Window, SW_SHOW);
    // Paints at once rather than when the queue gets to it.
    UpdateWindow(Native_->Window);
}

void TForm::SetCaption(const std::string& Text) {
    Caption_ = Text;
    if (HandleAllocated()) SetWindowTextW(Native_->Window, Wide(Caption_).c_str());
}

void TForm::CopyToClient(const TBitmap& Bitmap) { Draw(Bitmap, 0, 0, true); }

// GDI is driven from the window's thread only: the bands are taken as they come and the whole
// bitmap is put on the window at EndCopy.
bool TForm::BeginCopy() {
    if (!Visible() || ClientWidth <= 0 || ClientHeight <= 0) return false;
    if (!Native_->SizeSection(ClientWidth, ClientHeight)) return false;
    GdiFlush();   // the section's memory is ours again before any thread writes into it
    Native_->Copying = true;
    return true;
}

// The frame whitens its rows as soon as they are copied, so each band is taken into the form's
// section here, on whatever thread presents it (plain memory, no system call).
void TForm::CopyRows(const TBitmap& Bitmap, int32_t Top, int32_t Bottom) {
    TNative* N = Native_.get();
    if (!N || !N->Copying) return;
    const int32_t X1 = std::min(Bitmap.Width(), N->SectionWidth);
    const int32_t Y0 = std::max(Top, 0), Y1 = std::min({Bottom, Bitmap.Height(), N->SectionHeight});
    if (X1 <= 0 || Y0 >= Y1 || !Bitmap.Bits()) return;
    N->WriteSection(Bitmap, X1, Y0, Y1);
}

void TForm::EndCopy(const TBitmap& Bitmap) {
    TNative* N = Native_.get();
    if (!N || !N->Copying) return;
    N->Copying = false;
    const int32_t W = std::min(Bitmap.Width(), N->SectionWidth), H = std::min(Bitmap.Height(), N->SectionHeight);
    if (W > 0 && H > 0 && Visible()) N->ShowSection(0, 0, W, H);
}

void TForm::Paint() {
    if (!Visible()) return;
    HDC DC = GetDC(Native_->Window);
    if (!DC) return;
    RECT Client;
    GetClientRect(Native_->Window, &Client);
    // TColor and the system's colour share the layout 0x00BBGGRR.
    HBRUSH Brush = CreateSolidBrush(static_cast<COLORREF>(Color & 0xFFFFFF));
    FillRect(DC, &Client, Brush);
    ::DeleteObject(Brush);
    ReleaseDC(Native_->Window, DC);
    for (TImage* Image : Images_) Draw(Image->Picture(), 0, 0, false);
}

// Shows Bitmap on the client area with its top-left corner at (Left, Top), clipped to the
// client area. The system draws straight away, so Present makes no difference here.
void TForm::Draw(const TBitmap& Bitmap, int32_t Left, int32_t Top, bool) {
    if (!Visible() || Bitmap.Width() <= 0 || Bitmap.Height() <= 0 || !Bitmap.Bits()) return;
    const int32_t W = Bitmap.Width(), H = Bitmap.Height();
    if (!ShowsDirectly(Bitmap)) {
        // Any other format, pixel by pixel through the bitmap's own decoding, into our section.
        TNative& N = *Native_;
        if (!N.SizeSection(W, H)) return;
        GdiFlush();
        N.WriteSection(Bitmap, W, 0, H);
        N.ShowSection(Left, Top, W, H);
        return;
    }
    const void* Bits = Bitmap.Bits();
    const BITMAPINFO Info = SectionHeader(W, H, Bitmap.BitCount(), Bitmap.TopDown());
    HDC DC = GetDC(Native_->Window);
    if (!DC) return;
    // The whole block at once; the device context clips it to the client area. For a bottom-up
    // block the first scan line given is the image's bottom row.
    SetDIBitsToDevice(DC, Left, Top, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, 0, 0,
                      static_cast<UINT>(H), Bits, &Info, DIB_RGB_COLORS);
    ReleaseDC(Native_->Window, DC);
}

// ---------------------------------------------------------------------------------------------
// Application

namespace {

TForm* FormOf(HWND Window) { return reinterpret_cast<TForm*>(GetWindowLongPtrW(Window, GWLP_USERDATA)); }

// The client-area position a mouse message carries: two signed 16-bit halves (negative to the
// left of or above the client area while the mouse is captured).
int32_t MouseX(LPARAM LParam) { return static_cast<int16_t>(LParam & 0xFFFF); }
int32_t MouseY(LPARAM LParam) { return static_cast<int16_t>((LParam >> 16) & 0xFFFF); }

// A button pressed or released: the form keeps the mouse (capture) while any button is held,
// so that a drag goes on, and its release is seen, outside the client area.
void MouseButton(HWND Window, TForm* Form, bool Down, TMouseButton Button, WPARAM WParam, LPARAM LParam) {
    if (Down) SetCapture(Window);
    else if ((WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0 && GetCapture() == Window) ReleaseCapture();
    if (!Form) return;
    const TMouseEvent& Handler = Down ? Form->OnMouseDown : Form->OnMouseUp;
    if (Handler) Handler(Form, Button, MouseX(LParam), MouseY(LParam));
}

// The key code a form reports for a virtual-key code (see vkEscape in window.h); 0 for the
// keys it does not. Letters and digits have their characters as codes, as do space and Esc.
uint16_t KeyCode(WPARAM Key) {
    if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) return static_cast<uint16_t>(Key);
    if (Key == VK_SPACE) return vkSpace;
    if (Key == VK_ESCAPE) return vkEscape;
    return 0;
}

LRESULT CALLBACK FormProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    TForm* Form = FormOf(Window);
    switch (Message) {
    case WM_CLOSE:
        // Closing the main form ends the application; any other form is hidden. The window
        // itself lives as long as its form.
        if (Form && Form == Application.MainForm()) Application.Terminate();
        else ShowWindow(Window, SW_HIDE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        MouseButton(Window, Form, Message == WM_LBUTTONDOWN, mbLeft, WParam, LParam);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        MouseButton(Window, Form, Message == WM_RBUTTONDOWN, mbRight, WParam, LParam);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        MouseButton(Window, Form, Message == WM_MBUTTONDOWN, mbMiddle, WParam, LParam);
        return 0;
    case WM_MOUSEMOVE:
        if (Form && (WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && Form->OnMouseMove)
            Form->OnMouseMove(Form, MouseX(LParam), MouseY(LParam));
        return 0;
    case WM_MOUSEWHEEL: {
        // The high word: the turn in units of WHEEL_DELTA a notch, positive away from the user.
        const auto Delta = static_cast<int16_t>((WParam >> 16) & 0xFFFF);
        if (Form && Delta != 0 && Form->OnMouseWheel)
            Form->OnMouseWheel(Form, static_cast<float>(Delta) / static_cast<float>(WHEEL_DELTA));
        return 0;
    }
    case WM_KEYDOWN: {
        // Bit 30 of LParam: the key was already down, an automatic repeat.
        const uint16_t Key = KeyCode(WParam);
        if (!Key) return DefWindowProcW(Window, Message, WParam, LParam);
        if (Form && (LParam & (LPARAM(1) << 30)) == 0 && Form->OnKeyDown) Form->OnKeyDown(Form, Key);
        return 0;
    }
    case WM_ERASEBKGND:
        // Paint covers the whole client area.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT Paint;
        BeginPaint(Window, &Paint);
        if (Form) Form->Paint();
        EndPaint(Window, &Paint);
        return 0;
    }
    default:
        return DefWindowProcW(Window, Message, WParam, LParam);
    }
}

} // namespace

TApplication::~TApplication() {
    // The process ends and its windows go with it. Each form forgets its window, so that
    // deleting it deletes only its own objects.
    for (const auto& F : Forms_)
        if (F->Native_) F->Native_->Window = nullptr;
    Forms_.clear();
}

void TApplication::Initialize() {
    if (Initialized_) return;
    // Client areas in the screen's own pixels: without this a scaled display would stretch
    // every frame.
    SetProcessDPIAware();
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = FormProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));   // the arrow
    Class.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));       // the application icon
    Class.lpszClassName = WindowClassName;
    if (!RegisterClassExW(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        RaiseWindowError("RegisterClassEx");
    Initialized_ = true;
}

void TApplication::Finalize() {
    // Out of Forms_ first, so that the destructor finds nothing left to free.
    std::vector<std::unique_ptr<TForm>> Forms;
    Forms.swap(Forms_);
    while (!Forms.empty()) Forms.pop_back();
    if (Initialized_) {
        Initialized_ = false;
        UnregisterClassW(WindowClassName, GetModuleHandleW(nullptr));
    }
}

// Hands one message to its window; WM_QUIT ends the application.
void TApplication::Dispatch(const void* Data) {
    const MSG& M = *static_cast<const MSG*>(Data);
    if (M.message == WM_QUIT) {
        Terminate();
        return;
    }
    TranslateMessage(&M);
    DispatchMessageW(&M);
}

// One message, or else one due timer; with Wait, waits for either when neither is ready.
bool TApplication::DispatchOne(bool Wait) {
    for (;;) {
        MSG M;
        if (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
            Dispatch(&M);
            return true;
        }
        if (FireDueTimers(false)) return true;
        if (!Wait) return false;

        DWORD Timeout = INFINITE;
        const auto Now = TClock::now();
        for (const TTimer* T : Timers_) {
            if (!T->Enabled_) continue;
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(T->Due_ - Now).count();
            const DWORD Ms = static_cast<DWORD>(std::clamp<long long>(Left, 0, 1 << 20));
            Timeout = std::min(Timeout, Ms);
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, Timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void TApplication::ProcessMessages() {
    MSG M;
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) Dispatch(&M);
    FireDueTimers(true);
}

void TApplication::ShowError(const std::string& Message) {
    const std::string Caption = Title.empty() ? std::string("Error") : Title;
    if (!MessageBoxDisabled()) {
        HWND Parent = nullptr;
        if (TForm* Main = MainForm(); Main && Main->Visible()) Parent = Main->Native_->Window;
        if (MessageBoxW(Parent, Wide(Message).c_str(), Wide(Caption).c_str(),
                        MB_OK | MB_ICONERROR | (Parent ? 0 : MB_TASKMODAL)) != 0)
            return;
    }
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Message.c_str());
    std::fflush(stderr);
}

} // namespace engine
