/*
 * Blurs only the colour of an image with four bytes per pixel, leaving brightness alone. A first
 * parallel pass splits every pixel into alpha-weighted Cb and Cr planes plus an alpha plane, all
 * in one buffer. These planes are box-blurred, and a second parallel pass divides the chroma by
 * the blurred alpha. It then adds only the change against each pixel's own chroma back through the
 * inverse transform.
 */
#include "kernels/KeyerArguments.h"
#include "kernels/Primitives.h"

#include <atomic>
#include <vector>

namespace hvn::image::kernels {

namespace {

// UV blur: chroma (full-range YCbCr, BT.601) is blurred, luma is kept. The colour change is added
// to the original bytes, so a region of even chroma keeps its bytes exactly.

std::uint8_t ChromaBlue(int r, int g, int b)
{
    // The three weights sum to zero, so any grey pixel (r == g == b) gives exactly 128.
    return static_cast<std::uint8_t>(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128);
}

std::uint8_t ChromaRed(int r, int g, int b)
{
    // As for blue, the weights cancel on grey, giving 128; the +128 before the shift rounds.
    return static_cast<std::uint8_t>(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);
}

} // namespace

int YUVBlur(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    // A radius scaled to zero leaves the image unchanged, but the type is still checked first.
    const int radius = ScaledRadius(op.Arg(0), ctx);
    const int type = static_cast<int>(op.Arg(1));
    if (type < HXYUVBlurHorizontal || type > HXYUVBlurGaussian)
        return HXResultBadArgument;
    if (radius == 0)
        return HXResultOk;
    // Gaussian blurs both ways and is approximated by three box passes.
    const bool horizontal = type != HXYUVBlurVertical;
    const bool vertical = type != HXYUVBlurHorizontal;
    const int passes = type == HXYUVBlurGaussian ? 3 : 1;
    const int ri = image.RedIndex();
    const int bi = image.BlueIndex();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;

    // Planes: chroma blue, chroma red (weighted by alpha), alpha. Made before any parallel work.
    std::vector<std::uint8_t> planes(count * 3u);
    std::uint8_t* cb = planes.data();
    std::uint8_t* cr = cb + count;
    std::uint8_t* alpha = cr + count;
    const std::uint8_t* multiply = ctx.tables.MultiplyTable();
    // Each chunk keeps a local flag and touches the shared atomic at most once.
    std::atomic<bool> anyTranslucent{false};
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        int translucent = 0;
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = image.Row(y);
            const std::size_t row = static_cast<std::size_t>(y) * image.width;
            for (int x = 0; x < image.width; ++x, p += 4) {
                const std::uint8_t a = p[3];
                // Alpha sits in the high byte and the chroma in the low byte, so the index stays
                // below 65536.
                cb[row + x] = multiply[(a << 8) | ChromaBlue(p[ri], p[1], p[bi])];
                cr[row + x] = multiply[(a << 8) | ChromaRed(p[ri], p[1], p[bi])];
                alpha[row + x] = a;
                translucent |= a != 255;
            }
        }
        if (translucent)
            anyTranslucent.store(true, std::memory_order_relaxed);
    });
    const bool translucentRows = anyTranslucent.load();
    const auto plane = [&](std::uint8_t* data) {
        return PlaneView{data, image.width, image.height, 1, static_cast<std::ptrdiff_t>(image.width)};
    };
    for (std::uint8_t* data : {cb, cr})
        if (const int result = BoxBlurPlane(plane(data), radius, horizontal, vertical, passes, ctx.threads))
            return result;
    // Weights are only needed where some pixel is not opaque.
    if (translucentRows)
        if (const int result = BoxBlurPlane(plane(alpha), radius, horizontal, vertical, passes, ctx.threads))
            return result;

    // The image is first written in this pass, so a blur failure above leaves it untouched.
    const std::uint8_t* divide = ctx.tables.DivideTable();
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* p = image.Row(y);
            const std::size_t row = static_cast<std::size_t>(y) * image.width;
            for (int x = 0; x < image.width; ++x, p += 4) {
                // When every pixel is opaque the alpha plane is never blurred, so 255 stands in
                // for it.
                const int a = translucentRows ? alpha[row + x] : 255;
                if (a == 0 || p[3] == 0)
                    continue; // nothing to take chroma from, or nothing to show
                const int r = p[ri];
                const int g = p[1];
                const int b = p[bi];
                // In an even region the blurred and own chroma match, du and dv are 0, and every
                // rounded term below shifts to 0.
                const int du = divide[(a << 8) | cb[row + x]] - ChromaBlue(r, g, b);
                const int dv = divide[(a << 8) | cr[row + x]] - ChromaRed(r, g, b);
                // Inverse BT.601 in Q16: R += 1.402 V, G -= 0.344 U + 0.714 V, B += 1.772 U.
                const int nr = r + ((91881 * dv + 32768) >> 16);
                // For example, dv = 10 gives (918810 + 32768) >> 16 = 14, so red rises by 14.
                const int ng = g - ((22554 * du + 46802 * dv + 32768) >> 16);
                const int nb = b + ((116130 * du + 32768) >> 16);
                // The added change can push a channel outside 0..255, so each one is clamped.
                p[ri] = static_cast<std::uint8_t>(std::clamp(nr, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(ng, 0, 255));
                p[bi] = static_cast<std::uint8_t>(std::clamp(nb, 0, 255));
            }
        }
    });
    return HXResultOk;
}

} // namespace hvn::image::kernels
