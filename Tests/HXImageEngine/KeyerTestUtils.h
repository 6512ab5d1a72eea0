#pragma once

// Drawn photographs and the default key shared by the keyer's tests: subject patches over an
// unevenly lit backdrop, their preview-sized and channel-swapped copies, and the thread count.

#include "EngineTestUtils.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace hvn::image::test {

struct Rgb {
    double r, g, b;
};

constexpr Rgb kGreenBackdrop{45, 175, 60};
constexpr Rgb kBlueBackdrop{30, 70, 170};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kSkin{205, 150, 120};
constexpr Rgb kHair{40, 30, 25};

inline void Put(std::uint8_t* p, Rgb c, double a = 255)
{
    p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
    p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
    p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
    p[3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0L, 255L));
}

inline Rgb Scale(Rgb c, double s)
{
    return {c.r * s, c.g * s, c.b * s};
}

inline Rgb Mix(Rgb a, Rgb b, double share)
{
    return {a.r * share + b.r * (1 - share), a.g * share + b.g * (1 - share), a.b * share + b.b * (1 - share)};
}

// Light on the backdrop: falls off from left to right, with a soft shadow below the subject.
inline double Lighting(int x, int y, int width, int height)
{
    const double falloff = 1.0 - 0.35 * x / width;
    const double dx = (x - width * 0.5) / (width * 0.3);
    const double dy = (y - height * 0.9) / (height * 0.25);
    return falloff * (1.0 - 0.35 * std::exp(-(dx * dx + dy * dy)));
}

// A photograph of three subject patches (grey, skin, hair) over an unevenly lit backdrop. In units
// of width / 256: patches over [16, 48) x [24, 56) and its copies shifted by 64 and 128 in x.
inline std::unique_ptr<HXImage8> Photo(Rgb backdrop, int width = 1024, int height = 640)
{
    return MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        const Rgb subjects[3] = {kGrey, kSkin, kHair};
        const int unit = std::max(1, width / 256);
        const int patch = x / (64 * unit);
        const int u = x % (64 * unit);
        if (patch < 3 && u >= 16 * unit && u < 48 * unit && y >= 24 * unit && y < 56 * unit)
            Put(p, subjects[patch]);
        else
            Put(p, Scale(backdrop, Lighting(x, y, width, height)));
    });
}

inline bool InSubject(int x, int y, int unit, int margin)
{
    const int u = x % (64 * unit);
    return x / (64 * unit) < 3 && u >= 16 * unit - margin && u < 48 * unit + margin && y >= 24 * unit - margin &&
           y < 56 * unit + margin;
}

inline int Render(HXImageKeyer& keyer)
{
    return keyer.Render();
}

// Default key of a new project: automatic colour, detail 1, full removal, softness 67 %.
inline int Key(HXImage8& image, HXKeyColor color = HXKeyColorAuto, double greyDetail = 0.0,
        HXDownsampleFactor factor = HXDownsampleFactor0)
{
    HXImageKeyer keyer(image, image, Tables(), factor);
    keyer.SetAutoColorDifferenceKey(color, 1.0, greyDetail, 0.33);
    return Render(keyer);
}

// Mean of each 4 x 4 block: a factor-3 sized copy.
inline std::unique_ptr<HXImage8> Quarter(const HXImage8& image)
{
    return MakeImage(image.Width() / 4, image.Height() / 4, [&](int x, int y, std::uint8_t* p) {
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    sum += PixelAt(image, x * 4 + dx, y * 4 + dy)[c];
            p[c] = static_cast<std::uint8_t>((sum + 8) / 16);
        }
    });
}

// The same pixels in the other channel order: bytes 0 and 2 swapped.
inline std::unique_ptr<HXImage8> SwapRedBlue(const HXImage8& image)
{
    const HXPixelChannelOrder order =
        image.PixelChannelOrder() == HXPixelChannelOrderBGRA ? HXPixelChannelOrderRGBA : HXPixelChannelOrderBGRA;
    auto swapped = std::make_unique<HXImage8>(image.Width(), image.Height(), order, false);
    for (std::size_t i = 0; i < image.BufferByteSize(); i += 4) {
        const std::uint8_t* p = image.Buffer() + i;
        std::uint8_t* q = swapped->Buffer() + i;
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = p[3];
    }
    return swapped;
}

// Mean |alpha| difference (levels) between the factor-3 key of the photograph reduced 4 x 4 and its
// full key reduced the same way.
inline double PreviewAlphaError(const HXImage8& photo)
{
    auto full = Clone(photo);
    auto preview = Quarter(photo);
    if (Key(*full) != HXResultOk || Key(*preview, HXKeyColorAuto, 0.0, HXDownsampleFactor3) != HXResultOk)
        return 255.0;
    auto reduced = Quarter(*full);
    double error = 0;
    for (int y = 0; y < preview->Height(); ++y)
        for (int x = 0; x < preview->Width(); ++x)
            error += std::abs(PixelAt(*preview, x, y)[3] - PixelAt(*reduced, x, y)[3]);
    return error / (preview->Width() * preview->Height());
}

class ThreadCount {
public:
    explicit ThreadCount(int n) { SetEngineThreadCount(n); }
    ~ThreadCount() { SetEngineThreadCount(0); }
};

} // namespace hvn::image::test
