// The page's self-check of its fill kernels: random spans over random stored depths, and runs
// of every length both ways, filled by the plain kernel and then by every other kernel the
// module runs, must leave the same back buffer (harness/: pixels, depths, polygon numbers,
// spans, counts). The page test calls it in the browser, in a module of its own (it replaces
// the engine's back buffer and textures).
#include "engine/backbuffer.h"
#include "engine/raster.h"
#include "engine/store.h"
#include "harness/spans.h"
#include "harness/textures.h"

#include <emscripten.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace engine;
using harness::MakeSpan;

constexpr int32_t Width = 300, Height = 8;

// Rows of spans over the stored depths filled by the plain kernel and then by every other
// kernel that runs: what differs, or nothing.
std::string Check(const std::vector<TScanLine>& Rows, const std::vector<harness::TStoredDepth>& Stored, const std::string& Where) {
    const std::string Differ = harness::CompareKernels(Rows, Stored);
    return Differ.empty() ? Differ : Where + ": " + Differ;
}

std::string Result;

} // namespace

extern "C" {

// Fills Cases random frames of spans and runs of every length by every kernel and returns
// "ok: ..." or what differed first.
EMSCRIPTEN_KEEPALIVE const char* WebCheckKernels(int32_t Cases) {
    CreateBackBuffer(Width, Height);
    Textures.clear();
    TexturePixels.clear();
    harness::AddStandardTextures();
    std::mt19937 Random(17);
    std::string Kernels;
    for (const TFillKernel K : AllFillKernels())
        if (K != TFillKernel::Plain && FillKernelAvailable(K)) Kernels += (Kernels.empty() ? "" : ", ") + std::string(FillKernelName(K));
    const TFillKernel Before = FillKernel();
    Result.clear();
    for (int32_t Case = 0; Case < Cases && Result.empty(); ++Case) {
        std::vector<TScanLine> Rows(Height);
        for (TScanLine& Row : Rows) Row = harness::RandomRow(Random);
        // Stored depths: mostly empty, some in front, a few below 0 (where a pixel of depth 0
        // or less can pass and keep the coordinates of the pixel before it).
        const std::vector<harness::TStoredDepth> Stored = harness::RandomStoredDepths(Random, Width, Height, 200);
        Result = Check(Rows, Stored, "case " + std::to_string(Case));
    }
    // Then every run length of a row, rightwards and leftwards, from either edge and from the
    // middle, over stored depths that hide every third column, each run followed by a pixel of
    // depth below 0 over a stored -1 in the last column, which shows the texture coordinates of
    // the run's last drawn pixel.
    std::vector<harness::TStoredDepth> Stored;
    for (int32_t R = 0; R < Height; ++R) {
        for (int32_t X = R % 3; X < Width - 1; X += 3) Stored.push_back({X, R, 0.1f});
        Stored.push_back({Width - 1, R, -1.0f});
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
