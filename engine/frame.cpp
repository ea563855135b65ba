#include "engine/frame.h"

#include "engine/backbuffer.h"
#include "engine/raster.h"
#include "engine/rasterparts.h"
#include "engine/shading.h"

#include <chrono>

namespace engine {

using namespace rasterparts;

namespace {

// Rows per chunk of the threaded frame: small, since rows carry very different amounts of
// work.
constexpr int32_t FrameChunk = 4;
constexpr int32_t SoloChunk = 32;

// The steps one after the other, each split by rows on its own when there are threads.
void DrawFrameInSteps(int32_t First, int32_t Count, const TClearPlan& Clear, const TPresentRows* Present,
                      TFillKernel Kernel) {
    TBackBuffer& B = BackBuffer;
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    ParallelRows(Rows, [&](int32_t, int32_t Low, int32_t High) { ClearRows(Clear, Low, High); });
    DrawPolysWith(First, Count, Kernel);
    FillSpansWith(Kernel);
    ReleaseBackPixels();
    if (!Present) return;
    (*Present)(*B.Bitmap, 0, B.Bitmap->Height());
    WhitenBackBuffer();
}

// DrawFrame without the shading, with the copy out and the white fill when Present is given.
void DrawUnshaded(int32_t First, int32_t Count, const TPresentRows* Present) {
    TBackBuffer& B = BackBuffer;
    const TClearPlan Clear = BeginClear();
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    const int32_t Parts = ThreadCount();
    // Edge points go straight into 32-bit pixels only; the set-up by rows needs that. The
    // plain kernel runs its own steps, one after the other. On one thread too the rows go in
    // chunks, each stored and filled while its spans are still in the cache.
    const TFillKernel Kernel = FillKernel();
    if (Count < 1 || Rows == 0 || B.Pixels->BPP != 32 || (Parts == 1 && Count > SoloBatchLimit(Rows)) ||
        Kernel == TFillKernel::Plain) {
        DrawFrameInSteps(First, Count, Clear, Present, Kernel);
        return;
    }
    TFrameScratch& S = FrameScratch();
    const TFillPlan Plan = PlanFill(Kernel);
    PrepareBatch(S, First, Count, Parts, Parts == 1 ? SoloChunk : FrameChunk);
    const TClearPlan White = Present ? BeginWhiten() : TClearPlan();
    const TBitmap& Image = *B.Bitmap;
    const int32_t Height = Image.Height();
    TMeeting Meeting(Parts);
    ParallelParts([&](int32_t Part) {
        // Each thread clears the rows it stores (by rows) or those it starts filling (by
        // blocks, before any thread stores).
        const auto ClearBand = [&](int32_t Low, int32_t High) { ClearRows(Clear, Low, High); };
        if (!S.ByRows)
            ClearBand(static_cast<int32_t>(int64_t{Rows} * Part / Parts), static_cast<int32_t>(int64_t{Rows} * (Part + 1) / Parts));
        SetUpBatch(S, Part);
        Meeting.Meet();
        StoreBatchBand(S, Part, ClearBand);
        spanfill::TFillState& State = S.PartState[static_cast<size_t>(Part)].Fill;
        const bool NotFinite = BatchNotFinite(S);
        const auto Rows_ = [&](int32_t Low, int32_t High) {
            StoreBatchRows(S, Low, High, true);
            FillSpanRows(Low, High, Plan, State, S.Fillable.data(), NotFinite);
            if (!Present) return;
            (*Present)(Image, Height - High, Height - Low);
            WhitenRows(White, Low, High);
        };
        if (NotFinite) {
            // A drawn pixel whose depth is not above 0 keeps the texture coordinates of the one
            // drawn before it, perhaps in another row: the rows in order, on one thread.
            if (Part == 0) Rows_(0, Rows);
            return;
        }
        S.Chunks.Take(Part, Rows_);
    });
    FinishBatch(S);
    uint32_t Count32 = 0;  // wraps like the 32-bit count
    for (int32_t P = 0; P < Parts; ++P) Count32 += S.PartState[static_cast<size_t>(P)].Fill.Count;
    PixelCount = static_cast<int32_t>(Count32);
    ReleaseBackPixels();
    if (Present) EndWhiten();
}

// DrawFrame: with shading, the frame is drawn whole first, then shaded, copied out and
// whitened by bands of rows.
void Draw(int32_t First, int32_t Count, const TPresentRows* Present) {
    if (!ShadingOn()) {
        DrawUnshaded(First, Count, Present);
        return;
    }
    NoteAccepted(First, Count);
    DrawUnshaded(First, Count, nullptr);
    PrepareShading(First, Count);
    TBackBuffer& B = BackBuffer;
    const TClearPlan White = Present ? BeginWhiten() : TClearPlan();
    const TBitmap& Image = *B.Bitmap;
    const int32_t Height = Image.Height();
    ParallelRows(static_cast<int32_t>(B.ScanLines.size()), [&](int32_t, int32_t Low, int32_t High) {
        ShadeRows(Low, High);
        if (!Present) return;
        (*Present)(Image, Height - High, Height - Low);
        WhitenRows(White, Low, High);
    });
    if (Present) EndWhiten();
}

} // namespace

void DrawFrame(int32_t First, int32_t Count) { Draw(First, Count, nullptr); }

void DrawFrame(int32_t First, int32_t Count, TPresentRows Present) { Draw(First, Count, &Present); }

void DrawFrame(int32_t First, int32_t Count, TPresentRows Present, TFramePhases& Phases) {
    using TClock = std::chrono::steady_clock;
    uint64_t (*const Counter)() = Phases.Counter;
    uint64_t LastCount = Counter ? Counter() : 0;
    TClock::time_point Last = TClock::now();
    // Adds the time (and the count) since the last lap to Into.
    const auto Lap = [&](double& Into, size_t Step) {
        const TClock::time_point Now = TClock::now();
        Into += std::chrono::duration<double>(Now - Last).count();
        Last = Now;
        if (!Counter) return;
        const uint64_t Count = Counter();
        Phases.Counted[Step] += Count - LastCount;
        LastCount = Count;
    };
    TBackBuffer& B = BackBuffer;
    const bool Shaded = ShadingOn();
    const TFillKernel Kernel = FillKernel();
    if (Shaded) NoteAccepted(First, Count);
    ClearBackBuffer();
    Lap(Phases.Clear, 0);
    DrawPolysWith(First, Count, Kernel);
    Lap(Phases.SetUp, 1);
    FillSpansWith(Kernel);
    ReleaseBackPixels();
    Lap(Phases.Fill, 2);
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    if (Shaded) {
        PrepareShading(First, Count);
        ParallelRows(Rows, [](int32_t, int32_t Low, int32_t High) { ShadeRows(Low, High); });
        Lap(Phases.Shade, 3);
    }
    const TBitmap& Image = *B.Bitmap;
    const int32_t Height = Image.Height();
    ParallelRows(Height, [&](int32_t, int32_t Low, int32_t High) { Present(Image, Height - High, Height - Low); });
    Lap(Phases.Copy, 4);
    WhitenBackBuffer();
    Lap(Phases.White, 5);
}

} // namespace engine
