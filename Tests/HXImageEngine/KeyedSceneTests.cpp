// The default key chain on generated photographs with known alpha (the keying scenes' generator),
// some stored as JPEG by Qt as the keying scenes are.

#include "KeyerTestUtils.h"
#include "KeyingScenes.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"
#include "kernels/PixelSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;

namespace {

using lumora::keying::Region;
using lumora::keying::SceneKind;

struct Generated {
    lumora::keying::Scene scene;
    std::unique_ptr<HXImage8> photo;
    bool blue = false;
};

// The photograph of `spec`, as stored at `quality` where it is a JPEG (85: the blocks and chroma the
// keying scenes have).
Generated Generate(const lumora::keying::SceneSpec& spec, double megapixels, int quality = 85)
{
    Generated g;
    const bool blue = spec.blueScreen;
    const bool jpeg = spec.jpeg;
    g.scene = lumora::keying::MakeScene(spec, megapixels);
    g.photo = std::make_unique<HXImage8>(g.scene.width, g.scene.height, HXPixelChannelOrderBGRA, false);
    std::memcpy(g.photo->Buffer(), g.scene.photo.data(), g.scene.photo.size());
    if (jpeg) {
        const QImage photo(g.photo->Buffer(), g.scene.width, g.scene.height, g.scene.width * 4, QImage::Format_ARGB32);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(photo.save(&buffer, "JPG", quality));
        const QImage stored = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < g.scene.height; ++y)
            std::memcpy(g.photo->Buffer() + static_cast<std::size_t>(y) * g.scene.width * 4, stored.constScanLine(y),
                        static_cast<std::size_t>(g.scene.width) * 4);
    }
    g.blue = blue;
    return g;
}

Generated Generate(SceneKind kind, bool blue, double megapixels, unsigned seed, bool jpeg = false, int quality = 85)
{
    return Generate({"test", blue, jpeg, seed, kind}, megapixels, quality);
}

// The keying scene named `name`, at `megapixels`.
Generated GenerateStandard(const std::string& name, double megapixels)
{
    const std::vector<lumora::keying::SceneSpec> specs = lumora::keying::StandardScenes();
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [&](const lumora::keying::SceneSpec& s) { return s.name == name; });
    EXPECT_NE(spec, specs.end()) << name;
    return spec != specs.end() ? Generate(*spec, megapixels) : Generated{};
}

// The default key chain of a new project: the automatic key, then extended spill suppression on the
// backdrop's channel.
void KeyAndSuppress(HXImage8& image, bool blue, HXDownsampleFactor factor = HXDownsampleFactor0)
{
    ASSERT_EQ(Key(image, HXKeyColorAuto, 0.0, factor), HXResultOk);
    HXImageKeyer spill(image, image, Tables(), HXDownsampleFactor0);
    spill.SetSpillSuppression(blue ? HXChannelBlue : HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1);
    ASSERT_EQ(spill.Render(), HXResultOk);
}

// The photograph of `g` keyed by the default key chain.
std::unique_ptr<HXImage8> KeyedByDefault(const Generated& g)
{
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, g.blue);
    return keyed;
}

// Mean |alpha - truth| over the pixels of a region whose truth lies in (low, high).
double MeanAlphaError(const Generated& g, const HXImage8& keyed, Region region, int low = 0, int high = 255)
{
    double sum = 0;
    double count = 0;
    for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
        const int truth = g.scene.alpha[i];
        if (g.scene.foreground[i * 4 + 3] != region || truth <= low || truth >= high)
            continue;
        sum += std::abs(keyed.Buffer()[i * 4 + 3] - truth) / 255.0;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

// The share of a region's opaque pixels keyed below 0.9, and how many there are.
std::pair<double, double> OpaqueKeyedBelow(const Generated& g, const HXImage8& keyed, Region region)
{
    double below = 0, opaque = 0;
    for (std::size_t i = 0; i < g.scene.alpha.size(); ++i)
        if (g.scene.alpha[i] == 255 && g.scene.foreground[i * 4 + 3] == region) {
            below += keyed.Buffer()[i * 4 + 3] < 230;
            ++opaque;
        }
    return {below / std::max(1.0, opaque), opaque};
}

// Keyed alpha summed over the pixels of a region over their true alpha summed.
double Recall(const Generated& g, const HXImage8& keyed, Region region)
{
    double keyedSum = 0;
    double truthSum = 0;
    for (std::size_t i = 0; i < g.scene.alpha.size(); ++i)
        if (g.scene.foreground[i * 4 + 3] == region) {
            keyedSum += keyed.Buffer()[i * 4 + 3];
            truthSum += g.scene.alpha[i];
        }
    EXPECT_GT(truthSum, 255.0 * 1000);
    return keyedSum / std::max(1.0, truthSum);
}

// The alpha error's mean |step| from a pixel to the one below over its mean |step| to the one on
// its right, over pairs of partly covered pixels of a region: near 1 when the error has no
// direction, well above 1 for streaks along rows.
double RowStreak(const Generated& g, const HXImage8& keyed, Region region)
{
    const int w = g.scene.width;
    const auto partial = [&](std::size_t i) {
        return g.scene.foreground[i * 4 + 3] == region && g.scene.alpha[i] > 0 && g.scene.alpha[i] < 255;
    };
    const auto error = [&](std::size_t i) { return int(keyed.Buffer()[i * 4 + 3]) - int(g.scene.alpha[i]); };
    double steps[2] = {0, 0}, pairs[2] = {0, 0}; // along the row, down the column
    for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
        if (!partial(i))
            continue;
        const std::size_t next[2] = {i + 1, i + static_cast<std::size_t>(w)};
        for (int d = 0; d < 2; ++d)
            if ((d == 1 || static_cast<int>(i % w) + 1 < w) && next[d] < g.scene.alpha.size() && partial(next[d])) {
                steps[d] += std::abs(error(next[d]) - error(i));
                pairs[d] += 1;
            }
    }
    EXPECT_GT(pairs[0], 1000);
    return (steps[1] / std::max(1.0, pairs[1])) / std::max(1e-9, steps[0] / std::max(1.0, pairs[0]));
}

} // namespace

TEST(KeyedScenes, SameBytesOnAnyNumberOfThreads)
{
    // The portrait at 2 MP has enough hole candidates for the hole passes to run on every thread;
    // below that they run on one.
    // A JPEG's coarse colour brings in the detail from light: along each row before the key, which
    // reads the rows around each band's first and last before any band keys in place (keyed into
    // another image, it reads the photograph itself), and over bands of rows of their own after it.
    // Lit strands are read along their subject's line as D is made, there too, and in a JPEG from
    // the photograph's light, taken before any band keys in place.
    const struct {
        SceneKind kind;
        bool blue;
        double megapixels;
        bool jpeg;
        int most = 8; // the most threads it is keyed on
    } cases[] = {{SceneKind::Warm, false, 0.4, false},
                 {SceneKind::Wardrobe, true, 0.4, false},
                 {SceneKind::LowKey, false, 0.4, false},
                 {SceneKind::Portrait, true, 2.0, false},
                 // The veil's specks that end runs, read 16 rows into the bands beside.
                 {SceneKind::Portrait, false, 2.0, false},
                 {SceneKind::Fine, true, 0.5, true},
                 {SceneKind::Portrait, false, 2.0, true},
                 {SceneKind::LitStrands, false, 0.5, false},
                 {SceneKind::LitStrands, false, 0.5, true},
                 // A head wide enough for the spill to take lit hair's shares deep inside it.
                 {SceneKind::DarkShadows, false, 2.0, false},
                 // Rows of a head in shade joined across rows: on eight threads its bands are
                 // shorter than its columns are read, and so are a 1 MP frame's on sixteen, which
                 // has hundreds of pixels to join (the smaller frame has none).
                 {SceneKind::DarkShadows, false, 0.1, true},
                 {SceneKind::DarkShadows, false, 1.0, true, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.jpeg ? " JPEG" : ""));
        const Generated g = Generate(c.kind, c.blue, c.megapixels, 11, c.jpeg);
        std::unique_ptr<HXImage8> keyed[3];
        const int threads[3] = {1, 3, c.most};
        for (int t = 0; t < 3; ++t) {
            ThreadCount count(threads[t]);
            keyed[t] = Clone(*g.photo);
            KeyAndSuppress(*keyed[t], c.blue);
        }
        EXPECT_TRUE(SameBytes(*keyed[0], *keyed[1]));
        EXPECT_TRUE(SameBytes(*keyed[0], *keyed[2]));
        ThreadCount count(3);
        auto target = SolidImage(g.photo->Width(), g.photo->Height(), 90, 10, 200, 77);
        HXImageKeyer keyer(*g.photo, *target, Tables(), HXDownsampleFactor0);
        keyer.SetAutoColorDifferenceKey(HXKeyColorAuto, 1.0, 0.0, 0.33);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        HXImageKeyer spill(*target, *target, Tables(), HXDownsampleFactor0);
        spill.SetSpillSuppression(c.blue ? HXChannelBlue : HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1);
        ASSERT_EQ(spill.Render(), HXResultOk);
        EXPECT_TRUE(SameBytes(*keyed[0], *target)) << "keyed into another image";
    }
}

// The key and spill loops are built for the baseline instruction set, AVX2 and AVX-512 and chosen
// by the processor: a project keys to the same bytes on any machine. Builds this processor lacks
// cannot run here; the widest it has is compared with the baseline.
TEST(KeyedScenes, SameBytesWithEveryVectorBuild)
{
    namespace k = hvn::image::kernels;
    struct Limit {
        explicit Limit(k::VectorBuild build) { k::LimitVectorBuild(build); }
        ~Limit() { k::LimitVectorBuild(k::VectorBuild::Avx512); }
    };
    const struct {
        SceneKind kind;
        bool blue;
        HXDownsampleFactor factor;
        bool jpeg;
    } cases[] = {{SceneKind::Portrait, false, HXDownsampleFactor0, false},
                 {SceneKind::Warm, true, HXDownsampleFactor0, false},
                 {SceneKind::Wardrobe, false, HXDownsampleFactor3, false},
                 {SceneKind::LowKey, true, HXDownsampleFactor3, false},
                 {SceneKind::Fine, false, HXDownsampleFactor0, true},
                 {SceneKind::LowKey, true, HXDownsampleFactor0, true},
                 {SceneKind::LitStrands, false, HXDownsampleFactor0, false},
                 {SceneKind::LitStrands, false, HXDownsampleFactor3, false},
                 {SceneKind::LitStrands, false, HXDownsampleFactor0, true},
                 {SceneKind::DarkShadows, false, HXDownsampleFactor0, false},
                 {SceneKind::DarkShadows, true, HXDownsampleFactor3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.jpeg ? " JPEG" : ""));
        const Generated g = Generate(c.kind, c.blue, 0.5, 14, c.jpeg);
        std::unique_ptr<HXImage8> baseline;
        for (const k::VectorBuild build : {k::VectorBuild::Baseline, k::VectorBuild::Avx2, k::VectorBuild::Avx512}) {
            const Limit limit(build);
            if (k::WidestVectorBuild() != build)
                continue;
            std::unique_ptr<HXImage8> keyed = Clone(*g.photo);
            KeyAndSuppress(*keyed, c.blue, c.factor);
            if (!baseline)
                baseline = std::move(keyed);
            else
                EXPECT_TRUE(SameBytes(*baseline, *keyed)) << "build " << static_cast<int>(build);
        }
    }
}

// A factor-3 preview of a photograph with strands, warm soft edges and a flame keys like the full
// photograph downsampled.
TEST(KeyedScenes, PreviewAgreesWithFullRender)
{
    EXPECT_LT(PreviewAlphaError(*Generate(SceneKind::Warm, false, 1.0, 12).photo), 2.0);
}

// Where light falls off into vignetted corners the backdrop's D drops to a third and sensor noise
// is a far larger share of it: no speck of the plain backdrop may be keyed, while hair one pixel
// wide reaching into the dark stays.
namespace {

// 1 where a pixel of the true subject lies within `reach` pixels (a square): running maxima along
// rows, then columns.
std::vector<std::uint8_t> SubjectWithin(const Generated& g, int reach)
{
    const int w = g.scene.width;
    const int h = g.scene.height;
    std::vector<std::uint8_t> rows(g.scene.alpha.size()), near(g.scene.alpha.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t any = 0;
            for (int k = std::max(0, x - reach); k <= std::min(w - 1, x + reach); ++k)
                any |= g.scene.alpha[static_cast<std::size_t>(y) * w + k] != 0;
            rows[static_cast<std::size_t>(y) * w + x] = any;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t any = 0;
            for (int k = std::max(0, y - reach); k <= std::min(h - 1, y + reach); ++k)
                any |= rows[static_cast<std::size_t>(k) * w + x];
            near[static_cast<std::size_t>(y) * w + x] = any;
        }
    return near;
}

// Backdrop pixels more than `reach` pixels from any subject keyed above 0.1, from column `fromX` on.
int BackdropSpecksBeyond(const Generated& g, const HXImage8& keyed, int reach, int fromX = 0)
{
    const std::vector<std::uint8_t> near = SubjectWithin(g, reach);
    const int w = g.scene.width;
    int specks = 0;
    for (int y = 0; y < g.scene.height; ++y)
        for (int x = fromX; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            specks += !near[i] && keyed.Buffer()[i * 4 + 3] > 25;
        }
    return specks;
}

// Pixels of plain backdrop (more than 16 pixels from any subject) keyed above 0.1.
int PlainBackdropSpecks(const Generated& g, const HXImage8& keyed)
{
    return BackdropSpecksBeyond(g, keyed, 16);
}

// Backdrop pixels 3 to 16 pixels from the subject keyed above 0.1 (the measure's near-subject leak).
int NearSubjectSpecks(const Generated& g, const HXImage8& keyed)
{
    const std::vector<std::uint8_t> near = SubjectWithin(g, 16);
    const std::vector<std::uint8_t> edge = SubjectWithin(g, 2);
    int specks = 0;
    for (std::size_t i = 0; i < near.size(); ++i)
        specks += near[i] && !edge[i] && g.scene.alpha[i] == 0 && keyed.Buffer()[i * 4 + 3] > 25;
    return specks;
}

} // namespace

TEST(KeyedScenes, DimBackdropHasNoSpecklesAndKeepsItsStrands)
{
    for (const bool blue : {false, true}) {
        SCOPED_TRACE(blue ? "blue" : "green");
        const Generated g = Generate(SceneKind::LowKey, blue, 1.0, 13);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, blue);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionHair), 0.15);
    }
}

// Stored as a JPEG, a strand one pixel wide has its colour spread over the pixels beside it at a
// third of its strength or less, while its luma stays sharp: keyed from the colour alone, its core
// came out at half its alpha and its sides as a faint haze (the cords were off by 0.21, the hair of
// the portrait, of the fine scene and of the low-key shot by 0.23, 0.18 and 0.31).
TEST(KeyedScenes, JpegStrandsKeepTheirAlpha)
{
    const struct {
        SceneKind kind;
        bool blue;
        Region region;
        double error; // mean |alpha - truth| of the region at most
    } cases[] = {{SceneKind::Wardrobe, true, lumora::keying::RegionCord, 0.18},
                 {SceneKind::Portrait, false, lumora::keying::RegionHair, 0.22},
                 {SceneKind::Fine, false, lumora::keying::RegionHair, 0.165},
                 {SceneKind::LowKey, false, lumora::keying::RegionHair, 0.29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.blue ? " blue" : " green"));
        const Generated g = Generate(c.kind, c.blue, 2.0, 18, true);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, c.blue);
        EXPECT_LT(MeanAlphaError(g, *keyed, c.region), c.error);
    }
}

// Among hair in a JPEG the blocks spread each strand's colour over the gaps beside it, and a cell's
// noise of D, measured on those gaps, comes out several times the backdrop's: alpha started that many
// sigmas below the backdrop, so dark strands whose light showed them clearly keyed well below their
// share and the fainter ones not at all (partly covered hair was off by 0.263 and 0.257 here).
TEST(KeyedScenes, JpegStrandsAmongHairKeyAtTheirShare)
{
    const struct {
        double megapixels;
        double error; // mean |alpha - truth| of partly covered hair at most
    } cases[] = {{2.0, 0.253}, {4.0, 0.244}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.megapixels << " MP");
        const Generated g = Generate(SceneKind::LowKey, false, c.megapixels, 18, true);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionHair), c.error);
    }
}

// Dark hair that takes a lit green backdrop's light (green up, red and blue down) over a backdrop
// whose blue lies above its red: green and blue fall together as a strand's cover rises, and D moves
// by a third of the backdrop's D a unit of cover, so strands up to half covered keyed to nothing
// (the strongly lit strands' alpha came to 0.32 and 0.35 of the truth over the dim and the bright
// backdrop, with a mean error of 0.22 and 0.21; the moderately lit ones' to 0.52, error 0.16 and
// 0.15). Mid-brown hair, whose red overtakes the backdrop's blue only a third of the way along,
// reads short as well, lit or not (the unlit strands' error 0.11 and 0.09).
TEST(KeyedScenes, StrandsThatCarryTheBackdropsLightKeyAtTheirCover)
{
    for (const bool dim : {true, false}) {
        SCOPED_TRACE(dim ? "dim" : "bright");
        lumora::keying::SceneSpec spec{"lit", false, false, 19, SceneKind::LitStrands};
        spec.dim = dim;
        const Generated g = Generate(spec, 1.0);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        for (const Region region :
             {lumora::keying::RegionHair, lumora::keying::RegionLitHair, lumora::keying::RegionStronglyLitHair}) {
            SCOPED_TRACE(::testing::Message() << "region " << int(region));
            EXPECT_GT(Recall(g, *keyed, region), 0.85);
            EXPECT_LT(MeanAlphaError(g, *keyed, region), 0.075);
        }
    }
}

// Flyaways can rise several hundred pixels above their head: lit dark strands 1-2.6 px wide at a
// cover of 0.35-0.75 over a dim green backdrop with blue second, rising up to 400 px above two masses
// of the same hair (a photograph of the hair's own colour, seen as 56, 72, 28). Read along the line
// only within 192 px of the hair, the strands beyond 200 px keyed at 0.20 of their cover (mean error
// 0.31).
TEST(KeyedScenes, LitStrandsFarAboveTheirHeadKeyAtTheirCover)
{
    constexpr int width = 800, height = 500;
    const Rgb backdrop{38, 128, 66};
    const Rgb litHair{56, 72, 28};
    struct Strand {
        double x0, top, amp, wavelength, phase, lean, width, opacity;
    };
    std::mt19937 random(7);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    std::vector<Strand> strands;
    for (const double cx : {200.0, 600.0})
        for (int i = 0; i < 22; ++i)
            strands.push_back({cx + uniform(-130, 130), uniform(20, 200), uniform(4, 30), uniform(80, 300),
                               uniform(0, 6.283), uniform(-0.4, 0.4), uniform(1.0, 2.6), uniform(0.35, 0.75)});
    std::vector<double> alpha(std::size_t{width} * height);
    std::vector<bool> far(alpha.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            bool mass = false;
            double distance = 1e9; // from the nearer mass's outline, roughly
            for (const double cx : {200.0, 600.0}) {
                const double u = (px - cx) / 150, v = (py - 540) / 120;
                mass = mass || u * u + v * v <= 1;
                distance = std::min(distance, (std::sqrt(u * u + v * v) - 1) * 120);
            }
            double clear = 1;
            for (const Strand& s : strands) {
                const double w = py / s.wavelength * 6.283 + s.phase;
                const double centre = s.x0 + s.lean * (py - 500) + s.amp * std::sin(w);
                const double slope = s.lean + s.amp * 6.283 / s.wavelength * std::cos(w);
                const double across = std::abs(px - centre) / std::sqrt(1 + slope * slope);
                const double half = 0.5 * s.width * std::clamp((py - s.top) / 60, 0.3, 1.0);
                const double a = py > s.top ? std::clamp(half + 0.5 - across, 0.0, 1.0) * std::min(1.0, 2 * half) *
                                                  s.opacity
                                            : 0.0;
                clear *= 1 - a;
            }
            const std::size_t i = std::size_t{width} * y + x;
            alpha[i] = mass ? 1.0 : 1 - clear;
            far[i] = !mass && distance > 200;
        }
    std::normal_distribution<double> noise(0.0, 1.8);
    auto photo = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        const double light = 1.0 + 0.06 * std::sin((x + 0.5) / width * 5) - 0.05 * (y + 0.5) / height;
        const Rgb seen = Mix(litHair, Scale(backdrop, light), alpha[std::size_t{width} * y + x]);
        Put(p, {seen.r + noise(random), seen.g + noise(random), seen.b + noise(random)});
    });
    ASSERT_EQ(Key(*photo, HXKeyColorGreen), HXResultOk);
    double error = 0, count = 0, keyedSum = 0, truthSum = 0;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        if (!far[i] || alpha[i] < 0.1)
            continue;
        const double keyed = photo->Buffer()[i * 4 + 3] / 255.0;
        error += std::abs(keyed - alpha[i]);
        count += 1;
        keyedSum += keyed;
        truthSum += alpha[i];
    }
    ASSERT_GT(count, 2000);
    EXPECT_GT(keyedSum / truthSum, 0.85);
    EXPECT_LT(error / count, 0.1);
}

// Stored as a JPEG, the colour of lit dark strands is spread over the pixels beside them and
// quantised away, while their light stays sharp: near a subject darker than the backdrop a strand
// may show only as a thin dark line in the light. Read from the colour, the strongly lit dark
// strands keyed at 0.14 of their cover over a dim green backdrop (mean error 0.27), 0.31 over a
// bright one (0.22) and 0.14 beside the dark coat's shadow (0.26). With red second in the
// backdrop D reads their mixes nearly in proportion, yet the blocks spread them all the same
// (0.70 of their cover, error 0.11). The light read must key no speck of the blocky plain
// backdrop. Strands side by side, in a tuft, or too faint for a ridge have no bright light beside
// them; read by their light below the plate's where their chroma agrees, the strands key at 0.70
// of their cover over the dim backdrop (error 0.130), 0.83 over the bright one (0.079), 0.85 over
// the dim one with red second (0.093) and 0.49 beside the shadow (0.173), from 0.55 (0.170), 0.73
// (0.105), 0.76 (0.108) and 0.39 (0.195) with the ridges alone.
TEST(KeyedScenes, LitDarkStrandsInAJpegKeyFromTheirLight)
{
    const auto darkStrands = [](const Generated& g, const HXImage8& keyed, double& error, double& recall) {
        double sum = 0, count = 0, keyedSum = 0, truthSum = 0;
        for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
            const std::uint8_t* fg = &g.scene.foreground[i * 4];
            const int truth = g.scene.alpha[i];
            if (fg[3] != lumora::keying::RegionStronglyLitHair || fg[2] >= 90 || truth == 0 || truth == 255)
                continue;
            sum += std::abs(keyed.Buffer()[i * 4 + 3] - truth) / 255.0;
            count += 1;
            keyedSum += keyed.Buffer()[i * 4 + 3];
            truthSum += truth;
        }
        ASSERT_GT(count, 1000);
        error = sum / count;
        recall = keyedSum / truthSum;
    };
    const struct {
        SceneKind kind;
        bool dim;
        bool redSecond;
        double error;  // mean |alpha - truth| at most
        double recall; // keyed alpha over true alpha at least
    } cases[] = {{SceneKind::LitStrands, true, false, 0.136, 0.67},
                 {SceneKind::LitStrands, false, false, 0.084, 0.80},
                 {SceneKind::LitStrands, false, true, 0.0595, 0.94},
                 {SceneKind::LitStrands, true, true, 0.097, 0.82},
                 {SceneKind::DarkShadows, true, false, 0.18, 0.47}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.dim ? " dim" : " bright")
                                          << (c.redSecond ? ", red second" : ""));
        lumora::keying::SceneSpec spec{"lit", false, true, 23, c.kind};
        spec.dim = c.dim;
        spec.redSecond = c.redSecond;
        const Generated g = Generate(spec, 2.0);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        double error = 0, recall = 0;
        darkStrands(g, *keyed, error, recall);
        EXPECT_LT(error, c.error);
        EXPECT_GT(recall, c.recall);
        // (At this size the shadow's scene keys a few specks from its colour alone.)
        if (c.kind == SceneKind::LitStrands) {
            EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
        }
    }
}

// Thin mid-brown strands lit by a green backdrop, in a JPEG: the blocks spread each strand's colour
// over the pixels beside it, so D keys the strand at a fraction of its cover and the backdrop beside
// it at the rest. Over plain backdrop a window about a block wide holds too little light on average
// to be trusted, yet the cover it holds is the strands': the light moves it half way back onto
// them, none onto pixels keyed 0 or below 0.1. Before, over the dim backdrop (4 MP) the strands keyed at
// 0.715 of their cover (error 0.128) with 982 pixels' worth of cover beside them (now 0.728, 0.124
// and 880), and over the bright one (2 MP) with 314 beside them (now 306).
TEST(KeyedScenes, LitMidBrownStrandsInAJpegTakeBackTheCoverBesideThem)
{
    const struct {
        double megapixels;
        bool dim;
        double error;  // mean |alpha - truth| over the strands at most
        double recall; // keyed alpha over true alpha at least
        double beside; // alpha summed over the backdrop within 2 px of the strands at most
    } cases[] = {{4.0, true, 0.1265, 0.72, 930}, {2.0, false, 0.106, 0.92, 310}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.dim ? "dim" : "bright"));
        lumora::keying::SceneSpec spec{"lit", false, true, 23, SceneKind::LitStrands};
        spec.dim = c.dim;
        spec.redSecond = true;
        const Generated g = Generate(spec, c.megapixels);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        const int w = g.scene.width;
        const auto strand = [&](std::size_t i) {
            const std::uint8_t* fg = &g.scene.foreground[i * 4];
            const bool lit = fg[3] == lumora::keying::RegionStronglyLitHair || fg[3] == lumora::keying::RegionLitHair;
            return lit && fg[2] >= 90 && g.scene.alpha[i] != 0; // mid brown
        };
        double sum = 0, count = 0, keyedSum = 0, truthSum = 0, beside = 0;
        for (int y = 2; y < g.scene.height - 2; ++y)
            for (int x = 2; x < w - 2; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                const int truth = g.scene.alpha[i];
                const double alpha = keyed->Buffer()[i * 4 + 3];
                if (truth != 0) {
                    if (strand(i) && truth != 255) {
                        sum += std::abs(alpha - truth) / 255.0;
                        count += 1;
                        keyedSum += alpha;
                        truthSum += truth;
                    }
                    continue;
                }
                // Backdrop within 2 px of a strand, and not of the opaque heads.
                bool near = false, head = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const std::size_t j = static_cast<std::size_t>(y + dy) * w + static_cast<std::size_t>(x + dx);
                        near |= strand(j);
                        head |= g.scene.alpha[j] == 255;
                    }
                beside += near && !head ? alpha / 255.0 : 0.0;
            }
        ASSERT_GT(count, 1000);
        EXPECT_LT(sum / count, c.error);
        EXPECT_GT(keyedSum / truthSum, c.recall);
        EXPECT_LT(beside, c.beside);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
    }
}

// A head of dark hair lit by a dim backdrop beside its own soft shadow: under the head the plate
// falls off towards the shadow, and the hair's own D (a quarter of the lit backdrop's) with its
// noise comes to more than 0.4 of the plate's there. Its cells are still the line subject's own and
// keyed along its line, so the head comes out opaque (4.6 % of it keyed below 0.9, in patches, when
// they were taken for cells of crossing strands).
TEST(KeyedScenes, LitDarkHairBesideItsShadowKeysOpaque)
{
    const Generated g = Generate(SceneKind::DarkShadows, false, 1.0, 21);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, false);
    const auto [below, count] = OpaqueKeyedBelow(g, *keyed, lumora::keying::RegionBrown);
    ASSERT_GT(count, 1000);
    EXPECT_LT(below, 0.015);
}

// Lit dark hair over a dim green backdrop with red second: its darker parts carry more of the
// backdrop's light (green up, red and blue down), which moves D towards the backdrop's, so they key
// a little below opaque, in a JPEG in bands of blocks across the head (3.2 % of its opaque pixels
// below 0.9, 0.52 % in the raw photograph; 0.49 % and 0.16 % when read along the line), while
// their colour in all three channels lies beyond the hair's own along the line from the backdrop.
// Lit mid-brown hair before a dim blue backdrop is itself the colour of a mix with a warmer brown
// nearby, and a block-wide patch of its head keyed low (2.3 % of a 6-megapixel JPEG's opaque
// pixels, 0.68 % when read along the line inside the head). At 3 megapixels cells along that head's
// outline are warm enough to be taken for a sheer subject's mixes, and the unlit dark brown of
// another head lies on their line a quarter further, 20-30 levels: taken for their dye, it keyed the
// upper head 0.8-0.9 (2.4 % of the opaque pixels). Dark hair in the shade of a 2-megapixel JPEG
// reads a few levels warm in places (its red a JPEG's chroma error above its green, against a
// backdrop D of 55): taken for a warm subject, it kept the head's darker stripes from filling along
// their columns (0.74 % of the opaque pixels below 0.9).
TEST(KeyedScenes, LitDarkHairWhoseDarkerPartsCarryTheBackdropsLightKeysOpaque)
{
    const std::vector<lumora::keying::SceneSpec> specs = lumora::keying::StandardScenes();
    const struct {
        const char* name;
        double megapixels;
        double most; // share of the opaque pixels keyed below 0.9
    } cases[] = {{"strands-green-dim-red", 2.0, 0.003},
                 {"strands-green-dim-red-jpeg", 2.0, 0.01},
                 {"strands-blue-dim-jpeg", 6.0, 0.012},
                 {"strands-blue-dim-jpeg", 3.0, 0.01},
                 {"shadows-green-jpeg", 2.0, 0.004}};
    for (const auto& [name, megapixels, most] : cases) {
        SCOPED_TRACE(::testing::Message() << name << " at " << megapixels << " MP");
        const auto spec = std::find_if(specs.begin(), specs.end(),
                                       [&](const lumora::keying::SceneSpec& s) { return s.name == name; });
        ASSERT_NE(spec, specs.end());
        const Generated g = Generate(*spec, megapixels);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, spec->blueScreen);
        double below = 0, opaque = 0;
        for (std::size_t i = 0; i < g.scene.alpha.size(); ++i)
            if (g.scene.alpha[i] == 255) {
                below += keyed->Buffer()[i * 4 + 3] < 230;
                ++opaque;
            }
        ASSERT_GT(opaque, 10000);
        EXPECT_LT(below / opaque, most);
    }
}

// Lit mid-brown hair before a dim blue backdrop has a hard outline, but its shaded side reads as a
// mix of a warmer brown with the backdrop right past it and stays there far into the head: rows
// of it keyed 0.8-0.9 from the outline inwards, in a composite streaks of the background across
// the head's edge (1.3 % of the opaque pixels 5 to 24 px inside the outline along their row,
// 0.8 % once a run that reaches the line within its first quarter counts as a hard edge). A soft
// edge climbs across its whole width.
TEST(KeyedScenes, ShadedSideOfAHeadLitByTheBackdropKeysOpaqueToItsOutline)
{
    const Generated g = GenerateStandard("strands-blue-dim-jpeg", 6.0);
    ASSERT_TRUE(g.photo);
    const auto keyed = KeyedByDefault(g);
    const int w = g.scene.width;
    // Whether row y holds a transparent pixel (or one not opaque) within `reach` of x.
    const auto within = [&](int x, int y, int reach, bool transparent) {
        for (int k = std::max(0, x - reach); k <= std::min(w - 1, x + reach); ++k) {
            const int truth = g.scene.alpha[static_cast<std::size_t>(y) * w + k];
            if (transparent ? truth == 0 : truth != 255)
                return true;
        }
        return false;
    };
    double below = 0, inside = 0;
    for (int y = 0; y < g.scene.height; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (g.scene.alpha[i] != 255 || !within(x, y, 24, true) || within(x, y, 4, false))
                continue;
            below += keyed->Buffer()[i * 4 + 3] < 230;
            ++inside;
        }
    ASSERT_GT(inside, 50000);
    EXPECT_LT(below / inside, 0.01);
}

// Dark hair beside its shadow in a JPEG: the key reads some rows of its shaded side lower than the
// rows around them, and those rows' runs reach from the head's outline to opaque ends hundreds of
// pixels away in lighter shade than the line allows. Judged along their columns, against the rows
// above and below of the same colour, they fill (21 rows of the head with a tenth of its width or
// more keyed below 0.9, 0.75 % of its pixels, when judged along the row alone; 2 and 0.4 %).
TEST(KeyedScenes, RowsOfAHeadInShadeKeyedLowerThanTheirNeighboursFill)
{
    const Generated g = GenerateStandard("shadows-green-jpeg", 1.0);
    ASSERT_TRUE(g.photo);
    const auto keyed = KeyedByDefault(g);
    const int w = g.scene.width;
    double below = 0, opaque = 0;
    int streaks = 0;
    for (int y = 0; y < g.scene.height; ++y) {
        int low = 0, inRow = 0;
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (g.scene.alpha[i] == 255) {
                low += keyed->Buffer()[i * 4 + 3] < 230;
                ++inRow;
            }
        }
        below += low;
        opaque += inRow;
        streaks += low >= 20 && 10 * low >= inRow;
    }
    ASSERT_GT(opaque, 100000);
    EXPECT_LE(streaks, 8);
    EXPECT_LT(below / opaque, 0.0055);
}

// Before a blue backdrop the mixes of blond hair with it pass through grey, so grey cloth near the
// hair is told from them by the colour of an even grey cell nearby. Where strands cross the cloth
// the nearest such cell may hold a strand's darker mix with it: taken for the cloth's grey, it left
// the cloth below the hair keyed 0.7 in patches (2.2 % of its opaque pixels below 0.9 in a
// 2-megapixel portrait, 0.13 % in its JPEG; at 12 megapixels the cells are finer against the
// strands).
TEST(KeyedScenes, GreyClothUnderBlondStrandsKeysOpaque)
{
    const struct {
        const char* name;
        double megapixels;
        double most; // share of the cloth's opaque pixels keyed below 0.9
    } cases[] = {{"blue", 2.0, 0.006}, {"blue-jpeg", 2.0, 0.001}};
    for (const auto& [name, megapixels, most] : cases) {
        SCOPED_TRACE(::testing::Message() << name << " at " << megapixels << " MP");
        const Generated g = GenerateStandard(name, megapixels);
        ASSERT_TRUE(g.photo);
        const auto keyed = KeyedByDefault(g);
        const auto [below, opaque] = OpaqueKeyedBelow(g, *keyed, lumora::keying::RegionGreyCloth);
        ASSERT_GT(opaque, 50000);
        EXPECT_LT(below, most);
    }
}

// Lit dark hair before a dim blue backdrop beside its own shadow: its red rises as blue falls, so D
// reads most of a strand's cover, but in the shade the backdrop's D is small and faint strands fall
// below its noise allowance. All three channels read them with about half D's noise, and the hair's
// line stands well apart from the way shade moves the backdrop (strand error 0.083, and 0.082 over
// pixels under 0.3 covered, when only hair that D reads far short was read
// along its line).
TEST(KeyedScenes, FaintLitStrandsBeforeABlueBackdropInShadeKeyAtTheirCover)
{
    const Generated g = Generate(SceneKind::DarkShadows, true, 1.0, 21);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, true);
    EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionStronglyLitHair), 0.072);
    EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionStronglyLitHair, 0, 77), 0.07);
}

// A small JPEG's colour need not count as coarse (a 2-megapixel one's chroma steps 0.6 as far as its
// luma), yet it spreads a strand's colour over the backdrop beside it: lit hair there is not read
// along its line, or that backdrop keys as a halo (backdrop above 0.1 within 2 px of the strands
// half as much again: 11299 pixels, from 7531).
TEST(KeyedScenes, LitStrandsInASmallJpegGatherNoHalo)
{
    const std::vector<lumora::keying::SceneSpec> specs = lumora::keying::StandardScenes();
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [](const lumora::keying::SceneSpec& s) { return s.name == "strands-blue-bright-jpeg"; });
    ASSERT_NE(spec, specs.end());
    const Generated g = Generate(*spec, 2.0);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, true);
    const int w = g.scene.width, h = g.scene.height;
    int halo = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (g.scene.alpha[i] != 0 || keyed->Buffer()[i * 4 + 3] <= 25)
                continue;
            bool beside = false;
            for (int dy = -2; dy <= 2 && !beside; ++dy)
                for (int dx = -2; dx <= 2 && !beside; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    beside = yy >= 0 && yy < h && xx >= 0 && xx < w &&
                             g.scene.alpha[static_cast<std::size_t>(yy) * w + xx] != 0;
                }
            halo += beside;
        }
    EXPECT_LT(halo, 8500);
}

// A JPEG's luma carries the photograph's grain, and beside a soft edge the plate may sit a few levels
// off the backdrop's luma; light along a row must not gather the faint haze a JPEG's colour spreads
// beyond the edge onto a grain of light (specks of 0.1 to 0.14 on the program's sample photograph).
TEST(KeyedScenes, JpegGrainGathersNoSpecksOnThePlainBackdrop)
{
    for (const unsigned seed : {5u, 9u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const Generated g = Generate(SceneKind::Portrait, false, 2.0, seed, true, 90);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
    }
}

// A band where the backdrop's light falls off, narrower than two of the plate's cells at 2
// megapixels, lies within reach of a head of lit dark hair: the plate sits several levels above the
// band's trough, which reads as a mix along the hair's line. With the fall taken out that reading
// is only noise, and keyed at its allowance of noise it left specks of 0.1-0.15 down the whole band
// (1648 pixels on the green scene, 314 on the blue). The coat's soft shadow falls off within one
// cell, and the fill across the coat lay above the backdrop beside its edge by about that fall:
// its shade keyed in specks of 0.1-0.3 up to 30 pixels out (right of 0.6 of the width, more than
// 2 pixels from the coat: 594 pixels on the green scene, 510 on the blue). Even then the plate,
// straight between the centres of two cells over the band, lay about a tenth above its trough,
// whose shade keyed as specks down the band (218 pixels on the green scene, 79 on the blue) until
// the fine cells' brightest pixels told the trough.
TEST(KeyedScenes, FallOffBandBesideLitDarkHairGathersNoSpecks)
{
    const struct {
        const char* name;
        int most;           // plain backdrop, in the whole frame
        int mostBesideCoat; // beyond the coat's edge, right of 0.6 of the width
        double hairError;   // mean alpha error of the lit flyaways
        double edgeError;   // and of the coat's soft edge
    } cases[] = {{"shadows-green", 100, 450, 0.065, 0.128}, {"shadows-blue", 30, 450, 0.071, 0.142}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Generated g = GenerateStandard(c.name, 2.0);
        ASSERT_TRUE(g.photo);
        const auto keyed = KeyedByDefault(g);
        EXPECT_LT(PlainBackdropSpecks(g, *keyed), c.most);
        EXPECT_LT(BackdropSpecksBeyond(g, *keyed, 2, g.scene.width * 6 / 10), c.mostBesideCoat);
        // The shade taken out beside the subject takes none of its cover: the lit flyaways and
        // the coat's soft edge keep their alpha.
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionStronglyLitHair), c.hairError);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionDarkCloth, 0, 255), c.edgeError);
    }
}

// The backdrop darkens under a subject (its shadow), and the plate's cells next to the subject's
// edge, too covered to measure, are filled from all around, brighter than the backdrop beside the
// edge. At 2 megapixels a cell spans much of that shadow, and the fall carried on into such a cell
// lay short of a line's gate but past an area's: the backdrop beside the edge seeded against the
// fill and keyed as specks of 0.05-0.3 up to 15 pixels out (274 pixels beside the portrait's
// green-ish cloth, 250 beside the low-key shot's subject; none at 12 megapixels). At 0.3 megapixels
// the cloth's edge lies in a measured cell across which the backdrop's D rises from 57 to 70: the
// plate, straight between the cells' centres, read 64-67 beside the edge, and the shade there
// keyed as blotches 2-5 pixels out until the fine cells beside it told the fall.
TEST(KeyedScenes, ShadowUnderASubjectGathersNoSpecksBesideItsEdge)
{
    const struct {
        const char* name;
        double megapixels;
        int most;
    } cases[] = {{"green", 2.0, 25},      {"blue", 2.0, 25},      {"low-key-green", 2.0, 25},
                 {"low-key-blue", 2.0, 25}, {"green", 0.3, 11}, {"green-jpeg", 0.3, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << c.megapixels << " MP");
        const Generated g = GenerateStandard(c.name, c.megapixels);
        ASSERT_TRUE(g.photo);
        const auto keyed = KeyedByDefault(g);
        EXPECT_LT(NearSubjectSpecks(g, *keyed), c.most);
    }
}

// A portrait about 1 megapixel across (1154 pixels) leaves its last plate cell two columns wide, too
// narrow for a step of the noise to fit: read as no noise at all, it keyed the JPEG's colour at
// the frame's edge into specks of 0.1 to 0.13 in the last two columns.
TEST(KeyedScenes, LastColumnsOfAJpegGatherNoSpecks)
{
    const struct {
        bool blue;
        unsigned seed;
    } cases[] = {{false, 4}, {false, 7}, {true, 5}, {true, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.blue ? "blue" : "green") << " seed " << c.seed);
        const Generated g = Generate(SceneKind::Portrait, c.blue, 1.0, c.seed, true, 90);
        ASSERT_EQ(g.scene.width % 64, 2);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, c.blue);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
    }
}

// Warm subjects have D below 0: read as neutral, their soft edges would turn hard and sheer warm
// fabric opaque. Judged against the nearby subject colour they keep their gradation.
TEST(KeyedScenes, WarmSubjectsKeepSoftAndHalfTransparentEdges)
{
    for (const bool blue : {false, true}) {
        SCOPED_TRACE(blue ? "blue" : "green");
        const Generated g = Generate(SceneKind::Warm, blue, 1.0, 14);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, blue);
        // Over the partly covered pixels; read as neutral they were off by about 0.2 (skin, flame)
        // and 0.4 (the scarf, which has no opaque part to be judged against but its densest folds;
        // stretched to the opaque end like a colour that is not known, 0.3).
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionSkin, 0, 255), 0.18);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionFlame, 0, 255), 0.22);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionWarmVeil, 0, 255), 0.27);
    }
}

// Spill suppression takes a cast off a grey and off dark brown hair lying over a face, and leaves
// saturated yellow, cyan and khaki, and skin, at their true colour. Before blue the brown's cast
// stays below its red and green and shifts those too (green up, red down): it comes off all three
// (it was left 7.8 levels off when only the key channel changed).
// Dark hair that carries a dim backdrop's light (green: green up, red and blue down; blue: blue
// past green) comes back brown, not olive or purple (8 and 15 levels off when only the excess over
// the others' mean came off and blue's cast was not seen past green). In a JPEG before blue its
// cast's noise is smoothed, so the solve's own fall decides: it took too much blue (4.6 levels off
// before the fall leaned further to the ratio). Mid-brown hair lit by a green backdrop comes back
// nearer brown too (it stayed olive, 8 levels off, while its red counted it as too light for the
// solve).
TEST(KeyedScenes, SpillSuppressionKeepsTrueColours)
{
    const struct {
        SceneKind kind;
        bool blue;
        bool jpeg;
        std::vector<Region> regions;
        double bound;
    } cases[] = {{SceneKind::Wardrobe, false, false,
                  {lumora::keying::RegionYellow, lumora::keying::RegionCyan, lumora::keying::RegionKhaki,
                   lumora::keying::RegionSkin, lumora::keying::RegionTintedGrey},
                  3.0},
                 {SceneKind::Fine, false, false, {lumora::keying::RegionBrown, lumora::keying::RegionSkin}, 3.0},
                 {SceneKind::Fine, true, false, {lumora::keying::RegionBrown, lumora::keying::RegionSkin}, 3.0},
                 // Dark hair that carries the backdrop's light.
                 {SceneKind::DarkShadows, false, false, {lumora::keying::RegionBrown}, 5.5},
                 {SceneKind::DarkShadows, true, false, {lumora::keying::RegionBrown}, 3.0},
                 {SceneKind::DarkShadows, true, true, {lumora::keying::RegionBrown}, 3.0},
                 {SceneKind::LitStrands, false, false, {lumora::keying::RegionMidBrown}, 5.0}};
    for (const auto& scene : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(scene.kind) << (scene.blue ? " blue" : " green")
                                          << (scene.jpeg ? " jpeg" : ""));
        const Generated g = Generate(scene.kind, scene.blue, 1.0, 15, scene.jpeg);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, scene.blue);
        for (const Region region : scene.regions) {
            double keyedSum[3] = {0, 0, 0}, truthSum[3] = {0, 0, 0}, count = 0;
            for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
                if (g.scene.alpha[i] != 255 || g.scene.foreground[i * 4 + 3] != region)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    keyedSum[c] += keyed->Buffer()[i * 4 + c];
                    truthSum[c] += g.scene.foreground[i * 4 + c];
                }
                ++count;
            }
            ASSERT_GT(count, 1000);
            SCOPED_TRACE(::testing::Message() << "region " << int(region));
            if (region == lumora::keying::RegionTintedGrey) {
                // Grey again: green no higher than the mean of red and blue.
                EXPECT_LE((keyedSum[1] - 0.5 * (keyedSum[0] + keyedSum[2])) / count, 3.0);
                continue;
            }
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_LE(std::abs(keyedSum[channel] - truthSum[channel]) / count, scene.bound) << "channel " << channel;
        }
    }
}

// Cyan before blue and green-ish cloth in the subject's shadow key close to the opaque end, where
// noise (and a JPEG's blocks) put some of it a little above and some a little below: opaque subject
// comes out opaque, while the soft edges and the veil of the portrait keep their gradation.
TEST(KeyedScenes, NearlyOpaqueSubjectComesOutOpaque)
{
    const Generated wardrobe = Generate(SceneKind::Wardrobe, true, 1.0, 16);
    auto keyed = Clone(*wardrobe.photo);
    KeyAndSuppress(*keyed, true);
    EXPECT_LT(MeanAlphaError(wardrobe, *keyed, lumora::keying::RegionCyan, 254, 256), 0.001);

    const Generated portrait = Generate(SceneKind::Portrait, false, 1.0, 17);
    auto soft = Clone(*portrait.photo);
    KeyAndSuppress(*soft, false);
    EXPECT_LT(MeanAlphaError(portrait, *soft, lumora::keying::RegionGreenishCloth, 254, 256), 0.002);
    EXPECT_LT(MeanAlphaError(portrait, *soft, lumora::keying::RegionVeil, 0, 255), 0.1);
    EXPECT_LT(MeanAlphaError(portrait, *soft, lumora::keying::RegionGreyCloth, 0, 255), 0.1);
}

// A flame's colours vary from a yellow core, brighter in the key channel than the backdrop, to a
// red rim with less key colour than the core: mixed with the backdrop the rim holds less key colour
// than the warmest part nearby, yet it is no shade of it. Its partly covered pixels, and the sheer
// scarf's, keep their partial alpha rather than keying opaque (before, the flame was off by 0.19
// on green and 0.08 on blue, the scarf by 0.23 and 0.26; judged against its own densest mixes
// rather than the skirt's dye, the scarf was still off by about 0.22).
TEST(KeyedScenes, FlameRimAndSheerFabricKeepPartialAlpha)
{
    const struct {
        bool blue;
        double flame, scarf;
    } cases[] = {{false, 0.15, 0.09}, {true, 0.074, 0.12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blue ? "blue" : "green");
        const Generated g = Generate(SceneKind::Warm, c.blue, 1.0, 14);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, c.blue);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionFlame, 0, 255), c.flame);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionWarmVeil, 0, 255), c.scarf);
    }
}

// Sheer orange fabric keys just below opaque beside its densest folds, where a JPEG's blocks put
// some of it a little above and some a little below. Judged along rows alone, runs of it filled in
// one row and not in the next, leaving streaks one row tall: its alpha error stepped about 1.3 times
// as far from row to row as along a row (1.1 once a filled run needs a neighbour above or below).
TEST(KeyedScenes, SheerWarmFabricHasNoOneRowStreaks)
{
    const Generated g = Generate(SceneKind::Warm, false, 6.0, 14, true);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, false);
    EXPECT_LT(RowStreak(g, *keyed, lumora::keying::RegionWarmVeil), 1.2);
}

// A JPEG keeps a veil's colour in flat blocks of 16 x 16 pixels, so D steps by a few levels from one
// block to the next: keyed by colour alone, the veil, whose cover grows down the frame, came out in
// bands along the rows of blocks (here its alpha error stepped about 1.6 times as far from row to
// row as along a row). Shared out by light it keys without them.
TEST(KeyedScenes, VeilInAJpegKeysWithoutTheBlocksBands)
{
    const Generated g = Generate(SceneKind::Portrait, false, 1.0, 3, true);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, false);
    const double streak = RowStreak(g, *keyed, lumora::keying::RegionVeil);
    EXPECT_GT(streak, 0.8);
    EXPECT_LT(streak, 1.25);
}

// Towards its foot the veil keys in the hole range, and here and there a pixel's noise reads past the
// opaque end. Taken for the end of opaque subject, such a speck gave the whole run of its row its
// colour and the row filled: an opaque line across the veil, two rows of which showed in the sample
// project's photograph (the portrait at 0.25 MP, seed 3) at every zoom, and four rows at 2 MP that
// were 0.71 opaque. No row of the veil keys opaque over more than a few of its pixels.
TEST(KeyedScenes, VeilHasNoOpaqueRows)
{
    const struct {
        const char* name;
        Generated g;
    } cases[] = {{"sample project", Generate(SceneKind::Portrait, false, 0.25, 3)}, {"green", GenerateStandard("green", 2.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto keyed = KeyedByDefault(c.g);
        const int w = c.g.scene.width;
        double worst = 0;
        int rows = 0;
        for (int y = 0; y < c.g.scene.height; ++y) {
            int veil = 0, opaque = 0;
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                if (c.g.scene.foreground[i * 4 + 3] != lumora::keying::RegionVeil)
                    continue;
                ++veil;
                opaque += keyed->Buffer()[i * 4 + 3] == 255;
            }
            if (veil < 100)
                continue;
            ++rows;
            worst = std::max(worst, double(opaque) / veil);
        }
        EXPECT_GT(rows, 100);
        EXPECT_LT(worst, 0.05);
    }
}

// At 2 MP before blue, the veil's colour blocks leave whole blocks keyed below its cover, where the
// colour unmixed at their alpha passes white and is clamped: the light rebuilt from it followed the
// keyed alpha, and shared out by it gave the blocks back as slabs a few rows tall (a mean error of
// 0.040 over the veil). The photographed luma bounds their cover from below.
TEST(KeyedScenes, VeilInASmallJpegKeysWithoutSlabs)
{
    const Generated g = Generate(SceneKind::Portrait, true, 2.0, 3, true);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, true);
    EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionVeil), 0.036);
}
