#include "engine/floatsteps.h"

#include <cmath>

namespace engine {

namespace {

using Ext = long double;

// The interval of exact sums [Low, High] that round to the float grid of spacing Ulp of the
// region holding X (floats of one binade, or the subnormals with the lowest normal binade),
// kept one spacing inside the region's ends.
void GridRegion(float X, Ext& Low, Ext& High, Ext& Ulp) {
    const Ext A = std::fabs(static_cast<Ext>(X));
    if (A < 0x1p-125L) {
        Ulp = 0x1p-149L;
        Low = -0x1p-125L + Ulp;
        High = 0x1p-125L - Ulp;
        return;
    }
    int E = 0;
    std::frexp(A, &E);  // A in [2^(E-1), 2^E)
    Ulp = std::ldexp(1.0L, E - 24);
    const Ext Bottom = std::ldexp(1.0L, E - 1) + Ulp, Top = std::ldexp(1.0L, E) - Ulp;
    if (X > 0) {
        Low = Bottom;
        High = Top;
    } else {
        Low = -Top;
        High = -Bottom;
    }
}

} // namespace

float RepeatAdd(float X, float D, uint64_t N) {
    if (N == 0) return X;
    // Infinite or NaN operands, and a zero step, reach their fixed point in one addition.
    if (!std::isfinite(X) || !std::isfinite(D) || D == 0.0f) return X + D;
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
