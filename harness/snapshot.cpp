/*
 * Copies the global back buffer into a record of its own and describes in words where two such
 * records differ. SnapshotBackBuffer takes pixels, depths, polygon numbers, spans and counters by
 * value, so a record stays valid when the buffer is cleared or filled again. CompareBackBuffers
 * goes through the same parts one by one and collects a note for each difference; an empty result
 * means equal. Where the layouts of both records agree, Runs turns differing cells into row and
 * column ranges.
 */
#include "harness/snapshot.h"

#include "engine/backbuffer.h"

#include <cstring>

namespace engine::harness {

TBackSnapshot SnapshotBackBuffer() {
    TBackSnapshot S;
    // The bitmap must exist by now, as the pointer is followed without a test.
    const TBitmap& B = *BackBuffer.Bitmap;
    S.Width = B.Width();
    S.Height = B.Height();
    S.RowBytes = B.RowBytes();
    // 24 bits give 3 bytes; 1, 4 or 15 bits give 0, as such a pixel does not fill whole bytes.
    S.PixelBytes = B.BitCount() % 8 == 0 ? B.BitCount() / 8 : 0;  // 0: pixels not compared one by one
    S.Columns = BackBuffer.ZBuffer.Columns();
    // The bitmap's rows from the bottom up, as the depth buffer's.
    for (int32_t R = 0; R < S.Height; ++R) {
        // Flips the row order: with a height of 4, row 0 comes from ScanLine(3).
        const uint8_t* Line = B.ScanLine(S.Height - 1 - R);
        S.Image.insert(S.Image.end(), Line, Line + S.RowBytes);
    }
    for (int32_t R = 0; R < BackBuffer.ZBuffer.Rows(); ++R) {
        S.Depths.insert(S.Depths.end(), BackBuffer.ZBuffer[R], BackBuffer.ZBuffer[R] + BackBuffer.ZBuffer.Columns());
        // Goes by the depth buffer's row count, so both buffers must have the same number of rows.
        S.Numbers.insert(S.Numbers.end(), BackBuffer.PolyBuffer[R], BackBuffer.PolyBuffer[R] + BackBuffer.PolyBuffer.Columns());
    }
    for (const TScanLine& L : BackBuffer.ScanLines) S.Spans.emplace_back(L.begin(), L.end());
    S.LineFill = BackBuffer.LineFill;
    S.Pixels = PixelCount;
    S.Polys = BackBuffer.PolyCount;
    S.Texture = BackBuffer.CurTex;
    return S;
}

namespace {

constexpr int32_t RunsShown = 8;  // runs named in full; the rest are counted

// The runs of Width-wide rows (Count cells in all) where Same(I) is false, as "row R columns
// A to B, ...", or nothing.
template <class TSame>
std::string Runs(int32_t Width, size_t Count, const TSame& Same) {
    std::string Out;
    int32_t Shown = 0, More = 0;
    size_t Cells = 0;
    // A run ends at its row's end even if the next row starts with a difference. At width 4,
    // differing cells 3, 4 and 5 give "row 0 column 3, row 1 columns 0 to 1 (3 pixels)". Width
    // must be above 0.
    for (size_t I = 0; I < Count;) {
        if (Same(I)) {
            ++I;
            continue;
        }
        const size_t Row = I / Width, First = I % Width;
        size_t Last = First;
        while (Last + 1 < static_cast<size_t>(Width) && !Same(Row * Width + Last + 1)) ++Last;
        // Counted before the limit is applied, so the total also covers runs that are not named.
        Cells += Last - First + 1;
        if (Shown < RunsShown) {
            Out += Out.empty() ? "" : ", ";
            Out += "row " + std::to_string(Row) + (First == Last ? " column " + std::to_string(First)
                                                                : " columns " + std::to_string(First) + " to " + std::to_string(Last));
            ++Shown;
        } else {
            ++More;
        }
        I = Row * Width + Last + 1;
    }
    if (More > 0) Out += " and " + std::to_string(More) + " more runs";
    if (!Out.empty()) Out += " (" + std::to_string(Cells) + (Cells == 1 ? " pixel)" : " pixels)");
    return Out;
}

// Comparing bytes tells 0.0 from -0.0 and lets a NaN equal itself, unlike ==. T should have no
// padding, since memcmp would read that too. Empty vectors skip the call, as their data pointer
// may be null.
template <class T>
bool SameBytes(const std::vector<T>& X, const std::vector<T>& Y) {
    return X.size() == Y.size() && (X.empty() || std::memcmp(X.data(), Y.data(), X.size() * sizeof(T)) == 0);
}

} // namespace

std::string CompareBackBuffers(const TBackSnapshot& Got, const TBackSnapshot& Expected) {
    const TBackSnapshot& A = Got;
    const TBackSnapshot& B = Expected;
    std::string Differ;
    const auto Note = [&Differ](const std::string& Part) { Differ += (Differ.empty() ? "" : "; ") + Part; };
    if (A.Width != B.Width || A.Height != B.Height || A.RowBytes != B.RowBytes)
        Note("size " + std::to_string(A.Width) + " x " + std::to_string(A.Height) + " against " + std::to_string(B.Width) +
             " x " + std::to_string(B.Height));
    if (A.Pixels != B.Pixels) Note("PixelCount " + std::to_string(A.Pixels) + " against " + std::to_string(B.Pixels));
    const int32_t W = A.Width;
    if (A.Image != B.Image) {
        std::string Where;
        // The offsets below come from Got's layout and are applied to both images, so equal sizes
        // are required before looking for places.
        if (A.Image.size() == B.Image.size() && W > 0 && A.PixelBytes > 0 && A.PixelBytes == B.PixelBytes) {
            const size_t Bytes = static_cast<size_t>(A.PixelBytes);
            const size_t Row = static_cast<size_t>(A.RowBytes);
            Where = Runs(W, static_cast<size_t>(W) * A.Height, [&](size_t I) {
                // With 10 pixels of 4 bytes and 40-byte rows, cell 13 is row 1, column 3, at
                // offset 40 + 12 = 52.
                const size_t At = I / W * Row + I % W * Bytes;
                return std::memcmp(A.Image.data() + At, B.Image.data() + At, Bytes) == 0;
            });
        }
        // Bytes beyond the last pixel of a row count as well; if only those differ, no run is
        // found and the note names no place.
        Note("pixels" + (Where.empty() ? std::string() : " at " + Where));
    }
    if (!SameBytes(A.Depths, B.Depths)) {
        std::string Where;
        if (A.Depths.size() == B.Depths.size() && A.Columns > 0 && A.Columns == B.Columns)
            Where = Runs(A.Columns, A.Depths.size(), [&](size_t I) { return std::memcmp(&A.Depths[I], &B.Depths[I], sizeof(float)) == 0; });
        Note("depths" + (Where.empty() ? std::string() : " at " + Where));
    }
    if (A.Numbers != B.Numbers) {
        std::string Where;
        if (A.Numbers.size() == B.Numbers.size() && A.Columns > 0 && A.Columns == B.Columns)
            Where = Runs(A.Columns, A.Numbers.size(), [&](size_t I) { return A.Numbers[I] == B.Numbers[I]; });
        Note("polygon numbers" + (Where.empty() ? std::string() : " at " + Where));
    }
    std::string SpanRows;
    if (A.Spans.size() != B.Spans.size()) {
        SpanRows = std::to_string(A.Spans.size()) + " rows against " + std::to_string(B.Spans.size());
    } else {
        // Rows are paired by index, which makes sense only with equal row counts; otherwise just
        // the two counts are reported.
        for (size_t R = 0; R < A.Spans.size(); ++R)
            if (!SameBytes(A.Spans[R], B.Spans[R])) SpanRows += (SpanRows.empty() ? "row " : ", ") + std::to_string(R);
    }
    if (!SpanRows.empty()) Note("spans (" + SpanRows + ")");
    if (A.LineFill != B.LineFill) Note("edge-point counts");
    if (A.Polys != B.Polys) Note("PolyCount " + std::to_string(A.Polys) + " against " + std::to_string(B.Polys));
    if (A.Texture != B.Texture) Note("CurTex " + std::to_string(A.Texture) + " against " + std::to_string(B.Texture));
    return Differ;
}

} // namespace engine::harness
