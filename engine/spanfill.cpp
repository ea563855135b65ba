// Span filling: every stored span of every row is filled into the back buffer, pixel by
// pixel along the span, with depth test, polygon number and perspective-correct texel.
//
// The one pixel rule: a pixel is drawn when its stored depth is not at least the span's running
// depth Z; then it takes Z and the span's polygon number, is counted, takes U/W and V/W (only
// when Z is above 0, otherwise it keeps the last drawn pixel's) and the texel they round to, or
// dark green outside the texture; pixels beside the image are counted as against depth 0 and
// not written. Z, U and V step on by one float addition per pixel.
//
// The rules of which spans are filled, the texel and dark green are those of spanrules.h, which
// the plain algorithm and the set-up use too. The rule's depth test, count and texture
// coordinates are written once, in spanfill.h (PassPixel), and so is the pixel on the image
// (DrawPixel): the scalar loop of a run takes a texel source that writes the colour, TCopy32
// for 32-bit texels into the 32-bit image or one through the pixel accessors for any other
// depth; the vector kernels draw their lanes several at a time (spanfill_avx512.cpp sixteen,
// spanfill_avx2.cpp eight, spanfill_neon.cpp and spanfill_simd128.cpp four) and fall back on
// the same DrawPixel; the pixels beside the image take the same test against depth 0, one by
// one or counted by arithmetic. Which of these fills a texture's spans
// is chosen once per frame for every texture (PlanFill), and so is the kernel.
//
// The plain algorithm is PlainFillSpans in rasterplain.cpp (the plain kernel), kept apart as
// the reference; the differential, golden and thread tests run every kernel over every texture
// depth and hold each to it. Set-up and edge walking are in rastersetup.cpp.
#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/extended.h"
#include "engine/floatsteps.h"
#include "engine/parallel.h"
#include "engine/rasterparts.h"
#include "engine/spanfill.h"
#include "engine/spanrules.h"
#include "engine/store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine {

using namespace spanfill;
using namespace spanrules;

bool spanfill::HaveAvx2() {
#if defined(ENGINE_AVX2_KERNEL) && defined(__GNUC__)
    // Asked first from a static initialiser, perhaps before the processor's features are read.
    static const bool Have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return Have;
#else
    return false;
#endif
}

bool spanfill::HaveAvx512() {
#if defined(ENGINE_AVX512_KERNEL) && defined(__GNUC__)
    // The features say also whether the system saves the 512-bit registers.
    static const bool Have = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"));
    return Have;
#else
    return false;
#endif
}

bool spanfill::HaveNeon() {
#if defined(ENGINE_NEON_KERNEL)
    return true;
#else
    return false;
#endif
}

bool spanfill::HaveSimd128() {
#if defined(ENGINE_SIMD128_KERNEL)
    return true;
#else
    return false;
#endif
}

const std::vector<TFillKernel>& AllFillKernels() {
    static const std::vector<TFillKernel> All = {TFillKernel::Plain, TFillKernel::Scalar, TFillKernel::Avx2,
                                                 TFillKernel::Avx512, TFillKernel::Neon, TFillKernel::Simd128};
    return All;
}

bool FillKernelAvailable(TFillKernel Kernel) {
    switch (Kernel) {
    case TFillKernel::Plain:
    case TFillKernel::Scalar: return true;
    case TFillKernel::Avx2: return HaveAvx2();
    case TFillKernel::Avx512: return HaveAvx512();
    case TFillKernel::Neon: return HaveNeon();
    case TFillKernel::Simd128: return HaveSimd128();
    }
    return false;
}

std::string FillKernelsHere() {
    std::string Names;
    for (const TFillKernel K : AllFillKernels())
        if (FillKernelAvailable(K)) Names += (Names.empty() ? "" : ", ") + std::string(FillKernelName(K));
    return Names;
}

TFillKernel FastestFillKernel() {
    for (const TFillKernel K : {TFillKernel::Avx512, TFillKernel::Avx2, TFillKernel::Neon, TFillKernel::Simd128})
        if (FillKernelAvailable(K)) return K;
    return TFillKernel::Scalar;
}

namespace {

// The kernel of the frames to come; written by SetFillKernel only, read when a frame's
// set-up and filling start.
std::atomic<TFillKernel> Chosen{FastestFillKernel()};

} // namespace

bool SetFillKernel(TFillKernel Kernel) {
    if (!FillKernelAvailable(Kernel)) return false;
    Chosen.store(Kernel, std::memory_order_relaxed);
    return true;
}

TFillKernel FillKernel() { return Chosen.load(std::memory_order_relaxed); }

const char* FillKernelName(TFillKernel Kernel) {
    switch (Kernel) {
    case TFillKernel::Plain: return "plain";
    case TFillKernel::Scalar: return "scalar";
    case TFillKernel::Avx2: return "avx2";
    case TFillKernel::Avx512: return "avx512";
    case TFillKernel::Neon: return "neon";
    case TFillKernel::Simd128: return "simd128";
    }
    return "?";
}

bool FillKernelByName(const std::string& Name, TFillKernel& Kernel) {
    for (const TFillKernel K : AllFillKernels())
        if (Name == FillKernelName(K)) {
            Kernel = K;
            return true;
        }
    return false;
}

namespace {

// The vector kernel of Kernel's runs on the image, or nullptr for the scalar loops.
TDrawRun RunKernel(TFillKernel Kernel) {
    switch (Kernel) {
    case TFillKernel::Plain:
    case TFillKernel::Scalar: return nullptr;
#if defined(ENGINE_AVX2_KERNEL)
    case TFillKernel::Avx2: return HaveAvx2() ? &DrawRunAvx2 : nullptr;
#endif
#if defined(ENGINE_AVX512_KERNEL)
    case TFillKernel::Avx512: return HaveAvx512() ? &DrawRunAvx512 : nullptr;
#endif
#if defined(ENGINE_NEON_KERNEL)
    case TFillKernel::Neon: return &DrawRunNeon;
#endif
#if defined(ENGINE_SIMD128_KERNEL)
    case TFillKernel::Simd128: return &DrawRunSimd128;
#endif
    default: return nullptr;
    }
}

// Pixels beside the image: each reads depth 0 and is counted when it passes; nothing is
// written. Runs Count pixels from (Z, U, V) and leaves them at the first pixel after the run.
void BesideImage(uint64_t Count, float& Z, float& U, float& V, float DZ, float DU, float DV, TFillState& F) {
    // Short runs, and runs whose depth is not finite, go pixel by pixel until the depth
    // stops changing.
    while (Count > 0 && (Count <= 64 || !std::isfinite(Z) || !std::isfinite(DZ))) {
        PassPixel(0.0f, Z, U, V, F);
        const float Next = Z + DZ;
        U = U + DU;
        V = V + DV;
        --Count;
        const bool Constant = Next == Z || (std::isnan(Next) && std::isnan(Z));
        Z = Next;
        if (Constant && !std::isfinite(Z) && Count > 0) {
            // From here on every pixel has the same depth.
            if (Passes(0.0f, Z)) {
                F.Count += static_cast<uint32_t>(Count);
                if (Z > 0.0f) TakeCoordinates(Z, RepeatAdd(U, DU, Count - 1), RepeatAdd(V, DV, Count - 1), F);
            }
            U = RepeatAdd(U, DU, Count);
            V = RepeatAdd(V, DV, Count);
            return;
        }
    }
    if (Count == 0) return;
    // Finite depths move monotonically, so the pixels that pass form one run at the start or
    // at the end: find its edge by bisection.
    uint64_t Drawn = 0, Last = 0;  // number passing, index of the last one
    if (DZ == 0.0f) {
        Drawn = Z > 0.0f ? Count : 0;
        Last = Count - 1;
    } else {
        // First index whose pass/fail differs from index 0's, in [1, Count].
        const bool FirstPasses = Z > 0.0f;
        uint64_t Lo = 1, Hi = Count;
        while (Lo < Hi) {
            const uint64_t Mid = Lo + (Hi - Lo) / 2;
            if ((RepeatAdd(Z, DZ, Mid) > 0.0f) != FirstPasses) Hi = Mid;
            else Lo = Mid + 1;
        }
        if (FirstPasses) {
            Drawn = Lo;
            Last = Lo - 1;
        } else {
            Drawn = Count - Lo;
            Last = Count - 1;
        }
    }
    if (Drawn > 0) {
        // The last pixel passing has a depth above 0.
        F.Count += static_cast<uint32_t>(Drawn);
        TakeCoordinates(RepeatAdd(Z, DZ, Last), RepeatAdd(U, DU, Last), RepeatAdd(V, DV, Last), F);
    }
    Z = RepeatAdd(Z, DZ, Count);
    U = RepeatAdd(U, DU, Count);
    V = RepeatAdd(V, DV, Count);
}

// Len pixels beside the image: each reads depth 0, is counted when it passes and nothing is
// written; leaves Z, U, V at the pixel after the run. Depths that are finite move
// monotonically, so when both ends are above 0 every pixel is.
void CountRun(uint64_t Len, float& Z, float& U, float& V, float DZ, float DU, float DV, TFillState& F) {
    if (Len <= 32) {
        // Short runs one pixel at a time, the texture coordinates only for the last pixel
        // whose depth is above 0 (LZ stays 0 when there is none).
        float LZ = 0, LU = 0, LV = 0;
        for (; Len > 0; --Len) {
            if (Passes(0.0f, Z)) {
                ++F.Count;
                if (Z > 0.0f) {
                    LZ = Z;
                    LU = U;
                    LV = V;
                }
            }
            Z = Z + DZ;
            U = U + DU;
            V = V + DV;
        }
        TakeCoordinates(LZ, LU, LV, F);
        return;
    }
    const uint64_t Last = Len - 1;
    const float ZL = RepeatAdd(Z, DZ, Last);
    if (Z > 0.0f && ZL > 0.0f && std::isfinite(Z) && std::isfinite(DZ)) {
        F.Count += static_cast<uint32_t>(Len);  // wraps like the 32-bit count
        const float UL = RepeatAdd(U, DU, Last), VL = RepeatAdd(V, DV, Last);
        TakeCoordinates(ZL, UL, VL, F);
        Z = ZL + DZ;
        U = UL + DU;
        V = VL + DV;
        return;
    }
    BesideImage(Len, Z, U, V, DZ, DU, DV, F);
}

// Whether a stored depth D hides a span end at depth Z, as Hides says. In double the
// difference D - Z - 0.01 is off by far less than 1e-9 for moderate values, which settles all
// but the near ties; those go to Hides.
// A stored depth below the end's hides nothing: D - 0.01 rounds to at most D, in either
// precision.
inline bool Hidden(float D, float Z) {
    if (D < Z) return false;
    if (std::fabs(D) < 1e6f && std::fabs(Z) < 1e6f) {
        const double T = (static_cast<double>(D) - static_cast<double>(Z)) - 0.01;
        if (T > 1e-9) return true;
        if (T < -1e-9) return false;
    }
    return Hides(D, Z);
}

// The texel sources of the scalar loops beyond TCopy32: a texture of any depth into an image of
// any depth, through their pixel accessors (Y: the image's row, counted from the top), with
// the texel index in TReal (double for sizes up to 2^28, otherwise extended precision); and no
// texture at all.
template <class TReal>
struct TCopyAny {
    TPixelReader Read;
    TTexelGrid<TReal> Grid;
    TPixelWriter Write;
    int32_t Y;
    void Put(int32_t C, float TU, float TV) const {
        TColor Colour = DarkGreen;
        int64_t TX, TY;
        if (Grid.At(TU, TV, TX, TY)) Colour = Read(static_cast<int32_t>(TX), static_cast<int32_t>(TY));
        Write(C, Y, Colour);
    }
};
struct TOutsideOnly {
    TPixelWriter Write;
    int32_t Y;
    void Put(int32_t C, float, float) const { Write(C, Y, DarkGreen); }
};

// Len pixels of a span's run on the image from column C, Step apart, by the one pixel rule with
// the texel source Texels; leaves Z, U and V at the pixel after the run.
template <class TTexels>
inline void DrawPixels(float* Depths, int32_t* Numbers, int32_t PolyNo, int32_t C, int32_t Step, int64_t Len, float& ZOut,
                       float& UOut, float& VOut, float DZ, float DU, float DV, TFillState& Out, const TTexels& Texels) {
    // Kept in registers: the rows' stores could otherwise reach them.
    float Z = ZOut, U = UOut, V = VOut;
    TFillState F = Out;
    for (int64_t J = 0; J < Len; ++J, C += Step) {
        DrawPixel(Depths, Numbers, PolyNo, C, Z, U, V, F, Texels);
        U = U + DU;
        V = V + DV;
        Z = Z + DZ;
    }
    Out = F;
    ZOut = Z;
    UOut = U;
    VOut = V;
}

// Runs on the image shorter than this are drawn by the scalar loop even where a vector kernel
// takes the texture.
constexpr int64_t ShortRun = 8;

// The route of a span naming no texture.
const rasterparts::TTextureRoute NoTexture;

// Fills the spans of rows [First, Last) by Plan; with Fillable (per row), only the spans it
// lists.
//
// With Carry false the texture coordinates of pixels beside the image are not worked out: the
// caller knows that no pixel will take them, since every stored depth and every span end is a
// finite number, so that a pixel passes only with a depth above 0 and works out its own.
void FillRows(int32_t First, int32_t Last, const rasterparts::TFillPlan& Plan, TFillState& Out,
              const std::vector<uint32_t>* Fillable = nullptr, bool Carry = true) {
    using TWay = rasterparts::TTextureRoute::TWay;
    TFillState F = Out;  // kept local: parts of different threads may share a cache line
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width(), Height = B.Bitmap->Height();
    TQuickPixels& Target = *B.Pixels;
    const bool Direct = Target.BPP == 32;
    const TPixelWriter Write = Target.WritePixel;
    for (int32_t Row = First; Row < Last; ++Row) {
        float* const Depths = B.ZBuffer[Row];
        int32_t* const Numbers = B.PolyBuffer[Row];
        uint32_t* const Pixels = Direct && Row < Height
                                     ? reinterpret_cast<uint32_t*>(Target.Row0 + static_cast<ptrdiff_t>(Height - 1 - Row) * Target.Stride)
                                     : nullptr;
        const int32_t Y = Height - 1 - Row;  // the accessor's row
        // The stored depth at column C, as GetDepth reads it: 0 beside the image.
        const bool OnImageRow = Row >= 0 && Row < Height;
        const auto DepthAt = [&](int32_t C) { return OnImageRow && C >= 0 && C < Width ? Depths[C] : 0.0f; };
        // With Fillable, only the spans its row lists, already found on the image and not too
        // near when they were stored; otherwise every span, tested here.
        const TScanLine& Line = B.ScanLines[Row];
        const uint32_t* const Listed = Fillable ? Fillable[Row].data() : nullptr;
        const size_t Spans = Fillable ? Fillable[Row].size() : Line.size();
        for (size_t K = 0; K < Spans; ++K) {
            const TSpan& S = Line[Listed ? Listed[K] : K];
            if (!Listed && (S.PolyNo < 0 || TooNear(S.Z[0], S.Z[1]))) continue;
            if (Hidden(DepthAt(S.X[0]), S.Z[0]) && Hidden(DepthAt(S.X[1]), S.Z[1])) continue;
            // A span of one pixel on the image with 32-bit texels, about half of a dense model's:
            // that pixel alone, as the run below would draw it (no step, nothing beside).
            if (S.X[0] == S.X[1] && OnImageRow && static_cast<uint32_t>(S.X[0]) < static_cast<uint32_t>(Width) &&
                static_cast<uint32_t>(S.Tex) < Plan.Textures) {
                const rasterparts::TTextureRoute& R = Plan.Routes[S.Tex];
                if (R.Way == TWay::Kernel || R.Way == TWay::Copy32) {
                    DrawPixel(Depths, Numbers, S.PolyNo, S.X[0], S.Z[0], S.U[0], S.V[0], F,
                              TCopy32{R.Texels, R.Stride, {R.TexW, R.TexH}, Pixels});
                    continue;
                }
            }
            const int64_t Diff = int64_t{S.X[1]} - S.X[0];
            const int32_t Step = Diff > 0 ? 1 : (Diff < 0 ? -1 : 0);
            const int64_t N = Diff < 0 ? -Diff : Diff;
            float DZ = 0.0f, DU = 0.0f, DV = 0.0f;
            if (N == 1) {
                DZ = StepOfOne(S.Z[0], S.Z[1]);
                DU = StepOfOne(S.U[0], S.U[1]);
                DV = StepOfOne(S.V[0], S.V[1]);
            } else if (N != 0) {
                const double Reciprocal = 1.0 / static_cast<double>(N);
                DZ = StepOf(S.Z[0], S.Z[1], N, Reciprocal);
                DU = StepOf(S.U[0], S.U[1], N, Reciprocal);
                DV = StepOf(S.V[0], S.V[1], N, Reciprocal);
            }

            // Pixel j of the span is column X[0] + j * Step, j = 0 .. N; [J0, J1] are on the image.
            int64_t J0, J1;
            if (Step >= 0) {
                J0 = std::max<int64_t>(0, -int64_t{S.X[0]});
                J1 = std::min<int64_t>(N, int64_t{Width} - 1 - S.X[0]);
            } else {
                J0 = std::max<int64_t>(0, int64_t{S.X[0]} - (Width - 1));
                J1 = std::min<int64_t>(N, S.X[0]);
            }
            if (Row >= Height) J1 = J0 - 1;
            float Z = S.Z[0], U = S.U[0], V = S.V[0];
            // Pixels beside the image: counted, and Z, U and V moved on past them when Ahead
            // (pixels on the image follow); without Carry the count alone where a bound gives
            // it, the sums moved on without their walk.
            const auto Beside = [&](uint64_t Count, bool Ahead) {
                if (!Carry && Count > 16) {
                    const int64_t Passing = SumsAboveZero(Z, DZ, Count);
                    if (Passing >= 0) {
                        F.Count += static_cast<uint32_t>(Passing);  // wraps like the 32-bit count
                        if (Ahead) {
                            Z = RepeatAdd(Z, DZ, Count);
                            U = RepeatAdd(U, DU, Count);
                            V = RepeatAdd(V, DV, Count);
                        }
                        return;
                    }
                }
                CountRun(Count, Z, U, V, DZ, DU, DV, F);
            };
            if (J0 > J1) {
                Beside(static_cast<uint64_t>(N) + 1, false);
                continue;
            }
            if (J0 > 0) Beside(static_cast<uint64_t>(J0), true);
            const int32_t C = static_cast<int32_t>(S.X[0] + J0 * Step);
            const int64_t Len = J1 - J0 + 1;
            // A texture index that names no texture shows as outside every texture.
            const rasterparts::TTextureRoute& R = static_cast<uint32_t>(S.Tex) < Plan.Textures ? Plan.Routes[S.Tex] : NoTexture;
            switch (R.Way) {
            case TWay::Kernel:
                // A vector kernel's call and set-up cost more than a few pixels one by one,
                // with the same texels (TCopy32 reads the kernel's texel at Pitch * 4 bytes a
                // row): the short runs, most of a dense model's, take the scalar loop.
                if (Len < ShortRun) {
                    DrawPixels(Depths, Numbers, S.PolyNo, C, Step, Len, Z, U, V, DZ, DU, DV, F,
                               TCopy32{R.Texels, R.Stride, {R.TexW, R.TexH}, Pixels});
                    break;
                }
                Plan.Run(TRunTarget{Depths, Numbers, Pixels, R.Texels, R.Pitch, R.TexW, R.TexH, S.PolyNo}, Step < 0, Len, C, Z, U,
                         V, DZ, DU, DV, F);
                break;
            case TWay::Copy32:
                DrawPixels(Depths, Numbers, S.PolyNo, C, Step, Len, Z, U, V, DZ, DU, DV, F,
                           TCopy32{R.Texels, R.Stride, {R.TexW, R.TexH}, Pixels});
                break;
            case TWay::Accessor:
                DrawPixels(Depths, Numbers, S.PolyNo, C, Step, Len, Z, U, V, DZ, DU, DV, F,
                           TCopyAny<double>{R.Read, {R.TexW, R.TexH}, Write, Y});
                break;
            case TWay::Exact:
                DrawPixels(Depths, Numbers, S.PolyNo, C, Step, Len, Z, U, V, DZ, DU, DV, F,
                           TCopyAny<Ext>{R.Read, {R.TexW, R.TexH}, Write, Y});
                break;
            case TWay::None:
                DrawPixels(Depths, Numbers, S.PolyNo, C, Step, Len, Z, U, V, DZ, DU, DV, F, TOutsideOnly{Write, Y});
                break;
            }
            if (J1 < N) Beside(static_cast<uint64_t>(N - J1), false);
        }
    }
    Out = F;
}

} // namespace

namespace {

// Marks the spans of rows [First, Last) that lie wholly beside the image. With CheckDepths,
// returns whether these rows need filling in order on one thread: a drawn pixel whose depth
// is not above 0 takes the texture coordinates of the pixel drawn before it, possibly in
// another row. With every stored depth a number of at least 0 a pixel passes only with a
// depth above that or a depth that is not a number, which needs a span end that is not
// finite. Without CheckDepths (one thread, the rows in order anyway), false.
template <bool CheckDepths>
bool MarkRows(int32_t First, int32_t Last) {
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width();
    bool Ordered = false;
    for (int32_t Row = First; Row < Last; ++Row) {
        // Filling writes only between a span's ends: they bound the columns the row will touch.
        TColumns Ends;
        for (TSpan& S : B.ScanLines[Row]) {
            if (WhollyBeside(S.X[0], S.X[1], Width)) S.PolyNo = -1;
            if (CheckDepths && S.PolyNo >= 0 && !(std::isfinite(S.Z[0]) && std::isfinite(S.Z[1]))) Ordered = true;
            Ends.Low = std::min(Ends.Low, std::min(S.X[0], S.X[1]));
            Ends.High = std::max(Ends.High, std::max(S.X[0], S.X[1]));
        }
        if (!Ends.Empty()) B.Written[Row].Add(Ends);
    }
    const int32_t Columns = B.ZBuffer.Columns();
    for (int32_t Row = First; CheckDepths && Row < std::min(Last, B.ZBuffer.Rows()) && !Ordered; ++Row) {
        const float* const Depths = B.ZBuffer[Row];
        bool Plain = true;
        for (int32_t C = 0; C < Columns; ++C) Plain &= Depths[C] >= 0.0f;
        Ordered = !Plain;
    }
    return Ordered;
}

} // namespace

rasterparts::TFillPlan rasterparts::PlanFill(TFillKernel Kernel) {
    TFillPlan Plan;
    Plan.Run = RunKernel(Kernel);
    const bool Direct = BackBuffer.Pixels->BPP == 32;
    std::vector<TTextureRoute>& Routes = FrameScratch().Routes;
    Routes.assign(std::min(Textures.size(), TexturePixels.size()), TTextureRoute());
    for (size_t I = 0; I < Routes.size(); ++I) {
        TTextureRoute& R = Routes[I];
        TQuickPixels* const Texture = TexturePixels[I].get();
        // The stores hold no empty entry, but the table covers every index, used or not.
        if (!Textures[I] || !Texture) continue;
        R.TexW = Textures[I]->Width();
        R.TexH = Textures[I]->Height();
        R.Read = Texture->ReadPixel;
        // Indexes in double where the product is exact.
        const bool Fast = R.TexW <= (1 << 28) && R.TexH <= (1 << 28);
        R.Way = Fast ? TTextureRoute::TWay::Accessor : TTextureRoute::TWay::Exact;
        if (!(Fast && Direct && Texture->BPP == 32)) continue;
        R.Way = TTextureRoute::TWay::Copy32;
        R.Texels = Texture->Row0;
        R.Stride = Texture->Stride;
        // The vector kernels take texel offsets of 32 bits.
        const int64_t Pitch = Texture->Stride % 4 == 0 ? Texture->Stride / 4 : 0;
        if (Plan.Run && Pitch != 0 && (int64_t{R.TexH} - 1) * (Pitch < 0 ? -Pitch : Pitch) + R.TexW < INT32_MAX - 2) {
            R.Way = TTextureRoute::TWay::Kernel;
            R.Pitch = static_cast<int32_t>(Pitch);
        }
    }
    Plan.Routes = Routes.data();
    Plan.Textures = static_cast<uint32_t>(Routes.size());
    return Plan;
}

void rasterparts::FillSpanRows(int32_t First, int32_t Last, const TFillPlan& Plan, TFillState& State,
                               const std::vector<uint32_t>* Fillable, bool Carry) {
    FillRows(First, Last, Plan, State, Fillable, Carry);
}

// Rows per chunk of the threaded span filling.
constexpr int32_t FillChunk = 4;

void FillSpans() { rasterparts::FillSpansWith(FillKernel()); }

void rasterparts::FillSpansWith(TFillKernel Kernel) {
    if (Kernel == TFillKernel::Plain) {
        PlainFillSpans();
        return;
    }
    const rasterparts::TFillPlan Plan = rasterparts::PlanFill(Kernel);
    TBackBuffer& B = BackBuffer;
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    const int32_t Threads = ThreadCount();
    TFillState Total;
    if (Threads == 1) {
        MarkRows<false>(0, Rows);
        FillRows(0, Rows, Plan, Total);
        PixelCount = static_cast<int32_t>(Total.Count);
        return;
    }
    std::atomic<bool> Ordered{false};
    ParallelRows(Rows, [&](int32_t, int32_t First, int32_t Last) {
        if (MarkRows<true>(First, Last)) Ordered.store(true, std::memory_order_relaxed);
    });
    if (Ordered.load()) {
        FillRows(0, Rows, Plan, Total);
    } else {
        // Rows in small chunks: the image's rows carry very different amounts of work, and
        // each thread starts on the rows it cleared.
        auto& Parts = rasterparts::FrameScratch().PartState;  // kept from call to call
        if (Parts.size() < static_cast<size_t>(Threads)) Parts.resize(static_cast<size_t>(Threads));
        for (int32_t P = 0; P < Threads; ++P) Parts[static_cast<size_t>(P)].Fill = TFillState();
        ParallelChunks(Rows, FillChunk, [&](int32_t Part, int32_t First, int32_t Last) {
            FillRows(First, Last, Plan, Parts[static_cast<size_t>(Part)].Fill);
        });
        for (int32_t P = 0; P < Threads; ++P) Total.Count += Parts[static_cast<size_t>(P)].Fill.Count;
    }
    PixelCount = static_cast<int32_t>(Total.Count);
}

} // namespace engine
