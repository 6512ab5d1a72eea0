#pragma once

// A project as a user makes one: a green-screen photograph (generated, with known alpha) over a
// background, saved as a project file.

#include "SampleProject.h"

#include "Shell/Application.h"

#include <QImage>
#include <QString>
#include <QTransform>

#include <functional>

class QWidget;
#include <QString>

namespace lumo::ui {
class CanvasView;
}

namespace lumo::ui::testing {

struct GreenScreenProject : lumora::samples::GreenScreenProjectFiles {
    // The true alpha (0 to 255) at a photo pixel.
    int AlphaAt(int x, int y) const { return scene.alpha[static_cast<std::size_t>(y) * scene.width + x]; }
};

// Writes the photograph, a background of its size and the project into folder. The canvas is the
// photograph's size; the foreground is the current one.
GreenScreenProject WriteGreenScreenProject(const QString& folder, double megapixels = 0.25);

// Loads every layer image of the open project into the render processor, as reopening a project
// does (Application::LoadProjectImages); fails the test when one does not load.
void LoadLayerImages(Application& app);

// How many photo pixels well inside the backdrop and well inside the subject a picture shows as
// they should: the subject in its true colours, and what the caller expects where the backdrop was.
struct Agreement {
    int backdrop = 0;
    int backdropRight = 0;
    int subject = 0;
    int subjectRight = 0;
};

// toPicture: where the picture shows each point of the photograph.
Agreement CompareWithPhoto(const QImage& picture, const GreenScreenProject& project, const QTransform& toPicture,
                           const std::function<bool(QRgb shown, int x, int y)>& backdropShowsRight);

// More than 100 pixels of each, and at least 97 % of the backdrop's and 90 % of the subject's right.
void ExpectAgreement(const Agreement& agreement);

// Where a grab of the canvas view, or of a widget it lies in, shows each point of the photograph
// (the canvas is the photograph's size).
QTransform PhotoInGrab(const GreenScreenProject& project, const CanvasView& view, const QWidget& grabbed);

// The grab shows the photograph keyed over its background: the subject in its colours, the
// background where the backdrop was (not black, not the checker, not the backdrop).
void ExpectShowsKeyedPhoto(const QImage& grab, const GreenScreenProject& project, const CanvasView& view,
                           const QWidget& grabbed);

} // namespace lumo::ui::testing
