#pragma once

// Grabs a person should look at, and the checks that fail when such a picture is wrong: what a
// region of it shows (a colour, something drawn on a plain ground, a difference from another
// picture) and where a widget lies in it.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <set>

class QWidget;

namespace lumo::ui {
class CanvasView;
class MainWindow;
} // namespace lumo::ui

namespace lumo::ui::testing {

// Saves an image a person should look at as <build>/Tests/UI/grabs/<name>.png; the path, or an
// empty string when it could not be written.
QString SaveGrab(const QImage& image, const QString& name);

// The rectangle a widget takes in a grab of one of its ancestors (or of itself).
QRect PlaceIn(const QWidget& widget, const QWidget& grabbed);

// The rectangle the canvas takes in a grab of the view or of one of its ancestors.
QRect CanvasPlaceIn(const CanvasView& view, const QWidget& grabbed);

// The largest difference between two colours in a channel.
int Distance(QRgb a, QRgb b);

// The greys of the checker the canvas shows where nothing covers it.
std::set<QRgb> CheckerColours();
bool ShowsChecker(QRgb shown);

// The share (0 to 1) of the region's pixels that show what is asked.
double ShareOf(const QImage& picture, const QRect& region, const std::function<bool(QRgb)>& shows);

// The share (0 to 1) of the region's pixels whose every channel lies within tolerance of colour.
double ShareNear(const QImage& picture, const QRect& region, const QColor& colour, int tolerance = 8);

// The mean colour of the region.
QColor MeanColour(const QImage& picture, const QRect& region);

// How many of the region's pixels differ between two pictures by more than tolerance in a channel.
int DifferingPixels(const QImage& a, const QImage& b, const QRect& region, int tolerance = 0);

// The bounds of the region's pixels that differ from the ground by more than tolerance in a
// channel: what is drawn on a plain ground (null when nothing is).
QRect DrawnBounds(const QImage& picture, const QRect& region, const QColor& ground, int tolerance = 24);

// The canvas in a grab of the main window: what is drawn on the view's black, left of the toolset
// bar and below the canvas actions bar, lies centred in that free area (a few pixels of rounding
// allowed). Returns where it lies.
QRect ExpectCanvasCentredInFreeArea(const QImage& grab, const MainWindow& window);

} // namespace lumo::ui::testing
