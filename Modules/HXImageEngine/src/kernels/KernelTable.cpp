/*
 * Gathers what kernels share outside any one operation: frame-sized scratch memory, the choice of
 * vector build, views of images and the table from operation kind to kernel. The processor's
 * widest build is detected once and capped by a limit that LimitVectorBuild or the environment can
 * lower at any time. WidestVectorBuild reads that limit on every call. KernelFor and ReadsSource
 * answer per kind for whoever runs a pass.
 */
#include "kernels/Kernels.h"
#include "kernels/PixelSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hvn::image::kernels {

ScratchBuffer ScratchImage(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // Sizes are rounded up to whole 2 MB pages, as aligned_alloc needs a multiple of its
    // alignment: 5,000,000 bytes become 3 pages, 6,291,456 bytes, and 0 becomes one page.
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (!memory)
        throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Only advice: its result is ignored and the memory is usable either way.
    madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    // Freed with std::free by FreeDeleter, which matches aligned_alloc.
    return ScratchBuffer(static_cast<std::uint8_t*>(memory));
}

namespace {
VectorBuild ProcessorBuild()
{
#if defined(__GNUC__) && defined(__x86_64__)
    // AVX-512 counts only when all four subsets are present; other compilers and processors get
    // Baseline.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return VectorBuild::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return VectorBuild::Avx2;
#endif
    return VectorBuild::Baseline;
}

std::atomic<VectorBuild> g_widestAllowed{VectorBuild::Avx512};
} // namespace

VectorBuild WidestVectorBuild()
{
    // Detected once, on first call. The cap is read every time, so a later LimitVectorBuild
    // applies from the next call. std::min takes the narrower by the enum's order.
    static const VectorBuild processor = ProcessorBuild();
    return std::min(processor, g_widestAllowed.load(std::memory_order_relaxed));
}

void LimitVectorBuild(VectorBuild widest)
{
    g_widestAllowed.store(widest);
}

void LimitVectorBuildFromEnvironment()
{
    const char* name = std::getenv("LUMORA_VECTOR_BUILD");
    if (!name)
        return;
    const std::string_view build = name;
    // Only these exact lowercase names lower the cap; any other value stores Avx512, which lifts
    // an earlier cap back to what the processor allows.
    LimitVectorBuild(build == "baseline" ? VectorBuild::Baseline
                     : build == "avx2"   ? VectorBuild::Avx2
                                         : VectorBuild::Avx512);
}

ImageView ViewOf(const HXAbstractImage& image)
{
    return ImageView{image.Buffer(), image.Width(), image.Height(), image.PixelChannelOrder()};
}

// Count, or any value outside the listed kinds, gives null, which a caller must check before
// calling.
Kernel KernelFor(HXOperationKind kind)
{
    switch (kind) {
    case HXOperationKind::Brightness: return &Brightness;
    case HXOperationKind::Contrast: return &Contrast;
    case HXOperationKind::Saturation: return &Saturation;
    case HXOperationKind::SuperContrast: return &SuperContrast;
    case HXOperationKind::ColorTemperature: return &ColorTemperature;
    case HXOperationKind::ColorBalance: return &ColorBalance;
    case HXOperationKind::HueColorize: return &HueColorize;
    case HXOperationKind::HueShift: return &HueShift;
    case HXOperationKind::Opacity: return &Opacity;
    case HXOperationKind::StackBlur: return &StackBlur;
    case HXOperationKind::Mirror: return &Mirror;
    case HXOperationKind::Sharpen: return &Sharpen;
    case HXOperationKind::Silhouette: return &Silhouette;
    case HXOperationKind::Defocus: return &Defocus;
    case HXOperationKind::Diffuse: return &Diffuse;
    case HXOperationKind::Tint: return &Tint;
    case HXOperationKind::Vignette: return &Vignette;
    case HXOperationKind::SoftFocus: return &SoftFocus;
    case HXOperationKind::ThreeStripColor: return &ThreeStripColor;
    case HXOperationKind::BleachBypass: return &BleachBypass;
    case HXOperationKind::DepthOfField: return &DepthOfField;
    case HXOperationKind::MatteView: return &MatteView;
    case HXOperationKind::YUVBlur: return &YUVBlur;
    case HXOperationKind::AutoColorDifferenceKey: return &AutoColorDifferenceKey;
    case HXOperationKind::SpillSuppression: return &SpillSuppression;
    case HXOperationKind::AlphaCrop: return &AlphaCrop;
    case HXOperationKind::AlphaSuperContrast: return &AlphaSuperContrast;
    case HXOperationKind::AlphaStackBlur: return &AlphaStackBlur;
    case HXOperationKind::WhiteErode: return &WhiteErode;
    case HXOperationKind::Layer: return &Layer;
    case HXOperationKind::LightSpillLayer: return &LightSpillLayer;
    case HXOperationKind::ShadowCastLayer: return &ShadowCastLayer;
    case HXOperationKind::Count: break;
    }
    return nullptr;
}

bool ReadsSource(HXOperationKind kind)
{
    // Only this kind is handed ctx.source; every other kernel reads the pixels already copied into
    // the image.
    return kind == HXOperationKind::AutoColorDifferenceKey;
}

} // namespace hvn::image::kernels
