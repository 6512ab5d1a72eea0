/*
 * Measures what a grabbed picture of the UI shows. PlaceIn and CanvasPlaceIn find where a widget
 * or the canvas lies in the grab. The pixel checks then walk that region, clipped to the picture,
 * to give the share of pixels near a colour, a mean colour, a count of differing pixels or the
 * bounds of what is drawn. Distance, the largest difference in any one of the red, green and blue
 * channels, underlies every tolerance, so alpha never counts. ExpectCanvasCentredInFreeArea
 * combines placement and DrawnBounds into gtest expectations.
 */
#include "Grabs.h"

#include "Canvas/CanvasActionsWidget.h"
#include "Canvas/CanvasScene.h"
#include "Canvas/CanvasView.h"
#include "Toolbox/ToolsetWidget.h"
#include "Window/MainWindow.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace lumo::ui::testing {

namespace {

bool Near(QRgb pixel, const QColor& colour, int tolerance)
{
    // Example: pixel (10,20,30) against colour (14,20,25) gives a distance of 5, which lies within
    // a tolerance of 8.
    return Distance(pixel, colour.rgb()) <= tolerance;
}

// Calls visit(x, y) for each pixel of the region that lies in the picture.
template <class Visit>
void ForEachPixel(const QImage& picture, const QRect& region, Visit visit)
{
    // Clipping means a region that is empty or lies outside the picture calls visit for no pixel,
    // so the callers' counts stay at zero.
    const QRect inside = region & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            visit(x, y);
}

} // namespace

QString SaveGrab(const QImage& image, const QString& name)
{
    const QDir folder(QStringLiteral(LUMORA_UI_GRAB_DIR));
    // mkpath creates the folder and any missing parents. An empty string signals failure here and
    // again below when saving fails.
    if (!folder.mkpath(QStringLiteral(".")))
        return QString();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    return image.save(path, "PNG") ? path : QString();
}

QRect PlaceIn(const QWidget& widget, const QWidget& grabbed)
{
    // Qt's mapTo needs grabbed to be the widget itself or one of its parents.
    return {widget.mapTo(&grabbed, QPoint(0, 0)), widget.size()};
}

QRect CanvasPlaceIn(const CanvasView& view, const QWidget& grabbed)
{
    // mapFromScene gives viewport coordinates, and boundingRect still encloses the canvas when it
    // is scaled or rotated. The viewport's offset inside grabbed is then added.
    const QRect shown = view.mapFromScene(QRectF(CanvasRectInWorkspace())).boundingRect();
    return shown.translated(view.viewport()->mapTo(&grabbed, QPoint(0, 0)));
}

int Distance(QRgb a, QRgb b)
{
    // Example: (200,100,50) against (190,120,52) gives max(10,20,2) = 20.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

std::set<QRgb> CheckerColours()
{
    const QImage tile(QStringLiteral(":/Canvas/CheckBackground.png"));
    std::set<QRgb> colours;
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            colours.insert(tile.pixel(x, y) | 0xff000000u);
    return colours;
}

bool ShowsChecker(QRgb shown)
{
    // The tile is read once, on the first call. A tolerance of 6 absorbs small rendering changes.
    static const std::set<QRgb> colours = CheckerColours();
    return std::any_of(colours.begin(), colours.end(), [&](QRgb colour) { return Distance(shown, colour) <= 6; });
}

double ShareOf(const QImage& picture, const QRect& region, const std::function<bool(QRgb)>& shows)
{
    int showing = 0;
    int all = 0;
    ForEachPixel(picture, region, [&](int x, int y) {
        ++all;
        showing += shows(picture.pixel(x, y)) ? 1 : 0;
    });
    // An empty region gives 0 rather than dividing by zero.
    return all == 0 ? 0.0 : static_cast<double>(showing) / all;
}

double ShareNear(const QImage& picture, const QRect& region, const QColor& colour, int tolerance)
{
    return ShareOf(picture, region, [&](QRgb pixel) { return Near(pixel, colour, tolerance); });
}

QColor MeanColour(const QImage& picture, const QRect& region)
{
    // 64-bit sums cannot overflow: 255 per channel over millions of pixels would exceed the range
    // of an int.
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    qint64 all = 0;
    ForEachPixel(picture, region, [&](int x, int y) {
        const QRgb pixel = picture.pixel(x, y);
        red += qRed(pixel);
        green += qGreen(pixel);
        blue += qBlue(pixel);
        ++all;
    });
    // Integer division truncates. An empty region gives an invalid QColor.
    return all == 0 ? QColor() : QColor(int(red / all), int(green / all), int(blue / all));
}

int DifferingPixels(const QImage& a, const QImage& b, const QRect& region, int tolerance)
{
    int differing = 0;
    // The region is clipped to both pictures. With the default tolerance of 0, any channel
    // difference counts.
    ForEachPixel(a, region & b.rect(), [&](int x, int y) {
        differing += Near(a.pixel(x, y), QColor::fromRgb(b.pixel(x, y)), tolerance) ? 0 : 1;
    });
    return differing;
}

QRect DrawnBounds(const QImage& picture, const QRect& region, const QColor& ground, int tolerance)
{
    // Starts as a null rect. Uniting a null rect with a 1×1 rect yields that rect, so the result
    // stays null when no pixel differs from the ground.
    QRect drawn;
    ForEachPixel(picture, region, [&](int x, int y) {
        if (!Near(picture.pixel(x, y), ground, tolerance))
            drawn |= QRect(x, y, 1, 1);
    });
    return drawn;
}

QRect ExpectCanvasCentredInFreeArea(const QImage& grab, const MainWindow& window)
{
    const QRect view = PlaceIn(*window.GetCanvasView(), window);
    const QRect bar = PlaceIn(*window.GetToolsetBar(), window);
    const QRect actions = PlaceIn(*window.GetCanvasActions(), window);
    // The bar stands at one side of the view; the canvas has the rest below the actions bar.
    const bool barOnRight = bar.center().x() > view.center().x();
    QRect free = view;
    // The free area starts one row below the actions bar and ends one column short of the toolset
    // bar, on whichever side that bar lies.
    free.setTop(actions.bottom() + 1);
    if (barOnRight)
        free.setRight(bar.left() - 1);
    else
        free.setLeft(bar.right() + 1);
    const QRect drawn = DrawnBounds(grab, free, Qt::black, 8);
    EXPECT_FALSE(drawn.isEmpty()) << "nothing drawn on the view";
    // A 4-pixel allowance covers rounding of the canvas position.
    EXPECT_NEAR(drawn.center().x(), free.center().x(), 4) << "the canvas is not centred across the free area";
    EXPECT_NEAR(drawn.center().y(), free.center().y(), 4) << "the canvas is not centred down the free area";
    return drawn;
}

} // namespace lumo::ui::testing
