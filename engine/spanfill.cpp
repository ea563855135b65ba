// Span filling: every stored span of every row is filled into the back buffer, pixel by
// pixel along the span, with depth test, polygon number and perspective-correct texel.
//
// The one pixel rule: a pixel is drawn when its stored depth is not at least the span's running
// depth Z; then it takes Z and the span's polygon number, is counted, takes U/W and V/W (only
// when Z is above 0, otherwise it keeps the last drawn pixel's) and the texel they round to, or
// dark green outside the texture; pixels beside the image are counted as against depth 0 and
// not written. Z, U and V step on by one float addition per pixel.
//
// Every path keeps that rule bit for bit: the scalar loop for 32-bit texels into the 32-bit
// image, the generic loop through the pixel accessors for any other depth, the counting of
// runs beside the image, and the vector kernels (spanfill_avx2.cpp, spanfill_avx512.cpp,
// spanfill_neon.cpp, spanfill_simd128.cpp, each used by its kernel where it runs). The plain algorithm is PlainFillSpans in rasterplain.cpp (the
// plain kernel); the differential, golden and thread tests run every kernel over every texture
// depth and hold each to it. The kernel is chosen here, once per frame. Set-up and edge walking
// are in rastersetup.cpp.
#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/extended.h"
#include "engine/floatsteps.h"
#include "engine/parallel.h"
#include "engine/rasterparts.h"
#include "engine/spanfill.h"
#include "engine/store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace engine {

using namespace spanfill;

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

spanfill::TDrawRun rasterparts::RunKernel(TFillKernel Kernel) {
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

constexpr TColor OutsideColour = 0x008000;  // dark green

// The texel index for coordinate T across Size texels, rounded half to even; false when it
// falls outside 0 to Size - 1 (or is not a number).
inline bool TexelIndex(float T, int32_t Size, int32_t& Index) {
    const Ext P = Ext(Size - 1) * T;
    if (!(P >= Ext(-1) && P <= Ext(Size))) return false;
    const int64_t R = ExtRoundToInt(P);
    if (R < 0 || R > Size - 1) return false;
    Index = static_cast<int32_t>(R);
    return true;
}

// A depth test against an empty pixel (depth 0) passes unless Z <= 0.
inline bool PassesEmpty(float Z) { return !(0.0f >= Z); }

// Pixels beside the image: each reads depth 0 and is counted when it passes; nothing is
// written. Runs Count pixels from (Z, U, V) and leaves them at the first pixel after the run.
void BesideImage(uint64_t Count, float& Z, float& U, float& V, float DZ, float DU, float DV, TFillState& F) {
    // Short runs, and runs whose depth is not finite, go pixel by pixel until the depth
    // stops changing.
    while (Count > 0 && (Count <= 64 || !std::isfinite(Z) || !std::isfinite(DZ))) {
        if (PassesEmpty(Z)) {
            ++F.Count;
            if (Z > 0.0f) {
                const float W = 1.0f / Z;
                F.TU = U * W;
                F.TV = V * W;
            }
        }
        const float Next = Z + DZ;
        U = U + DU;
        V = V + DV;
        --Count;
        const bool Constant = Next == Z || (std::isnan(Next) && std::isnan(Z));
        Z = Next;
        if (Constant && !std::isfinite(Z) && Count > 0) {
            // From here on every pixel has the same depth.
            if (PassesEmpty(Z)) {
                F.Count += static_cast<uint32_t>(Count);
                if (Z > 0.0f) {
                    const float UL = RepeatAdd(U, DU, Count - 1), VL = RepeatAdd(V, DV, Count - 1);
                    const float W = 1.0f / Z;
                    F.TU = UL * W;
                    F.TV = VL * W;
                }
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
        const bool Rising = DZ > 0.0f;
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
        (void)Rising;
    }
    if (Drawn > 0) {
        F.Count += static_cast<uint32_t>(Drawn);
        const float ZL = RepeatAdd(Z, DZ, Last);
        const float W = 1.0f / ZL;
        F.TU = RepeatAdd(U, DU, Last) * W;
        F.TV = RepeatAdd(V, DV, Last) * W;
    }
    Z = RepeatAdd(Z, DZ, Count);
    U = RepeatAdd(U, DU, Count);
    V = RepeatAdd(V, DV, Count);
}

// The texel index for coordinate T across Size texels, in double where the product is exact
// (Size up to 2^28).
inline bool TexelIndexFast(float T, int32_t Size, int32_t& Index) {
    const double P = static_cast<double>(Size - 1) * T;
    if (!(P >= -1.0 && P <= static_cast<double>(Size))) return false;
    const int64_t R = RoundHalfEven(P);
    if (R < 0 || R > Size - 1) return false;
    Index = static_cast<int32_t>(R);
    return true;
}

// Len pixels beside the image: each reads depth 0, is counted when it passes and nothing is
// written; leaves Z, U, V at the pixel after the run. Depths that are finite move
// monotonically, so when both ends are above 0 every pixel is.
void CountRun(uint64_t Len, float& Z, float& U, float& V, float DZ, float DU, float DV, TFillState& F) {
    if (Len <= 32) {
        // Short runs one pixel at a time, the texture coordinates only for the last pixel
        // whose depth is above 0.
        float LZ = 0, LU = 0, LV = 0;
        bool Seen = false;
        for (; Len > 0; --Len) {
            if (PassesEmpty(Z)) {
                ++F.Count;
                if (Z > 0.0f) {
                    LZ = Z;
                    LU = U;
                    LV = V;
                    Seen = true;
                }
            }
            Z = Z + DZ;
            U = U + DU;
            V = V + DV;
        }
        if (Seen) {
            const float W = 1.0f / LZ;
            F.TU = LU * W;
            F.TV = LV * W;
        }
        return;
    }
    const uint64_t Last = Len - 1;
    const float ZL = RepeatAdd(Z, DZ, Last);
    if (Z > 0.0f && ZL > 0.0f && std::isfinite(Z) && std::isfinite(DZ)) {
        F.Count += static_cast<uint32_t>(Len);  // wraps like the 32-bit count
        const float UL = RepeatAdd(U, DU, Last), VL = RepeatAdd(V, DV, Last);
        const float W = 1.0f / ZL;
        F.TU = UL * W;
        F.TV = VL * W;
        Z = ZL + DZ;
        U = UL + DU;
        V = VL + DV;
        return;
    }
    BesideImage(Len, Z, U, V, DZ, DU, DV, F);
}

// Whether a stored depth D hides a span end at depth Z: D - 0.01 >= Z, the difference in
// extended precision. In double the difference D - Z - 0.01 is off by far less than 1e-9 for
// moderate values, which settles all but the near ties.
constexpr Ext Hundredth = ExtScaled(0xA3D70A3D70A3D70AULL, -70);  // 0.01 to 64 bits

inline bool Hidden(float D, float Z) {
    if (std::fabs(D) < 1e6f && std::fabs(Z) < 1e6f) {
        const double T = (static_cast<double>(D) - static_cast<double>(Z)) - 0.01;
        if (T > 1e-9) return true;
        if (T < -1e-9) return false;
    }
    return Ext(D) - Hundredth >= Ext(Z);
}

// Fills the spans of rows [First, Last), the runs of 32-bit textures by the vector kernel Run
// when given; with Fillable (per row), only the spans it lists.
//
// With Carry false the texture coordinates of pixels beside the image are not worked out: the
// caller knows that no pixel will take them, since every stored depth and every span end is a
// finite number, so that a pixel passes only with a depth above 0 and works out its own.
void FillRows(int32_t First, int32_t Last, TDrawRun Run, TFillState& Out,
              const std::vector<uint32_t>* Fillable = nullptr, bool Carry = true) {
    TFillState F = Out;  // kept local: parts of different threads may share a cache line
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width(), Height = B.Bitmap->Height();
    TQuickPixels& Target = *B.Pixels;
    const bool Direct = Target.BPP == 32;
    for (int32_t Row = First; Row < Last; ++Row) {
        float* const Depths = B.ZBuffer[Row];
        int32_t* const Numbers = B.PolyBuffer[Row];
        uint8_t* const Image = Direct && Row < Height ? Target.Row0 + static_cast<ptrdiff_t>(Height - 1 - Row) * Target.Stride : nullptr;
        // With Fillable, only the spans its row lists, already found on the image and not too
        // near when they were stored; otherwise every span, tested here.
        const TScanLine& Line = B.ScanLines[Row];
        const uint32_t* const Listed = Fillable ? Fillable[Row].data() : nullptr;
        const size_t Spans = Fillable ? Fillable[Row].size() : Line.size();
        for (size_t K = 0; K < Spans; ++K) {
            const TSpan& S = Line[Listed ? Listed[K] : K];
            if (!Listed && (S.PolyNo < 0 || !(S.Z[0] < NearLimit && S.Z[1] < NearLimit))) continue;
            if (Hidden(GetDepth(S.X[0], Row), S.Z[0]) && Hidden(GetDepth(S.X[1], Row), S.Z[1])) continue;
            const int64_t Diff = int64_t{S.X[1]} - S.X[0];
            const int32_t Step = Diff > 0 ? 1 : (Diff < 0 ? -1 : 0);
            const int64_t N = Diff < 0 ? -Diff : Diff;
            float DZ = 0.0f, DU = 0.0f, DV = 0.0f;
            if (N != 0) {
                const double Reciprocal = 1.0 / static_cast<double>(N);
                DZ = StepOf(S.Z[0], S.Z[1], N, Reciprocal);
                DU = StepOf(S.U[0], S.U[1], N, Reciprocal);
                DV = StepOf(S.V[0], S.V[1], N, Reciprocal);
            }
            // A texture index that names no texture shows as outside every texture.
            const bool HasTexture = S.Tex >= 0 && static_cast<size_t>(S.Tex) < Textures.size() &&
                                    static_cast<size_t>(S.Tex) < TexturePixels.size();
            TQuickPixels* const Texture = HasTexture ? TexturePixels[S.Tex].get() : nullptr;
            const int32_t TexW = HasTexture ? Textures[S.Tex]->Width() : 0;
            const int32_t TexH = HasTexture ? Textures[S.Tex]->Height() : 0;
            const bool FastTexel = HasTexture && TexW <= (1 << 28) && TexH <= (1 << 28);
            const bool DirectTexture = Direct && HasTexture && Texture->BPP == 32;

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
            int32_t C = static_cast<int32_t>(S.X[0] + J0 * Step);
            // 32-bit texels whose offsets fit a 32-bit index: several pixels at a time.
            const int64_t Pitch = Texture && Texture->Stride % 4 == 0 ? Texture->Stride / 4 : 0;
            if (Run && DirectTexture && FastTexel && Pitch != 0 &&
                (int64_t{TexH} - 1) * (Pitch < 0 ? -Pitch : Pitch) + TexW < INT32_MAX - 2) {
                const TRunTarget T{Depths, Numbers, reinterpret_cast<uint32_t*>(Image), Texture->Row0,
                                   static_cast<int32_t>(Pitch), TexW, TexH, S.PolyNo};
                Run(T, Step < 0, J1 - J0 + 1, C, Z, U, V, DZ, DU, DV, F);
                if (J1 < N) Beside(static_cast<uint64_t>(N - J1), false);
                continue;
            }
            if (DirectTexture && FastTexel) {
                // 32-bit texels to 32-bit pixels: the same bytes with the fourth one cleared.
                uint32_t* const Pixels = reinterpret_cast<uint32_t*>(Image);
                const uint8_t* const Texels = Texture->Row0;
                const ptrdiff_t TexStride = Texture->Stride;
                const double SpanU = TexW - 1, SpanV = TexH - 1, LimitU = TexW, LimitV = TexH;
                const int32_t PolyNo = S.PolyNo;
                uint32_t Count = F.Count;
                float TU = F.TU, TV = F.TV;
                for (int64_t J = J0; J <= J1; ++J, C += Step) {
                    if (!(Depths[C] >= Z)) {
                        Depths[C] = Z;
                        Numbers[C] = PolyNo;
                        ++Count;
                        if (Z > 0.0f) {
                            const float W = 1.0f / Z;
                            TU = U * W;
                            TV = V * W;
                        }
                        const double PU = SpanU * TU, PV = SpanV * TV;
                        uint32_t Pixel = OutsidePixel;
                        if (PU >= -1.0 && PU <= LimitU && PV >= -1.0 && PV <= LimitV) {
                            const int64_t TX = RoundHalfEven(PU), TY = RoundHalfEven(PV);
                            if (static_cast<uint64_t>(TX) < static_cast<uint64_t>(TexW) &&
                                static_cast<uint64_t>(TY) < static_cast<uint64_t>(TexH)) {
                                std::memcpy(&Pixel, Texels + TY * TexStride + 4 * TX, 4);
                                Pixel &= 0x00FFFFFF;
                            }
                        }
                        Pixels[C] = Pixel;
                    }
                    U = U + DU;
                    V = V + DV;
                    Z = Z + DZ;
                }
                F.Count = Count;
                F.TU = TU;
                F.TV = TV;
            } else {
                for (int64_t J = J0; J <= J1; ++J, C += Step) {
                    if (!(Depths[C] >= Z)) {
                        Depths[C] = Z;
                        Numbers[C] = S.PolyNo;
                        ++F.Count;
                        if (Z > 0.0f) {
                            const float W = 1.0f / Z;
                            F.TU = U * W;
                            F.TV = V * W;
                        }
                        int32_t TX, TY;
                        const bool Inside = FastTexel ? TexelIndexFast(F.TU, TexW, TX) && TexelIndexFast(F.TV, TexH, TY)
                                                      : HasTexture && TexelIndex(F.TU, TexW, TX) && TexelIndex(F.TV, TexH, TY);
                        PutPixel(C, Row, Inside ? Texture->ReadPixel(TX, TY) : OutsideColour);
                    }
                    U = U + DU;
                    V = V + DV;
                    Z = Z + DZ;
                }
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
// finite.
bool MarkRows(int32_t First, int32_t Last, bool CheckDepths) {
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width();
    bool Ordered = false;
    for (int32_t Row = First; Row < Last; ++Row) {
        // Filling writes only between a span's ends: they bound the columns the row will touch.
        TColumns Ends;
        for (TSpan& S : B.ScanLines[Row]) {
            if (S.X[0] < 0 && S.X[1] < 0) S.PolyNo = -1;
            if (S.X[0] > Width - 1 && S.X[1] > Width - 1) S.PolyNo = -1;
            if (S.PolyNo >= 0 && !(std::isfinite(S.Z[0]) && std::isfinite(S.Z[1]))) Ordered = true;
            Ends.Add(std::min(S.X[0], S.X[1]));
            Ends.Add(std::max(S.X[0], S.X[1]));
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

void rasterparts::FillSpanRows(int32_t First, int32_t Last, TDrawRun Run, TFillState& State,
                               const std::vector<uint32_t>* Fillable, bool Carry) {
    FillRows(First, Last, Run, State, Fillable, Carry);
}

// Rows per chunk of the threaded span filling.
constexpr int32_t FillChunk = 4;

void FillSpans() { rasterparts::FillSpansWith(FillKernel()); }

void rasterparts::FillSpansWith(TFillKernel Kernel) {
    if (Kernel == TFillKernel::Plain) {
        PlainFillSpans();
        return;
    }
    const TDrawRun Run = rasterparts::RunKernel(Kernel);
    TBackBuffer& B = BackBuffer;
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    const int32_t Threads = ThreadCount();
    TFillState Total;
    if (Threads == 1) {
        MarkRows(0, Rows, false);
        FillRows(0, Rows, Run, Total);
        PixelCount = static_cast<int32_t>(Total.Count);
        return;
    }
    std::atomic<bool> Ordered{false};
    ParallelRows(Rows, [&](int32_t, int32_t First, int32_t Last) {
        if (MarkRows(First, Last, true)) Ordered.store(true, std::memory_order_relaxed);
    });
    if (Ordered.load()) {
        FillRows(0, Rows, Run, Total);
    } else {
        // Rows in small chunks: the image's rows carry very different amounts of work, and
        // each thread starts on the rows it cleared.
        auto& Parts = rasterparts::FrameScratch().PartState;  // kept from call to call
        if (Parts.size() < static_cast<size_t>(Threads)) Parts.resize(static_cast<size_t>(Threads));
        for (int32_t P = 0; P < Threads; ++P) Parts[static_cast<size_t>(P)].Fill = TFillState();
        ParallelChunks(Rows, FillChunk, [&](int32_t Part, int32_t First, int32_t Last) {
            FillRows(First, Last, Run, Parts[static_cast<size_t>(Part)].Fill);
        });
        for (int32_t P = 0; P < Threads; ++P) Total.Count += Parts[static_cast<size_t>(P)].Fill.Count;
    }
    PixelCount = static_cast<int32_t>(Total.Count);
}

} // namespace engine
