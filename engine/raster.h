// Triangle set-up with edge walking into spans, and span filling with depth test and
// perspective-correct texturing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// One corner of the triangle being set up: screen X, Y (row, counted from the bottom), then
// after set-up Z = 1/W, U = U/W, V = V/W.
struct TTriVert {
    float X = 0, Y = 0, Z = 0, U = 0, V = 0;
};
extern TTriVert TriVerts[3];

// Sets up polygon PolyIndex of Polys: projects its corners, drops it unless every W exceeds 1
// (and every screen position fits a 32-bit integer), then walks its three edges into spans.
void DrawPoly(int32_t PolyIndex);
// DrawPoly for polygons First to First + Count - 1 in order, leaving everything as those calls
// one by one would; with several threads the edge walks are split by rows.
void DrawPolys(int32_t First, int32_t Count);
// Walks the edge from corner I to corner J of TriVerts, one point per row, both ends included.
void WalkEdge(int32_t I, int32_t J);
// Marks (X, Row) red and stores it as an end of the current polygon's span in Row.
void AddSpanPoint(int32_t X, int32_t Row, int32_t Tex, float Z, float U, float V);
// Fills every stored span into the back buffer and counts the pixels drawn in PixelCount.
void FillSpans();

// The ways of walking edges and filling spans. All give the same points, spans, pixels,
// depths, polygon numbers and counts, bit for bit:
//   Plain    the plain algorithm (PlainWalkEdge, PlainFillSpans), one pixel at a time through
//            the guarded accessors, on one thread: the reference, and slow;
//   Scalar   the portable fill: a loop for 32-bit textures, the accessors for other depths;
//   Avx2, Avx512, Neon, Simd128
//            Scalar with the runs of 32-bit textures drawn by a vector kernel: eight pixels
//            at a time on AVX2 processors, sixteen on AVX-512 ones, four on aarch64 (NEON)
//            and in a WebAssembly module built with SIMD.
enum class TFillKernel { Plain, Scalar, Avx2, Avx512, Neon, Simd128 };
// Every kernel, the plain one first, whether or not it runs here.
const std::vector<TFillKernel>& AllFillKernels();
// Whether this build and this processor run Kernel.
bool FillKernelAvailable(TFillKernel Kernel);
// The names of the kernels that run here, in the order of AllFillKernels: "plain, scalar, avx2".
std::string FillKernelsHere();
// The fastest kernel available, the default: Avx512, else Avx2, Neon or Simd128 where one
// runs, else Scalar.
TFillKernel FastestFillKernel();
// Chooses the kernel of the frames that follow (DrawPoly, DrawPolys and FillSpans read it when
// they start); returns false and changes nothing when Kernel does not run here.
bool SetFillKernel(TFillKernel Kernel);
TFillKernel FillKernel();
// "plain", "scalar", "avx2", "avx512", "neon" or "simd128".
const char* FillKernelName(TFillKernel Kernel);
// The kernel of that name; false for any other text.
bool FillKernelByName(const std::string& Name, TFillKernel& Kernel);

// The plain algorithms that every other path is held to. PlainWalkEdge: every row of the edge
// from corner I to corner J of TriVerts, one AddSpanPoint each. PlainFillSpans: every pixel of
// every stored span by the one pixel rule, through GetDepth, SetDepth, SetPolyNo and PutPixel,
// counting the pixels drawn in PixelCount.
void PlainWalkEdge(int32_t I, int32_t J);
void PlainFillSpans();

} // namespace engine
