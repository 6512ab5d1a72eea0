// Matte clean-up after the key: crop, levels, blur and erosion of alpha alone.

#include "kernels/KeyerArguments.h"
#include "kernels/Primitives.h"

namespace hvn::image::kernels {

// The integer rectangle x0 = trunc(left w), y0 = trunc(top h), x1 = trunc(w - right w),
// y1 = trunc(h - bottom h) keeps its alpha; everything outside becomes transparent.
int AlphaCrop(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const double left = Finite(op.Arg(0), 0.0, 1.0, 0.0);
    const double top = Finite(op.Arg(1), 0.0, 1.0, 0.0);
    const double right = Finite(op.Arg(2), 0.0, 1.0, 0.0);
    const double bottom = Finite(op.Arg(3), 0.0, 1.0, 0.0);
    const double w = image.width;
    const double h = image.height;
    const int x0 = std::clamp(static_cast<int>(left * w), 0, image.width);
    const int y0 = std::clamp(static_cast<int>(top * h), 0, image.height);
    const int x1 = std::clamp(static_cast<int>(w - right * w), x0, image.width);
    const int y1 = std::clamp(static_cast<int>(h - bottom * h), y0, image.height);
    if (x0 == 0 && y0 == 0 && x1 == image.width && y1 == image.height)
        return HXResultOk;
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* p = image.Row(y);
            const bool inside = y >= y0 && y < y1;
            for (int x = 0; x < image.width; ++x, p += 4)
                if (!inside || x < x0 || x >= x1)
                    p[3] = 0;
        }
    });
    return HXResultOk;
}

// Alpha levels: a' = clamp((a / 255 - black) / (white - black), 0, 1) * 255; with white at or
// below black, a threshold at black.
int AlphaSuperContrast(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const double black = Finite(op.Arg(0), 0.0, 1.0, 0.0);
    const double white = Finite(op.Arg(1), 0.0, 1.0, 1.0);
    if (black == 0.0 && white == 1.0)
        return HXResultOk;
    std::uint8_t table[256];
    for (int a = 0; a < 256; ++a) {
        const double v = a / 255.0;
        const double level = white > black ? (v - black) / (white - black) : (v >= black ? 1.0 : 0.0);
        table[a] = static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
    }
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* p = image.Row(y);
            for (int x = 0; x < image.width; ++x, p += 4)
                p[3] = table[p[3]];
        }
    });
    return HXResultOk;
}

int AlphaStackBlur(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const int radius = ScaledRadius(op.Arg(0), ctx);
    const bool horizontal = op.Arg(1) != 0.0;
    const bool vertical = op.Arg(2) != 0.0;
    if (radius == 0 || (!horizontal && !vertical))
        return HXResultOk;
    return StackBlurImage(image, radius, horizontal, vertical, HXChannelsAlpha, ctx.threads);
}

// Grey erosion (shrink), dilation (grow) or erosion then dilation (an opening, which removes
// specks smaller than the distance and keeps the rest of the matte where it was).
int WhiteErode(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const int direction = static_cast<int>(op.Arg(0));
    if (direction < HXWhiteErodeShrink || direction > HXWhiteErodeShrinkThenGrow)
        return HXResultBadArgument;
    const int distance = ScaledRadius(op.Arg(1), ctx);
    if (distance == 0)
        return HXResultOk;
    const PlaneView alpha = AlphaPlane(image);
    if (direction != HXWhiteErodeGrow)
        if (const int result = ErodePlane(alpha, distance, ctx.threads))
            return result;
    if (direction != HXWhiteErodeShrink)
        return DilatePlane(alpha, distance, ctx.threads);
    return HXResultOk;
}

} // namespace hvn::image::kernels
