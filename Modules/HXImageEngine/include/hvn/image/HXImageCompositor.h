#pragma once

#include "hvn/image/HXImage.h"
#include "hvn/image/HXRenderQueue.h"
#include "hvn/maths/HXGeometry.h"

#include <functional>

namespace hvn::common {
class HXLookupTables;
}

namespace hvn::image {

// What lies below a layer, a band of rows at a time: fills `rows`, the full width of the rows
// from `top` on, and returns an HXResult (0 for success).
using HXRowsBelow = std::function<int(int top, HXImage8& rows)>;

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
    // The layer drawn under: the light wrap of AddLightSpillLayer, drawn over what lies below the
    // layer at the given opacity, written into the layer's own image. What lies below is asked for
    // a band of rows at a time (with the rows the light is blurred from around them) and never held
    // whole: the bytes of that light wrap over an image holding what lies below, with scratch of a
    // few bands of rows. waveRows bounds the rows a band holds (0: the engine's choice; a band is
    // never thinner than the blur reaches). Returns an HXResult, as Render() does.
    static int RenderLightSpillUnder(HXAbstractImage& layer, const HXRowsBelow& below, int blur, double opacity,
                                     HXBlendMode mode, HXDownsampleFactor factor, int waveRows = 0);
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
