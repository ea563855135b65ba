// Windows, their components and the message loop: the application object, forms, an image
// component that repaints the client area, loop timers, block copies and the error box.
//
// Everything here runs on the one thread that called TApplication::Initialize. The window
// system itself stays inside window.cpp.
#pragma once

#include "platform/errors.h"
#include "platform/graphics.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// The window system cannot be reached, or it refused a window; what() is its own reason.
class EWindowError : public Exception {
public:
    using Exception::Exception;
};

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component owns the components created with it as their owner and deletes them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return Owner_; }

private:
    TComponent* Owner_;
    std::vector<TComponent*> Owned_;
};

// The system's button-face colour, the default colour of a form.
constexpr TColor clBtnFace = 0xF0F0F0;

enum TBorderStyle : uint8_t {
    bsSizeable,     // normal frame, resizable
    bsToolWindow,   // utility window with a small title bar; fixed size
};

enum TPosition : uint8_t {
    poDesigned,       // wherever the window system puts it
    poScreenCenter,   // centred on the screen when first shown
};

class TForm;

// The mouse buttons a form reports.
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Keys a form reports, by the character on the key: 'A' to 'Z' (whatever the shift state),
// '0' to '9', and these.
constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkSpace = 0x20;

// Input events, raised by the message loop on the window's thread; positions are client-area
// pixels from its top-left corner (beyond it, even negative, while a button is held).
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, int32_t X, int32_t Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, float Steps)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t Key)>;

// A timer of the message loop. While enabled it raises OnTimer every Interval milliseconds,
// counted from when it was created, enabled or last raised; the event is dispatched only by
// the running loop or by ProcessMessages, when no window event is pending. Once switched off
// it raises nothing until switched on again.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;

    uint32_t Interval() const { return Interval_; }
    void SetInterval(uint32_t Ms);
    bool Enabled() const { return Enabled_; }
    void SetEnabled(bool On);

    TNotifyEvent OnTimer;

private:
    friend class TApplication;
    std::chrono::steady_clock::time_point Due_;
    uint32_t Interval_ = 1000;
    bool Enabled_ = true;
};

// An image filling its form's client area. Whenever the window needs painting, the form paints
// its colour and then this picture, unscaled, at the top-left corner.
class TImage : public TComponent {
public:
    explicit TImage(TForm* Owner);
    ~TImage() override;

    // The size of the client area it fills.
    int32_t Width() const;
    int32_t Height() const;
    // The picture shown; empty until given a size.
    TBitmap& Picture() { return Picture_; }
    const TBitmap& Picture() const { return Picture_; }

private:
    TForm* Form_;
    TBitmap Picture_;
};

// A top-level window. Its settings are read when TApplication::CreateForm makes the window;
// the window is shown by TApplication::Run (the main form) and lives as long as the form.
class TForm : public TComponent {
public:
    TForm();
    ~TForm() override;

    // Settings for the window to be made.
    int32_t ClientWidth = 320;
    int32_t ClientHeight = 240;
    TBorderStyle BorderStyle = bsSizeable;
    TPosition Position = poDesigned;
    TColor Color = clBtnFace;
    // Raised once, after the window and the components exist and before it is first shown.
    TNotifyEvent OnCreate;
    // A button pressed or released over the client area (the form keeps the mouse until the
    // last button is released, so a release outside it is reported too).
    TMouseEvent OnMouseDown, OnMouseUp;
    // The mouse moved while a button is held: a drag. Moves without a button are not reported.
    TMouseMoveEvent OnMouseMove;
    // The wheel turned: whole notches are steps of 1 (finer wheels report fractions), positive
    // away from the user.
    TMouseWheelEvent OnMouseWheel;
    // A key pressed while the form has the keyboard, once per press (not its repeats); only
    // the keys named at vkEscape.
    TKeyEvent OnKeyDown;

    const std::string& Caption() const { return Caption_; }
    // The title bar shows Text at once.
    void SetCaption(const std::string& Text);

    // Copies Bitmap's Width x Height pixels, unchanged and upright, from its (0, 0) to the client
    // area's (0, 0), clipped to the client area, and shows them at once.
    void CopyToClient(const TBitmap& Bitmap);
    // The same copy by bands of rows: BeginCopy on the window's thread (false when the window
    // has nowhere to draw), then CopyRows for image rows [Top, Bottom) of Bitmap from any
    // thread, bands of different rows at the same time, then EndCopy on the window's thread,
    // which shows them. The caller may change a band's rows once CopyRows has returned (the
    // frame whitens them), so a back end that can draw from one thread only keeps the rows in
    // memory of its own until EndCopy.
    bool BeginCopy();
    void CopyRows(const TBitmap& Bitmap, int32_t Top, int32_t Bottom);
    void EndCopy(const TBitmap& Bitmap);
    // Paints the whole client area: the form's colour, then the pictures of its images.
    void Paint();

    // Whether the window exists, and whether it is shown.
    bool HandleAllocated() const;
    bool Visible() const;

private:
    friend class TApplication;
    friend class TImage;
    struct TNative;

    void CreateHandle();
    void Show();
    void Draw(const TBitmap& Bitmap, int32_t Left, int32_t Top, bool Present);

    std::string Caption_;
    std::vector<TImage*> Images_;
    std::unique_ptr<TNative> Native_;
};

// The application object: the connection to the window system, its forms and the message loop.
class TApplication {
public:
    TApplication() = default;
    // Frees the forms that are left without a word to the window system: the destructor of the
    // global object runs at process exit, which may come from inside the window system itself
    // (its fatal error on a lost connection ends the process), and a call into it then would not
    // return. Call Finalize to close down properly.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Caption of the error box.
    std::string Title;

    // Connects to the window system; throws EWindowError when it cannot.
    void Initialize();

    // Creates a new F, makes its window (hidden), then raises its OnCreate. An Exception thrown by
    // OnCreate is reported by ShowException and creation goes on. The first form created is the
    // main form. Throws EWindowError when the window cannot be made.
    template <class F>
    void CreateForm(F*& Reference) {
        auto Form = std::make_unique<F>();
        Reference = Form.get();
        AddForm(std::move(Form));
    }

    // Shows the main form, then dispatches events and timers until Terminated.
    void Run();
    // Dispatches every pending event (and every timer due), then returns.
    void ProcessMessages();
    // Dispatches one event or timer, waiting for one when none is pending.
    void HandleMessage();

    // Set by Terminate, and by a request to close the main form or to quit; nothing else is done
    // about such a request.
    bool Terminated() const { return Terminated_; }
    void Terminate() { Terminated_ = true; }
    // Whether the main form's window was destroyed by another program; the application is
    // then terminated and draws nothing more.
    bool WindowLost() const { return WindowLost_; }

    TForm* MainForm() const { return Forms_.empty() ? nullptr : Forms_.front().get(); }

    // Shows E's message in the error box. Without a display, or when ENGINE_NO_MESSAGE_BOX=1 is set
    // in the environment, the message goes to stderr as one line "<Title>: <message>".
    void ShowException(const std::exception& E);
    void ShowError(const std::string& Message);

    // Destroys the forms and disconnects.
    void Finalize();

private:
    friend class TTimer;
    void AddForm(std::unique_ptr<TForm> Form);
    bool DispatchOne(bool Wait);
    bool FireDueTimers(bool All);
    void Dispatch(const void* Event);
    TForm* FindForm(uint32_t WindowId) const;
    TForm* InputForm(uint32_t WindowId) const;
    void WatchForLostWindows();
    void LoseMainWindow();

    std::vector<std::unique_ptr<TForm>> Forms_;
    std::vector<TTimer*> Timers_;
    bool Initialized_ = false;
    bool Terminated_ = false;
    bool WindowLost_ = false;
};

extern TApplication Application;

} // namespace engine
