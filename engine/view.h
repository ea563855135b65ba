// The viewer's orbit camera: views of the scene's centre, the orbit that turns them with the
// tick counter, and what the user's drags, wheel turns and keys do to them.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The eye Distance units from the scene's centre, Azimuth degrees around the vertical axis
// (0 on the +Z side, 90 on the +X side) and Elevation degrees above the level, looking at
// the centre with +Y up.
struct TView {
    float Azimuth = 0, Elevation = 0, Distance = 10;
};

// The distances a view may take: the nearest keeps a model's bounding sphere beyond the 5
// units within which rows are not filled; and the highest and lowest elevation.
constexpr float MinViewDistance = 8.5f;
constexpr float MaxViewDistance = 40.0f;
constexpr float MaxViewElevation = 89.0f;

// A model's view at tick 0: its front (+Z) from 20 degrees above, at distance 10.
constexpr TView ModelHomeView{0.0f, 20.0f, 10.0f};
// The demo scene's circle as a view: the view its camera shows at tick 0.
constexpr TView DemoHomeView{90.0f, 0.0f, 10.0f};

// "AZIMUTH,ELEVATION,DISTANCE" (degrees, degrees, units) into View; false, with Message saying
// why, for anything but three finite numbers with the elevation and distance within limits.
bool ParseView(const std::string& Text, TView& View, std::string& Message);
// The view as ParseView reads it, with the digits that give back the same three floats.
std::string FormatView(const TView& View);

// Start turned by the orbit at Tick: the azimuth falls by Tick / 10000 radians (one turn in
// 62.832 s, the demo camera's pace and sense), brought into (-180, 180]. Start itself at tick 0.
TView OrbitView(const TView& Start, uint32_t Tick);

// The user's hold on the orbit: drags turn it, the wheel moves nearer or farther, a pause
// stops the turning. Ticks are the tick counter's readings.
class TOrbitControl {
public:
    explicit TOrbitControl(TView Home = ModelHomeView) : Home_(Home), Start_(Home) {}

    // The tick the frame at Now is drawn for: Now, or the tick of the pause.
    uint32_t FrameTick(uint32_t Now) const { return Paused_ ? PausedAt_ : Now - Held_; }
    // The view the frame at Now shows.
    TView View(uint32_t Now) const { return OrbitView(Start_, FrameTick(Now)); }
    // The view before the orbit, as OrbitView turns it: what --view takes with --tick 0 is
    // View(Now) itself.
    const TView& Start() const { return Start_; }

    // A drag of Dx, Dy pixels: 0.4 degrees a pixel, rightwards turning the model to the right
    // (the eye to its left), downwards raising the eye; the elevation stays within
    // MaxViewElevation.
    void Drag(int32_t Dx, int32_t Dy);
    // Steps of the wheel or a pinch, positive nearer: the distance times 0.9 a whole step,
    // within the limits.
    void Zoom(float Steps);
    // Stops or resumes the orbit at Now; resumed, it goes on from where it stopped.
    void TogglePause(uint32_t Now);
    bool Paused() const { return Paused_; }
    // Back to the home view and the running orbit, as at tick Now = 0 of the orbit.
    void Reset(uint32_t Now);
    // Whether any of the above has been called: until then a scene may draw its own camera.
    bool Touched() const { return Touched_; }

private:
    TView Home_, Start_;
    bool Paused_ = false, Touched_ = false;
    uint32_t PausedAt_ = 0;  // the frame tick the pause holds
    uint32_t Held_ = 0;      // ticks spent paused or reset, taken off the counter's readings
};

} // namespace engine
