#include "engine/floatsteps.h"

#include <bit>
#include <cmath>

namespace engine {

namespace {

using Ext = long double;

// The interval of exact sums [Low, High] that round to the float grid of spacing Ulp of the
// region holding X (floats of one binade, or the subnormals with the lowest normal binade),
// kept one spacing inside the region's ends.
void GridRegion(float X, Ext& Low, Ext& High, Ext& Ulp) {
    const uint32_t Biased = (std::bit_cast<uint32_t>(X) >> 23) & 0xFF;
    if (Biased <= 1) {
        Ulp = 0x1p-149L;
        Low = -0x1p-125L + Ulp;
        High = 0x1p-125L - Ulp;
        return;
    }
    // |X| in [2^(Biased - 127), 2^(Biased - 126)), spacing 2^(Biased - 150).
    Ulp = Biased > 23 ? std::bit_cast<float>((Biased - 23) << 23) : std::bit_cast<float>(1u << (Biased - 1));
    const Ext Bottom = static_cast<Ext>(std::bit_cast<float>(Biased << 23));
    const Ext BottomEdge = Bottom + Ulp, TopEdge = 2 * Bottom - Ulp;
    if (X > 0) {
        Low = BottomEdge;
        High = TopEdge;
    } else {
        Low = -TopEdge;
        High = -BottomEdge;
    }
}

} // namespace

float RepeatAdd(float X, float D, uint64_t N) {
    if (N == 0) return X;
    // Infinite or NaN operands, and a zero step, reach their fixed point in one addition.
    if (!std::isfinite(X) || !std::isfinite(D) || D == 0.0f) return X + D;
    if (N <= 16) {
        for (; N > 0; --N) X = X + D;
        return X;
    }
    while (N > 0) {
        X = X + D;
        --N;
        if (N == 0 || !std::isfinite(X)) break;
        if (X + D == X) return X;  // a fixed point: every later step gives X again
        // Inside one grid region every step is the same, except that a sum halfway between
        // two grid points goes to the even one: from an odd point the first step differs.
        // Two equal steps from X, both with their sums inside the region, settle it.
        Ext Low, High, Ulp;
        GridRegion(X, Low, High, Ulp);
        const Ext Next = static_cast<Ext>(X) + D;
        if (Next < Low || Next > High) continue;
        const float After = X + D;
        const Ext Step = static_cast<Ext>(After) - X;
        const Ext Next2 = static_cast<Ext>(After) + D;
        if (Next2 < Low || Next2 > High || static_cast<Ext>(After + D) - After != Step) continue;
        // Sums X + k * Step + D for k = 0 .. M - 1 stay inside [Low, High].
        const Ext Room = Step > 0 ? (High - Next) / Step : (Low - Next) / Step;
        const Ext Fits = std::floor(Room) + 1;
        const uint64_t M = Fits >= static_cast<Ext>(N) ? N : static_cast<uint64_t>(Fits);
        X = static_cast<float>(static_cast<Ext>(X) + static_cast<Ext>(M) * Step);
        N -= M;
    }
    return X;
}

} // namespace engine
