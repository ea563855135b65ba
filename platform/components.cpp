// The window layer's parts that know no window system: components and their owners, timers,
// images, and the application's form list, timers and loop. Each back end (window.cpp on
// SDL2, window_win32.cpp on Windows) adds the forms' windows, the events and the error box.
#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace engine {

namespace {
using TClock = std::chrono::steady_clock;
}

// ---------------------------------------------------------------------------------------------
// Components

TComponent::TComponent(TComponent* Owner) : Owner_(Owner) {
    if (Owner_) Owner_->Owned_.push_back(this);
}

TComponent::~TComponent() {
    // Children remove themselves from Owned_ as they go; delete from the back.
    while (!Owned_.empty()) {
        TComponent* Child = Owned_.back();
        Child->Owner_ = nullptr;
        Owned_.pop_back();
        delete Child;
    }
    if (Owner_) {
        auto& Siblings = Owner_->Owned_;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
}

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), Due_(TClock::now()) {
    Due_ += std::chrono::milliseconds(Interval_);
    Application.Timers_.push_back(this);
}

TTimer::~TTimer() {
    auto& Timers = Application.Timers_;
    Timers.erase(std::remove(Timers.begin(), Timers.end(), this), Timers.end());
}

void TTimer::SetInterval(uint32_t Ms) {
    Interval_ = Ms;
    Due_ = TClock::now() + std::chrono::milliseconds(Interval_);
}

void TTimer::SetEnabled(bool On) {
    if (On && !Enabled_) Due_ = TClock::now() + std::chrono::milliseconds(Interval_);
    Enabled_ = On;
}

TImage::TImage(TForm* Owner) : TComponent(Owner), Form_(Owner) {
    if (Form_) Form_->Images_.push_back(this);
}

TImage::~TImage() {
    if (Form_) {
        auto& Images = Form_->Images_;
        Images.erase(std::remove(Images.begin(), Images.end(), this), Images.end());
    }
}

int32_t TImage::Width() const { return Form_ ? Form_->ClientWidth : 0; }
int32_t TImage::Height() const { return Form_ ? Form_->ClientHeight : 0; }

void TApplication::AddForm(std::unique_ptr<TForm> Form) {
    if (!Initialized_) Initialize();
    TForm* F = Form.get();
    Forms_.push_back(std::move(Form));
    F->CreateHandle();
    if (F->OnCreate) {
        try {
            F->OnCreate(F);
        } catch (const Exception& E) {
            ShowException(E);
        }
    }
}

// Raises the first due timer (each due timer with All); false when none was due.
bool TApplication::FireDueTimers(bool All) {
    const auto Now = TClock::now();
    std::vector<TTimer*> Due;
    for (TTimer* T : Timers_)
        if (T->Enabled_ && T->Due_ <= Now) Due.push_back(T);
    if (Due.empty()) return false;
    if (!All) Due.resize(1);
    for (TTimer* T : Due) {
        // A handler may have switched off or destroyed a timer that was due.
        if (std::find(Timers_.begin(), Timers_.end(), T) == Timers_.end() || !T->Enabled_) continue;
        T->Due_ = TClock::now() + std::chrono::milliseconds(T->Interval_);
        if (T->OnTimer) T->OnTimer(T);
    }
    return true;
}

void TApplication::Run() {
    if (TForm* Main = MainForm()) Main->Show();
    while (!Terminated_) {
        try {
            DispatchOne(true);
        } catch (const Exception& E) {
            ShowException(E);
        }
    }
}

void TApplication::HandleMessage() { DispatchOne(true); }

void TApplication::ShowException(const std::exception& E) { ShowError(E.what()); }

} // namespace engine
