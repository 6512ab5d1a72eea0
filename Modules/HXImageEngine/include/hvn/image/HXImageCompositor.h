#pragma once

#include "hvn/image/HXImage.h"
#include "hvn/image/HXRenderQueue.h"
#include "hvn/maths/HXGeometry.h"

#include <functional>

namespace hvn::common {
class HXLookupTables;
}

namespace hvn::image {

// What lies below a layer, a region at a time: fills `region` with the pixels of what lies below
// from (left, top) on and returns an HXResult (0 for success). It may be called from several of the
// engine's threads at once.
using HXRegionBelow = std::function<int(int left, int top, HXImage8& region)>;

// Layers blended onto a destination in the order they are added. Layers are read at Render()
// and must stay alive until then.
class HXImageCompositor : public HXRenderQueue {
public:
    HXImageCompositor(HXAbstractImage& destination, double opacity, const common::HXLookupTables& tables,
                      HXDownsampleFactor factor);

    int AddLayer(const HXAbstractImage& image, double opacity, HXBlendMode mode, HXCompositeType type);
    // The light of what lies below is wrapped onto the layer's inner edge.
    int AddLightSpillLayer(const HXAbstractImage& image, int blur, double opacity, HXBlendMode mode,
                           HXDownsampleFactor factor);
    // The light wrap of AddLightSpillLayer without the layer's draw: the light of what lies below,
    // asked for a region around each stretch of the layer's inner edge, is blended into the colour
    // of the layer's own pixels (their alpha stays). The layer then drawn over what lies below
    // (AddLayer, Normal) at the opacity the light wrap would have had gives that light wrap's
    // bytes, and what lies below is never held whole. Returns an HXResult, as Render() does.
    static int RenderLightSpillInto(HXAbstractImage& layer, const HXRegionBelow& below, int blur, HXBlendMode mode,
                                    HXDownsampleFactor factor);
    // sourceRect in source pixels, quad in destination pixels.
    int AddShadowCastLayer(const HXAbstractImage& image, const maths::HXRect& sourceRect, const maths::HXQuad& quad,
                           unsigned blur, double opacity, HXPixel8_RGB color, HXBlendMode mode,
                           bool backgroundVisible, HXDownsampleFactor factor);
    void ClearRenderQueue();

    int Render();

private:
    HXAbstractImage& m_destination;
    double m_opacity;
    const common::HXLookupTables& m_tables;
    HXDownsampleFactor m_factor;
};

} // namespace hvn::image
