// Vectors, column-major 4x4 matrices, the camera and vertex projection.
//
// Every stored value is a 32-bit float; compound expressions are evaluated in extended
// precision (Ext, engine/extended.h) and rounded to float where they are stored.
#pragma once

#include <cstdint>

namespace engine {

// A point or direction.
struct TVect {
    float X = 0, Y = 0, Z = 0;
};

// A point or direction in homogeneous coordinates.
struct TVect4 {
    float X = 0, Y = 0, Z = 0, W = 0;
};

// Sixteen floats, column by column: element 4*c + r holds row r, column c.
struct TMatrix {
    float M[16] = {};
    float& operator[](int I) { return M[I]; }
    float operator[](int I) const { return M[I]; }
};

// World to eye coordinates; rebuilt every frame by the camera.
extern TMatrix ModelView;
// Eye to clip coordinates; built once at start-up by Perspective.
extern TMatrix ProjMatrix;
// The eye position of the current frame, as passed to LookAt.
extern float EyeX, EyeY, EyeZ;
// The viewport in pixels, set at start-up from the image size.
extern float ViewX, ViewY, ViewW, ViewH;

// The vector (X, Y, Z).
TVect MakeVect(float X, float Y, float Z);
// M := the identity.
void LoadIdentity(TMatrix& M);
// ModelView := ModelView x M (M may be ModelView itself).
void MultMatrix(TMatrix M);
// ModelView := ModelView x translation by (X, Y, Z).
void Translate(float X, float Y, float Z);
// Scales V to unit length; leaves it unchanged when its length is 0 or not a number.
void Normalize(TVect& V);
// A x B.
TVect CrossProduct(TVect A, TVect B);
// ModelView := ModelView x R x T(-Eye), R the rotation looking from Eye at Center with Up upwards.
void LookAt(float EyeX, float EyeY, float EyeZ, float CenterX, float CenterY, float CenterZ,
            float UpX, float UpY, float UpZ);
// ProjMatrix := the perspective matrix (FovY in degrees); unchanged when ZFar - ZNear, the
// sine of the half angle or Aspect is 0.
void Perspective(float FovY, float Aspect, float ZNear, float ZFar);

// M x V.
TVect4 TransformVector(TMatrix M, TVect4 V);
// Projects V through ModelView, ProjMatrix and the viewport: Dest := (screen X, screen Y
// growing upwards, clip-space W). Dest is left untouched when the clip-space W is 0.
// Binary64 with a proven error bound, extended precision only where that cannot settle a float.
void ProjectVertex(TVect V, TVect& Dest);
// The same, every sum of products in extended precision: the reference ProjectVertex equals.
void ProjectVertexExt(TVect V, TVect& Dest);

// Start-up: viewport (0, 0, Width, Height).
void SetViewport(int32_t Width, int32_t Height);
// Start-up: Perspective(45, Width / Height, 1, 1000).
void SetUpProjection(int32_t Width, int32_t Height);
// Frame: ModelView from the eye circling the scene at radius 10, its angle Tick / 10000
// radians (Tick read as a signed 32-bit count of milliseconds).
void SetUpCamera(uint32_t Tick);

// Azimuth (degrees) less Tick / 10000 radians (Tick read as a signed 32-bit count of
// milliseconds, as SetUpCamera reads it), brought into (-180, 180]: the azimuth of an orbit
// that turns like SetUpCamera's circle. Azimuth itself, unchanged, when Tick is 0 and Azimuth
// lies in (-180, 180].
float TurnedAzimuth(float Azimuth, uint32_t Tick);
// Frame: ModelView from the eye Distance units from Centre, Azimuth degrees around the
// vertical (0 on the +Z side, 90 on the +X side) and Elevation degrees above the level,
// looking at Centre with +Y up.
void SetUpOrbitCamera(float Azimuth, float Elevation, float Distance, TVect Centre);

} // namespace engine
