// Looks at the windows of the running Windows session from inside it, for the Windows tests
// (which run it under Wine beside the demo; the X side is tests/window/xprobe).
//
//   winprobe client <caption-prefix>
//                     "<width> <height> <left> <top>": the client area of the first visible
//                     top-level window whose caption starts with the prefix, and where it lies
//                     inside the window (offset from the window's top-left corner)
//   winprobe box <title>
//                     prints the text of the visible message box captioned <title>, then
//                     presses its OK button
//
// Exit status 0 on success, 1 when no such window is there, 2 on misuse.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Wide(const char* Text) {
    const int N = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
    std::wstring Out(N > 0 ? N - 1 : 0, L'\0');
    if (N > 1) MultiByteToWideChar(CP_UTF8, 0, Text, -1, Out.data(), N);
    return Out;
}

std::string Utf8(const std::wstring& Text) {
    if (Text.empty()) return {};
    const int N = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string Out(N > 0 ? N : 0, '\0');
    if (N > 0)
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Out.data(), N, nullptr,
                            nullptr);
    return Out;
}

std::wstring TextOf(HWND Window) {
    const int N = GetWindowTextLengthW(Window);
    std::wstring Text(N > 0 ? N + 1 : 1, L'\0');
    const int Got = GetWindowTextW(Window, Text.data(), static_cast<int>(Text.size()));
    Text.resize(Got > 0 ? Got : 0);
    return Text;
}

struct TSearch {
    std::wstring Prefix;
    HWND Found = nullptr;
};

BOOL CALLBACK MatchPrefix(HWND Window, LPARAM Data) {
    auto& S = *reinterpret_cast<TSearch*>(Data);
    if (!IsWindowVisible(Window) || TextOf(Window).rfind(S.Prefix, 0) != 0) return TRUE;
    S.Found = Window;
    return FALSE;
}

int Client(const char* Prefix) {
    TSearch S{Wide(Prefix)};
    EnumWindows(MatchPrefix, reinterpret_cast<LPARAM>(&S));
    if (!S.Found) return 1;
    RECT Outer, Inner;
    POINT Origin{0, 0};
    if (!GetWindowRect(S.Found, &Outer) || !GetClientRect(S.Found, &Inner) || !ClientToScreen(S.Found, &Origin))
        return 1;
    std::printf("%ld %ld %ld %ld\n", Inner.right - Inner.left, Inner.bottom - Inner.top, Origin.x - Outer.left,
                Origin.y - Outer.top);
    return 0;
}

BOOL CALLBACK FindStatic(HWND Child, LPARAM Data) {
    wchar_t Class[32] = {};
    GetClassNameW(Child, Class, 32);
    if (lstrcmpiW(Class, L"Static") != 0 || GetWindowTextLengthW(Child) == 0) return TRUE;
    *reinterpret_cast<std::wstring*>(Data) = TextOf(Child);
    return FALSE;
}

int Box(const char* Title) {
    // Message boxes are dialogs of the system's dialog class.
    HWND Dialog = FindWindowW(L"#32770", Wide(Title).c_str());
    if (!Dialog || !IsWindowVisible(Dialog)) return 1;
    std::wstring Text;
    EnumChildWindows(Dialog, FindStatic, reinterpret_cast<LPARAM>(&Text));
    std::printf("%s\n", Utf8(Text).c_str());
    std::fflush(stdout);
    HWND Ok = GetDlgItem(Dialog, IDOK);
    if (Ok) PostMessageW(Ok, BM_CLICK, 0, 0);
    else PostMessageW(Dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    const std::string Command = Argc > 1 ? Argv[1] : "";
    if (Command == "client" && Argc == 3) return Client(Argv[2]);
    if (Command == "box" && Argc == 3) return Box(Argv[2]);
    std::fprintf(stderr, "usage: winprobe client <caption-prefix> | box <title>\n");
    return 2;
}
