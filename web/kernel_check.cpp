// The page's self-check of its fill kernels: random spans over random stored depths, and runs
// of every length both ways, filled by the plain kernel and then by every other kernel the
// module runs, must leave the same pixels, depths, polygon numbers, span marks and pixel count. The page test calls it in the browser,
// in a module of its own (it replaces the engine's back buffer and textures).
#include "engine/backbuffer.h"
#include "engine/raster.h"
#include "engine/store.h"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace engine;

constexpr int32_t Width = 300, Height = 8;

struct TState {
    std::vector<uint8_t> Image;
    std::vector<float> Depths;
    std::vector<int32_t> Numbers;
    std::vector<int32_t> Marks;
    int32_t Count = 0;
};

TState State() {
    TState S;
    const TBitmap& B = *BackBuffer.Bitmap;
    S.Image.assign(B.Bits(), B.Bits() + static_cast<size_t>(B.RowBytes()) * B.Height());
    for (int32_t R = 0; R < Height; ++R) {
        S.Depths.insert(S.Depths.end(), BackBuffer.ZBuffer[R], BackBuffer.ZBuffer[R] + Width);
        S.Numbers.insert(S.Numbers.end(), BackBuffer.PolyBuffer[R], BackBuffer.PolyBuffer[R] + Width);
        for (const TSpan& Span : BackBuffer.ScanLines[R]) S.Marks.push_back(Span.PolyNo);
    }
    S.Count = PixelCount;
    return S;
}

// What differs between two states, or nothing.
std::string Difference(const TState& A, const TState& B) {
    if (A.Count != B.Count) return "pixel count " + std::to_string(A.Count) + " against " + std::to_string(B.Count);
    if (A.Image != B.Image) return "pixels";
    if (std::memcmp(A.Depths.data(), B.Depths.data(), A.Depths.size() * sizeof(float)) != 0) return "depths";
    if (A.Numbers != B.Numbers) return "polygon numbers";
    if (A.Marks != B.Marks) return "span marks";
    return {};
}

// Textures of 32 bits: sizes with ties at quarter coordinates, a large one, a thin one, an odd
// one, top-down and bottom-up.
void MakeTextures() {
    Textures.clear();
    TexturePixels.clear();
    const int32_t Sizes[4][2] = {{5, 4}, {256, 256}, {1, 2}, {33, 7}};
    for (int32_t I = 0; I < 4; ++I) {
        auto B = std::make_unique<TBitmap>();
        B->SetTopDown(I % 2 == 1);
        B->SetPixelFormat(pf32bit);
        B->SetSize(Sizes[I][0], Sizes[I][1]);
        for (int32_t Y = 0; Y < Sizes[I][1]; ++Y)
            for (int32_t X = 0; X < Sizes[I][0]; ++X) B->StorePixel(X, Y, 0x10305u * static_cast<uint32_t>(Y * 41 + X + 1) & 0xFFFFFF);
        auto Q = std::make_unique<TQuickPixels>();
        Q->Attach(*B);
        Textures.push_back(std::move(B));
        TexturePixels.push_back(std::move(Q));
    }
}

TSpan MakeSpan(int32_t X0, int32_t X1, float Z0, float Z1, float U0, float U1, float V0, float V1, int32_t Tex) {
    TSpan S;
    S.X[0] = X0;
    S.X[1] = X1;
    S.Z[0] = Z0;
    S.Z[1] = Z1;
    S.U[0] = U0;
    S.U[1] = U1;
    S.V[0] = V0;
    S.V[1] = V1;
    S.Tex = Tex;
    S.PolyNo = 0;
    return S;
}

// Rows of spans over the stored depths (index row * Width + column), filled by the plain kernel
// and then by every other kernel that runs: what differs first, or nothing.
std::string Check(const std::vector<TScanLine>& Rows, const std::vector<std::pair<int32_t, float>>& Stored, const std::string& Where) {
    const auto Start = [&] {
        ClearBackBuffer();
        for (const auto& [At, Depth] : Stored) SetDepth(At % Width, At / Width, Depth);
        for (int32_t R = 0; R < Height; ++R) BackBuffer.ScanLines[R] = Rows[R];
    };
    Start();
    PlainFillSpans();
    const TState Expected = State();
    ReleaseBackPixels();
    for (const TFillKernel K : AllFillKernels()) {
        if (K == TFillKernel::Plain || !SetFillKernel(K)) continue;
        Start();
        FillSpans();
        const std::string What = Difference(State(), Expected);
        ReleaseBackPixels();
        if (!What.empty()) return Where + ": the " + FillKernelName(K) + " kernel's " + What + " differ from the plain kernel's";
    }
    return {};
}

std::string Result;

} // namespace

extern "C" {

// Fills Cases random frames of spans and runs of every length by every kernel and returns
// "ok: ..." or what differed first.
EMSCRIPTEN_KEEPALIVE const char* WebCheckKernels(int32_t Cases) {
    CreateBackBuffer(Width, Height);
    MakeTextures();
    std::mt19937 Random(17);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const auto Pick = [&](float Low, float High) { return Low + (High - Low) * Unit(Random); };
    std::string Kernels;
    for (const TFillKernel K : AllFillKernels())
        if (K != TFillKernel::Plain && FillKernelAvailable(K)) Kernels += (Kernels.empty() ? "" : ", ") + std::string(FillKernelName(K));
    const TFillKernel Before = FillKernel();
    Result.clear();
    for (int32_t Case = 0; Case < Cases && Result.empty(); ++Case) {
        std::vector<TScanLine> Rows(Height);
        for (TScanLine& Row : Rows) {
            const int Count = static_cast<int>(Random() % 6);
            for (int K = 0; K < Count; ++K) {
                const float Reach = Random() % 4 == 0 ? 3000.0f : 400.0f;
                TSpan S;
                S.X[0] = static_cast<int32_t>(Pick(-Reach, Reach));
                S.X[1] = static_cast<int32_t>(Pick(-Reach, Reach));
                S.Z[0] = Pick(0.0005f, 0.2f);
                S.Z[1] = Random() % 9 == 0 ? 0.0f : Pick(0.0005f, 0.2f);
                S.U[0] = Pick(-0.3f, 0.3f);
                S.U[1] = Random() % 5 == 0 ? S.U[0] * 1e-3f : Pick(-0.3f, 0.3f);  // many binades
                S.V[0] = Pick(-0.3f, 0.3f);
                S.V[1] = Pick(-0.3f, 0.3f);
                S.Tex = static_cast<int32_t>(Random() % 4);
                S.PolyNo = K;
                Row.push_back(S);
            }
        }
        // Stored depths: mostly empty, some in front, a few below 0 (where a pixel of depth 0
        // or less can pass and keep the coordinates of the pixel before it).
        std::vector<std::pair<int32_t, float>> Stored;
        for (int32_t I = 0; I < 200; ++I) {
            const uint32_t R = Random();
            Stored.push_back({static_cast<int32_t>(R % (Width * Height)), R % 7 == 0 ? -1.0f : Pick(0.0f, 0.2f)});
        }
        Result = Check(Rows, Stored, "case " + std::to_string(Case));
    }
    // Then every run length of a row, rightwards and leftwards, from either edge and from the
    // middle, over stored depths that hide every third column, each run followed by a pixel of
    // depth below 0 over a stored -1 in the last column, which shows the texture coordinates of
    // the run's last drawn pixel.
    std::vector<std::pair<int32_t, float>> Stored;
    for (int32_t R = 0; R < Height; ++R) {
        for (int32_t X = R % 3; X < Width - 1; X += 3) Stored.push_back({R * Width + X, 0.1f});
        Stored.push_back({R * Width + Width - 1, -1.0f});
    }
    for (int32_t Length = 1; Length < Width && Result.empty(); ++Length) {
        std::vector<TScanLine> Rows(Height);
        const int32_t Last = Length - 1, Middle = (Width - Length) / 2;
        const TSpan Runs[6] = {MakeSpan(0, Last, 0.05f, 0.15f, 0.0f, 0.12f, 0.04f, 0.0f, 1),
                               MakeSpan(Last, 0, 0.05f, 0.15f, 0.0f, 0.12f, 0.04f, 0.0f, 1),
                               MakeSpan(Middle, Middle + Last, 0.12f, 0.08f, -0.01f, 0.06f, 0.05f, 0.05f, 0),
                               MakeSpan(Middle + Last, Middle, 0.12f, 0.08f, -0.01f, 0.06f, 0.05f, 0.05f, 3),
                               MakeSpan(Width - 1 - Last, Width - 2, 0.15f, 0.05f, 0.12f, 0.0f, 0.0f, 0.04f, 1),
                               MakeSpan(Width - 2, Width - 1 - Last, 0.15f, 0.05f, 0.12f, 0.0f, 0.0f, 0.04f, 3)};
        for (int32_t R = 0; R < 6; ++R) {
            Rows[R].push_back(Runs[R]);
            Rows[R].push_back(MakeSpan(Width - 1, Width - 1, -0.05f, -0.05f, 0, 0, 0, 0, 1));
        }
        Result = Check(Rows, Stored, "run length " + std::to_string(Length));
    }
    SetFillKernel(Before);
    if (Result.empty())
        Result = "ok: " + std::to_string(Cases) + " random cases and every run length, kernels " + Kernels + " against plain";
    return Result.c_str();
}

} // extern "C"
