#pragma once

// The keyer's arguments as its kernels read them: radii in this render's pixels, values held to
// their range.

#include "kernels/Kernels.h"

#include <algorithm>
#include <cmath>

namespace hvn::image::kernels {

// A radius or distance given in full-resolution pixels, in pixels of this render.
inline int ScaledRadius(double value, const KernelContext& ctx)
{
    if (!(value > 0.0))
        return 0;
    return static_cast<int>(std::lround(std::min(value * ctx.scale, 1.0e6)));
}

// A finite value limited to [low, high]; NaN becomes `fallback`.
inline double Finite(double value, double low, double high, double fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

} // namespace hvn::image::kernels
