// A frame touches only what the last one wrote, yet ends exactly as after full clears and full
// white fills, whatever wrote to the back buffer between frames; and a frame allocates nothing.
#include "support.h"

#include "demo/demo.h"
#include "engine/parallel.h"
#include "images/png_write.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

// Over-aligned blocks: the C library's own on Windows, which has no std::aligned_alloc.
#ifdef _WIN32
void* AlignedBlock(size_t Align, size_t Size) { return _aligned_malloc(Size, Align); }
// Blocks from _aligned_malloc must go back through _aligned_free; passing one to std::free would
// corrupt the heap. That is why the aligned operator delete forms below call FreeAligned and not
// std::free.
void FreeAligned(void* P) { _aligned_free(P); }
#else
void* AlignedBlock(size_t Align, size_t Size) { return std::aligned_alloc(Align, Size); }
void FreeAligned(void* P) { std::free(P); }
#endif

// Every allocation of the program, counted while Counting is set.
std::atomic<bool> Counting{false};
std::atomic<int64_t> Allocations{0};

// Common path of the unaligned operator new forms. std::malloc(0) may return null, so an empty
// request asks for 1 byte; a null result then means only failure, and operator new must report
// that by throwing.
void* Allocate(size_t Size) {
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
    throw std::bad_alloc();
}

void* AllocateAligned(size_t Size, std::align_val_t Align) {
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
    const size_t A = static_cast<size_t>(Align);
    // std::aligned_alloc wants a size that is a multiple of the alignment, so Size is rounded up:
    // 100 bytes at 64 become (100 + 63) / 64 * 64 = 128. An empty request rounds to 0 and gets one
    // whole unit of A added instead.
    if (void* P = AlignedBlock(A, (Size + A - 1) / A * A + (Size == 0 ? A : 0))) return P;
    throw std::bad_alloc();
}

} // namespace

// These replacements have to stand at global scope and serve the whole program, GoogleTest and the
// standard library's containers included. Direct calls to std::malloc bypass them and are not
// counted.
void* operator new(size_t Size) { return Allocate(Size); }
void* operator new[](size_t Size) { return Allocate(Size); }
void* operator new(size_t Size, std::align_val_t Align) { return AllocateAligned(Size, Align); }
void* operator new[](size_t Size, std::align_val_t Align) { return AllocateAligned(Size, Align); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t) noexcept { FreeAligned(P); }
void operator delete[](void* P, std::align_val_t) noexcept { FreeAligned(P); }
void operator delete(void* P, size_t, std::align_val_t) noexcept { FreeAligned(P); }
void operator delete[](void* P, size_t, std::align_val_t) noexcept { FreeAligned(P); }

namespace engine::test {
namespace {

const std::string Assets = std::string(ENGINE_SOURCE_DIR) + "/assets";

// Everything a frame leaves that can be seen: the image it presented and the back buffer after
// the white fill.
struct TSeen {
    std::vector<TColor> Presented;
    TBackSnapshot Back;
};

// Colours of rows Top up to but not including Bottom, row by row from the left; a negative Bottom
// means down to the last row. The pixel-by-pixel path also serves bitmaps that are not 32-bit,
// which one of the disturbances produces.
std::vector<TColor> Colours(const TBitmap& B, int32_t Top = 0, int32_t Bottom = -1) {
    if (B.PixelFormat() == pf32bit && Top == 0 && Bottom < 0) return BitmapColours(B);
    std::vector<TColor> Out;
    for (int32_t Y = Top; Y < (Bottom < 0 ? B.Height() : Bottom); ++Y)
        for (int32_t X = 0; X < B.Width(); ++X) Out.push_back(B.LoadPixel(X, Y));
    return Out;
}

// One frame, presented whole or by bands of rows.
TSeen Frame(uint32_t Tick, bool ByRows) {
    TSeen S;
    if (ByRows) {
        const TBitmap& B = *BackBuffer.Bitmap;
        const size_t Width = static_cast<size_t>(B.Width());
        S.Presented.assign(Width * static_cast<size_t>(B.Height()), 0);
        // One counter per image row, starting at 0. They are atomic because bands may arrive from
        // several threads at once; the copies into Presented need no lock as long as no two bands
        // share a row, which the check after the frame verifies.
        std::vector<std::atomic<int32_t>> Seen(static_cast<size_t>(B.Height()));
        RunFrameRows(Tick, [&](const TBitmap& Image, int32_t Top, int32_t Bottom) {
            const std::vector<TColor> Band = Colours(Image, Top, Bottom);
            // A band starts at Width * Top in the row-major image: at width 616, row 10 begins at
            // element 6160.
            std::copy(Band.begin(), Band.end(), S.Presented.begin() + static_cast<ptrdiff_t>(Width * static_cast<size_t>(Top)));
            for (int32_t Y = Top; Y < Bottom; ++Y) Seen[static_cast<size_t>(Y)].fetch_add(1);
        });
        for (size_t Y = 0; Y < Seen.size(); ++Y) EXPECT_EQ(Seen[Y].load(), 1) << "image row " << Y << " presented";
    } else {
        RunFrame(Tick, [&](const TBitmap& Image) { S.Presented = Colours(Image); });
    }
    S.Back = SnapshotBackBuffer();
    return S;
}

// Writes to the back buffer between two frames, outside the frame's own paths.
struct TDisturbance {
    const char* Name;
    std::function<void()> Apply;
};

// RunFrames applies one entry between the second and third frame. The coordinates assume its 616 x
// 540 back buffer, and many lie close to an edge, where a touched range that is off by one would
// show.
const TDisturbance Disturbances[] = {
    {"nothing", [] {}},
    {"canvas fill",
     [] {
         TCanvas& C = BackBuffer.Bitmap->Canvas();
         C.Brush.Color = 0x123456;
         C.FillRect({3, 20, 610, 90});
     }},
    {"canvas picture",
     [] {
         TPicture P;
         P.Width = P.Height = 40;
         P.Pixels.assign(1600, 0xFF00AA11u);
         // Columns 590 to 629 reach 14 past the right edge of the 616-wide bitmap, so the picture
         // is clipped there; rows 500 to 539 end exactly on the last one.
         BackBuffer.Bitmap->Canvas().Draw(590, 500, P);
     }},
    {"guarded writers",
     [] {
         ClearBackBuffer();
         PutPixel(612, 3, 0xABCDEF);
         PutPixel(0, 539, 0x00FF00);
         SetDepth(1, 500, 0.75f);
         SetPolyNo(615, 10, 42);
         ReleaseBackPixels();
     }},
    {"set-up without filling",
     [] {
         // Unlike the next entry, this one never calls FillSpans, so the following frame has to
         // cope with whatever set-up left behind.
         ClearBackBuffer();
         SetUpCamera(30000);
         DrawPolys(0, FramePolygons);
         // Red points near the corners, where no frame draws.
         AddSpanPoint(1, 538, 0, 0.1f, 0, 0);
         AddSpanPoint(614, 538, 0, 0.1f, 0, 0);
         AddSpanPoint(3, 1, 0, 0.1f, 0, 0);
         ReleaseBackPixels();
     }},
    {"a span of one's own",
     [] {
         ClearBackBuffer();
         TSpan S;
         // Both ends lie outside columns 0 to 615, so filling has to clip the span on the left and
         // on the right.
         S.X[0] = -50;
         S.X[1] = 700;
         S.Z[0] = S.Z[1] = 0.1f;
         BackBuffer.ScanLines[7].push_back(S);
         FillSpans();
         ReleaseBackPixels();
     }},
    {"direct writes, then TouchWholeBackBuffer",
     [] {
         // Plain stores into the arrays and the bitmap's memory pass through no engine function
         // that could note them, so the entry must end by declaring the whole buffer touched.
         BackBuffer.ZBuffer[300][610] = 0.5f;
         BackBuffer.PolyBuffer[2][1] = 7;
         std::memset(BackBuffer.Bitmap->ScanLine(4), 0, 64);
         TouchWholeBackBuffer();
     }},
    {"bitmap resized", [] { BackBuffer.Bitmap->SetSize(300, 200); }},
    {"bitmap made 24-bit", [] { BackBuffer.Bitmap->SetPixelFormat(pf24bit); }},
};

// The frames of one run; Whole forces full clears and full white fills throughout.
std::vector<TSeen> RunFrames(const TDisturbance& D, int32_t Threads, bool ByRows, TFillKernel Kernel, bool Whole) {
    // The reset comes first because ResetEngine itself selects the fastest kernel and would undo
    // an earlier SetFillKernel.
    ResetEngine();
    SetThreadCount(Threads);
    SetFillKernel(Kernel);
    StartUp(616, 540, Assets);
    std::vector<TSeen> Out;
    // Two frames run before the disturbance, so there is a previous frame to track, and three
    // after it; the last tick goes backwards.
    const uint32_t Ticks[] = {0, 20000, 40000, 52000, 5000};
    for (size_t I = 0; I < std::size(Ticks); ++I) {
        if (I == 2) D.Apply();
        // Placed after the disturbance and repeated before each frame, so the reference run never
        // relies on tracking.
        if (Whole) TouchWholeBackBuffer();
        Out.push_back(Frame(Ticks[I], ByRows));
    }
    SetFillKernel(FastestFillKernel());
    SetThreadCount(1);
    ResetEngine();
    return Out;
}

// Plays the same five frames twice for each disturbance and way of running, once tracked and once
// with everything marked as touched, and compares them frame by frame. A difference in frame 0 or
// 1 precedes the disturbance and so points at the tracking alone.
TEST(Frame, TrackedClearsEndAsFullClearsAfterAnyWrite) {
    struct TWay {
        int32_t Threads;
        bool ByRows;
        TFillKernel Kernel;
    };
    const TFillKernel Fast = FastestFillKernel();
    for (const TDisturbance& D : Disturbances)
        for (const TWay& W : {TWay{1, false, Fast}, TWay{4, false, Fast}, TWay{4, true, Fast}, TWay{2, true, TFillKernel::Plain}}) {
            const std::vector<TSeen> Tracked = RunFrames(D, W.Threads, W.ByRows, W.Kernel, false);
            const std::vector<TSeen> Full = RunFrames(D, W.Threads, W.ByRows, W.Kernel, true);
            for (size_t F = 0; F < Full.size(); ++F) {
                const std::string Where = std::string(D.Name) + ", " + std::to_string(W.Threads) + " thread(s), " +
                                          (W.ByRows ? "by rows, " : "whole, ") + FillKernelName(W.Kernel) + ", frame " +
                                          std::to_string(F);
                EXPECT_TRUE(Tracked[F].Presented == Full[F].Presented) << Where << ": the presented images differ";
                EXPECT_TRUE(SameSnapshot(Tracked[F].Back, Full[F].Back)) << Where;
            }
        }
}

TEST(Frame, TheWhiteFillLeavesEveryPixelWhite) {
    // After a frame that drew over most of the image, and a canvas write, nothing but white
    // is left once the next frame has been whitened (frames that draw nothing there).
    for (int32_t Threads : {1, 3}) {
        ResetEngine();
        SetThreadCount(Threads);
        StartUp(616, 540, Assets);
        RunFrameRows(52000, [](const TBitmap&, int32_t, int32_t) {});
        BackBuffer.Bitmap->Canvas().Brush.Color = 0;
        // Blackens the top two rows across the full width between the frames, so the next white
        // fill must also cover pixels no frame drew.
        BackBuffer.Bitmap->Canvas().FillRect({0, 0, 616, 2});
        RunFrame(20000, nullptr);
        for (TColor C : Colours(*BackBuffer.Bitmap)) ASSERT_EQ(C, clWhite) << Threads << " thread(s)";
        SetThreadCount(1);
        ResetEngine();
    }
}

TEST(Frame, TheBitmapReportsOneChangePerFrameOnTheCallingThread) {
    for (int32_t Threads : {1, 4}) {
        ResetEngine();
        SetThreadCount(Threads);
        StartUp(616, 540, Assets);
        int32_t Changes = 0;
        bool Elsewhere = false;
        const std::thread::id Caller = std::this_thread::get_id();
        // Set after StartUp, so changes made while starting are not counted. Elsewhere stays true
        // once any call has come from another thread.
        BackBuffer.Bitmap->OnChange = [&](TBitmap&) {
            ++Changes;
            Elsewhere = Elsewhere || std::this_thread::get_id() != Caller;
        };
        RunFrameRows(52000, [](const TBitmap&, int32_t, int32_t) {});
        RunFrame(20000, nullptr);
        EXPECT_EQ(Changes, 2) << Threads << " thread(s)";
        EXPECT_FALSE(Elsewhere) << Threads << " thread(s)";
        // The handler refers to locals of this loop pass, so it must be gone before they are.
        BackBuffer.Bitmap->OnChange = nullptr;
        SetThreadCount(1);
        ResetEngine();
    }
}

// Warms up both RunFrameRows and RunFrame, then repeats them while counting. The counted ticks, in
// steps of 1000 and 4000, were all drawn in the warm-up, so no list should need to grow further.
TEST(Frame, FramesAllocateNothingOnceWarm) {
    for (int32_t Threads : {1, 4}) {
        ResetEngine();
        SetThreadCount(Threads);
        StartUp(616, 540, Assets);
        const auto Ignore = [](const TBitmap&, int32_t, int32_t) {};
        // One orbit to let the span lists and the scratch reach their size.
        for (uint32_t Tick = 0; Tick < 62832; Tick += 1000) {
            RunFrameRows(Tick, Ignore);
            RunFrame(Tick, nullptr);
        }
        Allocations = 0;
        Counting = true;
        for (uint32_t Tick = 0; Tick < 62832; Tick += 1000) RunFrameRows(Tick, Ignore);
        for (uint32_t Tick = 0; Tick < 62832; Tick += 4000) RunFrame(Tick, nullptr);
        // Counting stops before the check, since building a failure message allocates too.
        Counting = false;
        EXPECT_EQ(Allocations.load(), 0) << Threads << " thread(s)";
        SetThreadCount(1);
        ResetEngine();
    }
}

} // namespace
} // namespace engine::test
