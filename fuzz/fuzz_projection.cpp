// ProjectVertex against ProjectVertexExt, its extended-precision reference: for any camera,
// projection, viewport and vertex, both must store the same three floats bit for bit and
// leave Dest alone alike. Every float is a raw 32-bit pattern (NaNs, infinities, subnormals,
// huge and tiny values) or, by the mode, a small binary fraction such as models and
// translations give, whose sums are exact and often fall on rounding midpoints.
//
// Input: a mode byte (bits 0-1 camera: 0 LookAt from 9 floats, 1 raw ModelView from 16,
// 2 SetUpCamera from a 32-bit tick, 3 a translation from 3 floats; bits 2-3 projection:
// 0 Perspective from 4 floats, 1 raw ProjMatrix from 16, else the start-up projection of the
// image size; bit 4: raw viewport from 4 floats, else the image's; bit 5: every float as a
// 16-bit signed count of 1/256ths, else raw bits), the image size (two 16-bit numbers, each
// 1 + N % 8192), the viewport, camera and projection as the mode says, then vertices, three
// floats each, to the end of the input (at most 64).

#include "engine/geometry.h"
#include "fuzz/input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace engine;
using engine::fuzz::TInput;

constexpr int32_t MaxVertices = 64;

uint32_t Bits(float F) {
    uint32_t B;
    std::memcpy(&B, &F, sizeof B);
    return B;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TInput In(Data, Size);
    const uint8_t Mode = In.U8();
    const auto Next = [&] { return Mode & 32 ? static_cast<float>(static_cast<int16_t>(In.U16())) / 256 : In.F32(); };
    ModelView = TMatrix();
    ProjMatrix = TMatrix();
    const int32_t Width = 1 + In.U16() % 8192, Height = 1 + In.U16() % 8192;
    SetViewport(Width, Height);
    if (Mode & 16) {
        ViewX = Next();
        ViewY = Next();
        ViewW = Next();
        ViewH = Next();
    }
    LoadIdentity(ModelView);
    switch (Mode & 3) {
    case 0: {
        float A[9];
        for (float& V : A) V = Next();
        LookAt(A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8]);
        break;
    }
    case 1: for (float& E : ModelView.M) E = Next(); break;
    case 2: SetUpCamera(In.U32()); break;
    default: {
        const float X = Next(), Y = Next(), Z = Next();
        Translate(X, Y, Z);
    }
    }
    switch ((Mode >> 2) & 3) {
    case 0: {
        const float Fov = Next(), Aspect = Next(), Near = Next(), Far = Next();
        Perspective(Fov, Aspect, Near, Far);
        break;
    }
    case 1: for (float& E : ProjMatrix.M) E = Next(); break;
    default: SetUpProjection(Width, Height);
    }
    for (int32_t I = 0; I < MaxVertices && !In.Empty(); ++I) {
        TVect V;
        V.X = Next();
        V.Y = Next();
        V.Z = Next();
        const TVect Start{-7.25f, 1e-40f, -0.0f};
        TVect Fast = Start, Ref = Start;
        ProjectVertex(V, Fast);
        ProjectVertexExt(V, Ref);
        if (Bits(Fast.X) != Bits(Ref.X) || Bits(Fast.Y) != Bits(Ref.Y) || Bits(Fast.Z) != Bits(Ref.Z)) {
            std::fprintf(stderr, "vertex %08X %08X %08X: ProjectVertex %08X %08X %08X, ProjectVertexExt %08X %08X %08X\n",
                         Bits(V.X), Bits(V.Y), Bits(V.Z), Bits(Fast.X), Bits(Fast.Y), Bits(Fast.Z), Bits(Ref.X),
                         Bits(Ref.Y), Bits(Ref.Z));
            std::abort();
        }
    }
    return 0;
}
