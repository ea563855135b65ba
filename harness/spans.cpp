/*
 * Makes span rows and stored depths for tests, and checks the fill kernels against the plain one.
 * CompareKernels first records what PlainFillSpans leaves on one thread, then repeats the same
 * start state for each selectable kernel and thread count and compares snapshots. The random
 * makers draw from the caller's generator, so the order of draws determines the data.
 */
#include "harness/spans.h"

#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "harness/snapshot.h"

namespace engine::harness {

TSpan MakeSpan(int32_t X0, int32_t X1, float Z0, float Z1, float U0, float U1, float V0, float V1, int32_t Tex,
               int32_t PolyNo) {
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
    S.PolyNo = PolyNo;
    return S;
}

// Gives 0 to 5 spans that may overlap, run right to left or lie partly at negative columns.
std::vector<TSpan> RandomRow(std::mt19937& Random) {
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const auto Pick = [&](float Low, float High) { return Low + (High - Low) * Unit(Random); };
    std::vector<TSpan> Row;
    const int32_t Count = static_cast<int32_t>(Random() % 6);
    for (int32_t K = 0; K < Count; ++K) {
        // One draw after the other, so that every compiler makes the same spans.
        const float Reach = Random() % 4 == 0 ? 3000.0f : 400.0f;
        TSpan S;
        S.X[0] = static_cast<int32_t>(Pick(-Reach, Reach));
        S.X[1] = static_cast<int32_t>(Pick(-Reach, Reach));
        S.Z[0] = Pick(0.0005f, 0.2f);
        S.Z[1] = Pick(0.0005f, 0.2f);
        S.U[0] = Pick(-0.3f, 0.3f);
        S.U[1] = Pick(-0.3f, 0.3f);
        S.V[0] = Pick(-0.3f, 0.3f);
        S.V[1] = Pick(-0.3f, 0.3f);
        S.Tex = static_cast<int32_t>(Random() % 4);
        S.PolyNo = K;
        // The second draw happens only if the first fails, so reordering these tests changes every
        // later value from the generator.
        if (Random() % 9 == 0) S.Z[1] = 0.0f;
        else if (Random() % 7 == 0) S.Z[1] = S.Z[0];  // constant depth
        if (Random() % 5 == 0) S.U[1] = S.U[0] * 1e-3f;  // values near zero, many binades
        Row.push_back(S);
    }
    return Row;
}

std::vector<TStoredDepth> RandomStoredDepths(std::mt19937& Random, int32_t Width, int32_t Height, int32_t Count) {
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    std::vector<TStoredDepth> Stored;
    for (int32_t I = 0; I < Count; ++I) {
        const uint32_t R = Random();
        // Width * Height must be positive and fit in 32 bits. At width 10, cell 23 is column 3,
        // row 2. Cells may repeat.
        const int32_t At = static_cast<int32_t>(R % static_cast<uint32_t>(Width * Height));
        Stored.push_back({At % Width, At / Width, R % 7 == 0 ? -1.0f : 0.2f * Unit(Random)});
    }
    return Stored;
}

std::string CompareKernels(const std::vector<std::vector<TSpan>>& Rows, const std::vector<TStoredDepth>& Stored,
                           const std::vector<int32_t>& Threads) {
    // Rebuilds the whole start state before each fill, so no run sees what the previous one left.
    // Rows must not outnumber the back buffer's scan lines.
    const auto Start = [&] {
        ClearBackBuffer();
        for (const TStoredDepth& S : Stored) SetDepth(S.Column, S.Row, S.Depth);
        for (size_t R = 0; R < Rows.size(); ++R) BackBuffer.ScanLines[R] = Rows[R];
    };
    const TFillKernel Before = FillKernel();
    SetThreadCount(1);
    Start();
    PlainFillSpans();
    const TBackSnapshot Expected = SnapshotBackBuffer();
    // Comes after the snapshot, which holds its own copies.
    ReleaseBackPixels();
    std::string Differ;
    for (const TFillKernel Kernel : AllFillKernels()) {
        // A kernel that cannot be selected is skipped and leaves no trace in the result.
        if (!SetFillKernel(Kernel)) continue;
        for (const int32_t N : Threads) {
            SetThreadCount(N);
            Start();
            FillSpans();
            const std::string What = CompareBackBuffers(SnapshotBackBuffer(), Expected);
            ReleaseBackPixels();
            if (!What.empty())
                Differ += (Differ.empty() ? "" : "\n") + std::string("the ") + FillKernelName(Kernel) + " kernel on " +
                          std::to_string(N) + (N == 1 ? " thread" : " threads") + " against the plain kernel: " + What;
        }
    }
    SetThreadCount(1);
    // Puts back the caller's kernel; the thread count, in contrast, is left at 1.
    SetFillKernel(Before);
    return Differ;
}

} // namespace engine::harness
