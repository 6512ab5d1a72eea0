/*
 * Writes a green-screen sample project and checks a grab of the canvas against the photo it came
 * from. PhotoInGrab builds the transform from photo pixels to grab pixels. CompareWithPhoto
 * samples the photo on a 5-pixel grid through that transform and scores backdrop and subject
 * samples separately. ExpectAgreement then requires enough samples and high shares of correct
 * ones.
 */
#include "GreenScreenProject.h"

#include "Grabs.h"

#include "Canvas/CanvasView.h"
#include "Shell/Identity.h"

#include "Canvas.h"
#include "Project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace lumo::ui::testing {

GreenScreenProject WriteGreenScreenProject(const QString& folder, double megapixels)
{
    GreenScreenProject result;
    // Fills the base part of result from the library's project files.
    static_cast<lumora::samples::GreenScreenProjectFiles&>(result) = lumora::samples::WriteGreenScreenProject(
        folder, {.megapixels = megapixels, .imageFormat = "PNG", .applicationVersion = ApplicationVersion});
    return result;
}

void LoadLayerImages(Application& app)
{
    // A failing ASSERT returns only from this function, so callers must check gtest's
    // HasFatalFailure to stop.
    ASSERT_TRUE(app.LoadProjectImages()) << "a layer image of the project did not load";
}

Agreement CompareWithPhoto(const QImage& picture, const GreenScreenProject& project, const QTransform& toPicture,
                           const std::function<bool(QRgb shown, int x, int y)>& backdropShowsRight)
{
    const lumora::keying::Scene& scene = project.scene;
    // Rendering softens edges (light wrap, spill suppression, the view's scaling): only pixels whose
    // true alpha is the same for 3 photo pixels around count.
    const auto settled = [&](int x, int y, int alpha) {
        // Looks at a 7×7 window around the pixel. Clamping repeats edge pixels at the photo's
        // borders.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int sx = std::clamp(x + dx, 0, scene.width - 1);
                const int sy = std::clamp(y + dy, 0, scene.height - 1);
                if (project.AlphaAt(sx, sy) != alpha)
                    return false;
            }
        return true;
    };
    Agreement result;
    // Samples x and y = 2, 7, 12, …, the middle of each 5-pixel block.
    for (int y = 2; y < scene.height; y += 5) {
        for (int x = 2; x < scene.width; x += 5) {
            // Adding 0.5 maps the pixel centre, and toPoint rounds to the nearest grab pixel.
            const QPoint at = toPicture.map(QPointF(x + 0.5, y + 0.5)).toPoint();
            if (!picture.rect().contains(at))
                continue;
            const QRgb pixel = picture.pixel(at);
            // Samples on a soft edge, neither fully transparent nor fully opaque all around, count
            // for neither side.
            if (settled(x, y, 0)) {
                ++result.backdrop;
                result.backdropRight += backdropShowsRight(pixel, x, y) ? 1 : 0;
            } else if (settled(x, y, 255)) {
                ++result.subject;
                // The foreground holds 4 bytes per pixel in blue, green, red order, hence the
                // reversed indices. A tolerance of 40 allows for rendering.
                const std::uint8_t* truth = &scene.foreground[(static_cast<std::size_t>(y) * scene.width + x) * 4];
                result.subjectRight += Distance(pixel, qRgb(truth[2], truth[1], truth[0])) <= 40 ? 1 : 0;
            }
        }
    }
    return result;
}

void ExpectAgreement(const Agreement& agreement)
{
    // More than 100 samples of each kind are required so that the shares below mean something.
    ASSERT_GT(agreement.backdrop, 100);
    ASSERT_GT(agreement.subject, 100);
    EXPECT_GE(static_cast<double>(agreement.backdropRight) / agreement.backdrop, 0.97) << "where the backdrop was";
    EXPECT_GE(static_cast<double>(agreement.subjectRight) / agreement.subject, 0.90) << "the subject";
}

QTransform PhotoInGrab(const GreenScreenProject& project, const CanvasView& view, const QWidget& grabbed)
{
    const app::Canvas& canvas = Application::Instance()->GetDocument()->GetProject()->GetCanvas();
    const QPoint viewport = view.viewport()->mapTo(&grabbed, QPoint(0, 0));
    // Applied left to right: the photo's centre is moved to the origin, then the canvas transform,
    // then the view's viewport transform, then the viewport's offset in grabbed. Example: in a
    // 400×300 photo, pixel (200,150) lands at the canvas origin.
    return QTransform(canvas.GetTransform()).translate(-0.5 * project.scene.width, -0.5 * project.scene.height) *
           view.viewportTransform() * QTransform::fromTranslate(viewport.x(), viewport.y());
}

void ExpectShowsKeyedPhoto(const QImage& grab, const GreenScreenProject& project, const CanvasView& view,
                           const QWidget& grabbed)
{
    ExpectAgreement(CompareWithPhoto(grab, project, PhotoInGrab(project, view, grabbed), [&](QRgb shown, int x, int y) {
        // Where the photo was backdrop, the grab should show the project's background image at the
        // same photo pixel, within 24.
        return Distance(shown, project.background.pixel(x, y)) <= 24;
    }));
}

} // namespace lumo::ui::testing
