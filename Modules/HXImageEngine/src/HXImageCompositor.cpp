/*
 * Queues layer operations for one destination and runs them together, or runs a light wrap
 * straight into a layer. Each Add* packs its settings as doubles in a fixed order and queues them
 * with the layer's address through Enqueue. The layers are read only when Render() passes the
 * whole queue to RunPass, with the destination as both input and output and the compositor's
 * tables, factor and opacity. RenderLightSpillInto is static and uses no queue: it checks its own
 * arguments and turns exceptions into HXResult codes.
 */
#include "hvn/image/HXImageCompositor.h"

#include "HXPass.h"
#include "kernels/PixelSupport.h"

#include <new>

namespace hvn::image {

HXImageCompositor::HXImageCompositor(HXAbstractImage& destination, double opacity,
                                     const common::HXLookupTables& tables, HXDownsampleFactor factor)
    : m_destination(destination), m_opacity(opacity), m_tables(tables), m_factor(factor)
{
}

int HXImageCompositor::AddLayer(const HXAbstractImage& image, double opacity, HXBlendMode mode, HXCompositeType type)
{
    // Only the image's address is queued, so the layer must outlive Render().
    return Enqueue(HXOperationKind::Layer, {opacity, double(mode), double(type)}, &image);
}

int HXImageCompositor::AddLightSpillLayer(const HXAbstractImage& image, int blur, double opacity, HXBlendMode mode,
                                          HXDownsampleFactor factor)
{
    return Enqueue(HXOperationKind::LightSpillLayer, {double(blur), opacity, double(mode), double(factor)}, &image);
}

int HXImageCompositor::RenderLightSpillInto(HXAbstractImage& layer, const HXRegionBelow& below, int blur,
                                            HXBlendMode mode, HXDownsampleFactor factor)
{
    if (const int injected = testhooks::TakeInjectedFailure())
        return injected;
    // An empty layer succeeds before the checks below, so a 0 x 0 layer with no buffer or another
    // bit depth is not refused.
    if (layer.Width() <= 0 || layer.Height() <= 0)
        return HXResultOk;
    if (layer.BitsPerChannel() != HXBitsPerChannel8 || layer.Buffer() == nullptr || !below ||
        !kernels::IsBlendMode(double(mode)) || factor < HXDownsampleFactor0 || factor > HXDownsampleFactor3)
        return HXResultBadArgument;
    try {
        // Width times height is taken as long long: 50000 x 50000 is 2.5e9, beyond int, and still
        // sizes the thread count correctly.
        return kernels::LightSpillInto(kernels::ViewOf(layer), below, double(blur), mode, factor,
                                       EngineThreadCount(static_cast<long long>(layer.Width()) * layer.Height()));
    } catch (const std::bad_alloc&) {
        return HXResultOutOfMemory;
    } catch (...) {
        // Any other exception, such as one thrown by the caller's callback, ends here, so none
        // leaves this function.
        return HXResultBadArgument;
    }
}

int HXImageCompositor::AddShadowCastLayer(const HXAbstractImage& image, const maths::HXRect& sourceRect,
                                          const maths::HXQuad& quad, unsigned blur, double opacity,
                                          HXPixel8_RGB color, HXBlendMode mode, bool backgroundVisible,
                                          HXDownsampleFactor factor)
{
    // Twenty values in this order: the rectangle's left, top, right, bottom, the quad's corners
    // from top-left clockwise as x, y pairs, blur, opacity, red, green, blue, mode, background as
    // 1 or 0, factor.
    return Enqueue(HXOperationKind::ShadowCastLayer,
                   {double(sourceRect.left), double(sourceRect.top), double(sourceRect.right),
                    double(sourceRect.bottom), double(quad.topLeft.x), double(quad.topLeft.y),
                    double(quad.topRight.x), double(quad.topRight.y), double(quad.bottomRight.x),
                    double(quad.bottomRight.y), double(quad.bottomLeft.x), double(quad.bottomLeft.y), double(blur),
                    opacity, double(color.red), double(color.green), double(color.blue), double(mode),
                    backgroundVisible ? 1.0 : 0.0, double(factor)},
                   &image);
}

void HXImageCompositor::ClearRenderQueue()
{
    m_queue.clear();
}

int HXImageCompositor::Render()
{
    // Layers are blended onto the destination as it is at this moment.
    return RunPass(m_queue, m_destination, m_destination, m_tables, m_factor, m_opacity);
}

} // namespace hvn::image
