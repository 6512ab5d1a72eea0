// Importing photographs into layers: the checks before anything changes, what the layer learns from
// the file, the thumbnail, the refresh that follows, and reloading a reopened project's images.

#include "GreenScreenProject.h"
#include "RenderProcessorTestPeer.h"
#include "RenderTestImages.h"
#include "RefreshSignals.h"
#include "UiTest.h"

#include "Shell/ExportImage.h"

#include "ForegroundImageLayer.h"
#include "ImageLayer.h"
#include "LayerManager.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace lumo::ui::testing {
namespace {

using app::RenderLevel;
using hvn::image::HXDownsampleFactor;
using hvn::image::HXDownsampleFactor0;

// The file path is filled in with arg(); the test's cases then append their own "Reason:" line
// after this text.
const QString kNotAnImage = QStringLiteral("%1\n\nThis is not a valid image, or its type is not supported.");
const QString kTooLarge =
    QStringLiteral("%1\n\nThis image cannot be imported because its dimensions exceed the maximum that is supported.");

// Builds a white one-bit image, so the 6500-pixel cases stay small. Each scan line is padded to 32
// bits: 6500 bits become 816 bytes, so 6500 rows take about 5.3 MB.
QImage MonoImage(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Pixel index 1 is the second colour-table entry, which is white.
    image.fill(1);
    return image;
}

// A small photograph with a known resolution: 200 dpi across, 300 dpi down.
QImage Photo(int width, int height, QRgb colour = qRgb(40, 160, 90))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // 7874 dots per metre times 0.0254 metres per inch gives 200 dpi, and 11811 gives 300 dpi. The
    // import tests expect exactly these values back from DpiX and DpiY.
    image.setDotsPerMeterX(7874);
    image.setDotsPerMeterY(11811);
    return image;
}

// Fixture shared by every import test. It owns a temporary folder for the written images and keeps
// the current project's layer manager.
class ImportTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Every test writes its images into this folder, so a failure to create it stops the test
        // at once.
        ASSERT_TRUE(folder.isValid());
        // Subclasses that open another project must fetch this again, because it belongs to the
        // project that was current at set-up.
        manager = CurrentProject()->GetLayerManager();
    }

    // Saves the image under the given name, with the format taken from the suffix. EXPECT rather
    // than ASSERT lets it return the path after a failed save, with that path in the failure
    // message.
    QString Write(const QString& name, const QImage& image)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }

    // Returns the layer behind the current foreground id. Tests check it for null where no
    // foreground may exist.
    app::ImageLayerPtr Foreground() const { return manager->GetForeground(manager->CurrentForegroundId()); }

    QTemporaryDir folder;
    app::LayerManagerPtr manager;
};

// Holds the import size limit at 6500 by 6500. Each dimension is tried one pixel over, and a 1 by
// 1 image is also checked.
TEST_F(ImportTest, TheSizeLimitIsHeldAtExactly6500By6500Pixels)
{
    struct Case {
        int width, height;
        bool passes;
    };
    const std::vector<Case> cases = {{6500, 6500, true}, {6501, 6500, false}, {6500, 6501, false}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // This path is only used as the name shown in the warning; CheckImportImage is given the
        // image itself, not a file.
        const QString path = folder.filePath(QStringLiteral("page.png"));
        // A case over the limit raises two warnings: one from CheckImportImage and one from
        // importing the written file. Both are answered in advance.
        if (!c.passes)
            Dialogs().AnswerMessage(QMessageBox::Ok).AnswerMessage(QMessageBox::Ok);
        // Dialog requests collect across the loop, so the count from before this case is the base
        // for the indexes below.
        const std::size_t asked = Dialogs().Requests().size();
        EXPECT_EQ(App().CheckImportImage(MonoImage(c.width, c.height), path), c.passes);
        if (c.passes)
            continue;
        // From the file the size is read from the header: the dimensions warning, not "not valid".
        const QString file = Write(QStringLiteral("page-%1x%2.png").arg(c.width).arg(c.height), MonoImage(c.width, c.height));
        EXPECT_FALSE(App().ImportImage(file, QUuid(), app::LayerTypeBackground));
        // Exactly two new requests are expected: the first for the in-memory check, the second for
        // the file import.
        ASSERT_EQ(Dialogs().Requests().size(), asked + 2);
        EXPECT_EQ(Dialogs().Requests()[asked].message.text, kTooLarge.arg(path));
        EXPECT_EQ(Dialogs().Requests()[asked + 1].message.text, kTooLarge.arg(file));
        EXPECT_EQ(Dialogs().Requests()[asked + 1].message.icon, QMessageBox::Warning);
        // The failed file import must not have set any path on the background.
        EXPECT_TRUE(manager->GetBackground()->Path().isEmpty());
    }
}

// Imports a photograph exactly at the size limit. It must decode past Qt's default allocation
// limit and produce a 400 by 400 thumbnail without any dialog.
TEST_F(ImportTest, APhotographAtTheSizeLimitDecodesAndImports)
{
    // 32-bit pixels: 169 MB decoded, more than Qt decodes by default.
    QImage photo(6500, 6500, QImage::Format_RGB32);
    // Each row gets its own colour, stepping every 100 rows. Over 6500 rows red goes from 40 to
    // 104 and blue from 200 to 136.
    for (int y = 0; y < photo.height(); ++y) {
        const QRgb colour = qRgb(40 + y / 100, 120, 200 - y / 100);
        std::fill_n(reinterpret_cast<QRgb*>(photo.scanLine(y)), photo.width(), colour);
    }
    const QString path = Write(QStringLiteral("limit.png"), photo);
    // Drops the test's own 169 MB buffer before the import decodes the file into its own copy.
    photo = QImage();

    ASSERT_TRUE(App().ImportImage(path, QUuid(), app::LayerTypeForeground));
    EXPECT_EQ(Foreground()->Dimensions(), QSize(6500, 6500));
    // The thumbnail's longer side is 400. A square photo gives 400 by 400.
    EXPECT_EQ(App().GetThumbnail(Foreground()->Id())->size(), QSize(400, 400));
    EXPECT_TRUE(Dialogs().Requests().empty());
}

// Imports into the background, the overlay and an extra image layer in turn. Each layer must take
// the path, size, resolution and a thumbnail, and must send one layer refresh at its own render
// level.
TEST_F(ImportTest, EachKindOfLayerTakesTheFileAndAsksForItsRefresh)
{
    // The LayerTypeImage case needs an existing layer whose id the import can target.
    const auto further = std::make_shared<app::ImageLayer>(app::LayerTypeImage, "further", QString());
    ASSERT_EQ(manager->AddLayer(further), app::LMerrSuccess);
    // Only the relative name is used below, so the import has to resolve it against the working
    // folder.
    Write(QStringLiteral("photo.png"), Photo(240, 160));
    // A relative path is taken from the working folder and stored absolute.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // The guard restores the working folder even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    struct Case {
        app::LayerType kind;
        app::ImageLayerPtr layer;
        RenderLevel level;
    };
    const std::vector<Case> cases = {
        {app::LayerTypeBackground, manager->GetBackground(), app::RenderLevelFilter},
        {app::LayerTypeOverlay, manager->GetOverlay(), app::RenderLevelPostFilter},
        {app::LayerTypeImage, further, app::RenderLevelPostFilter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each layer is marked offline first, so the check below shows that the import brings it
        // back online.
        c.layer->SetOffline(true);
        // The spies are made inside the loop, so each case counts only its own signals.
        QSignalSpy layerSpy(&App(), kLayerSignal);
        QSignalSpy canvasSpy(&App(), kCanvasSignal);
        ASSERT_TRUE(App().ImportImage(QStringLiteral("photo.png"), c.layer->Id(), c.kind));
        EXPECT_EQ(c.layer->Path(), folder.filePath(QStringLiteral("photo.png")));
        EXPECT_EQ(c.layer->Dimensions(), QSize(240, 160));
        EXPECT_EQ(c.layer->DpiX(), 200u);
        EXPECT_EQ(c.layer->DpiY(), 300u);
        EXPECT_TRUE(c.layer->IsValid());
        EXPECT_FALSE(c.layer->IsOffline());
        ASSERT_TRUE(App().GetThumbnail(c.layer->Id()));
        // Worked example: 240 by 160 scaled to a longer side of 400 gives 160 × 400 / 240 = 266.7,
        // rounded to 267.
        EXPECT_EQ(App().GetThumbnail(c.layer->Id())->size(), QSize(400, 267));
        ASSERT_EQ(layerSpy.count(), 1);
        EXPECT_EQ(layerSpy.at(0).at(0).value<QUuid>(), c.layer->Id());
        // The refresh level depends on the kind: RenderLevelFilter for the background,
        // RenderLevelPostFilter for the overlay and the extra image layer.
        EXPECT_EQ(layerSpy.at(0).at(1).value<RenderLevel>(), c.level);
        EXPECT_EQ(layerSpy.at(0).at(2).value<HXDownsampleFactor>(), HXDownsampleFactor0);
        // These kinds refresh only their own layer; a canvas signal is expected only for the first
        // foreground.
        EXPECT_EQ(canvasSpy.count(), 0);
    }

    // A further layer only by its id; other kinds are refused without a word.
    QSignalSpy anySpy(&App(), kLayerSignal);
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    // A LayerTypeImage import needs an existing layer id. A null id and a fresh random id are both
    // refused.
    EXPECT_FALSE(App().ImportImage(path, QUuid(), app::LayerTypeImage));
    EXPECT_FALSE(App().ImportImage(path, QUuid::createUuid(), app::LayerTypeImage));
    // This kind value is expected to be refused without a dialog; the two checks below show that
    // nothing was sent or shown.
    EXPECT_FALSE(App().ImportImage(path, QUuid(), static_cast<app::LayerType>(4)));
    EXPECT_EQ(anySpy.count(), 0);
    EXPECT_TRUE(Dialogs().Requests().empty());
}

// The first foreground import sends one canvas signal and no layer signal. A later one sends only
// a layer signal at RenderLevelKey and replaces the earlier foreground layer.
TEST_F(ImportTest, TheFirstForegroundRedrawsTheCanvasAndALaterOneOnlyItself)
{
    const QString first = Write(QStringLiteral("first.png"), Photo(320, 200));
    const QString second = Write(QStringLiteral("second.png"), Photo(200, 320));
    // The fresh test project has not yet had a foreground, so the first import must take the
    // canvas path.
    ASSERT_TRUE(App().IsFirstForegroundPending());

    QSignalSpy layerSpy(&App(), kLayerSignal);
    QSignalSpy canvasSpy(&App(), kCanvasSignal);
    ASSERT_TRUE(App().ImportImage(first, QUuid(), app::LayerTypeForeground));
    const app::ImageLayerPtr firstLayer = Foreground();
    ASSERT_TRUE(firstLayer);
    EXPECT_EQ(firstLayer->Path(), first);
    EXPECT_TRUE(firstLayer->Name().isEmpty());
    EXPECT_EQ(App().CurrentForegroundPath(), first);
    // The whole canvas redraws for the first foreground, and no separate layer signal is sent.
    EXPECT_EQ(canvasSpy.count(), 1);
    EXPECT_EQ(layerSpy.count(), 0);
    EXPECT_FALSE(App().IsFirstForegroundPending());

    canvasSpy.clear();
    // The canvas spy was cleared, so only signals from the second import are counted.
    ASSERT_TRUE(App().ImportImage(second, QUuid(), app::LayerTypeForeground));
    EXPECT_EQ(canvasSpy.count(), 0);
    ASSERT_EQ(layerSpy.count(), 1);
    // The layer signal names the foreground slot's fixed id, not the new layer's own id.
    EXPECT_EQ(layerSpy.at(0).at(0).value<QUuid>(), manager->LayerList()->StaticForegroundId());
    EXPECT_EQ(layerSpy.at(0).at(1).value<RenderLevel>(), app::RenderLevelKey);
    EXPECT_EQ(layerSpy.at(0).at(2).value<HXDownsampleFactor>(), HXDownsampleFactor0);

    // The new photograph replaced every earlier foreground.
    EXPECT_EQ(manager->Count(app::LayerTypeForeground), 1);
    EXPECT_FALSE(manager->GetForeground(firstLayer->Id()));
    EXPECT_FALSE(App().GetThumbnail(firstLayer->Id()));
    EXPECT_NE(Foreground(), firstLayer);
    EXPECT_EQ(App().CurrentForegroundPath(), second);
    EXPECT_EQ(Foreground()->Dimensions(), QSize(200, 320));
}

// Imports JPEGs whose orientation tags are 1, 6 and 8. The stored dimensions and the thumbnail are
// turned to match, and the thumbnail's top and bottom colours show the direction of the turn.
TEST_F(ImportTest, TheCameraOrientationTurnsTheSizeAndTheThumbnail)
{
    struct Case {
        int orientation;
        QSize dimensions, thumbnail;
        QRgb top; // the colour at the top of the thumbnail's centre column
    };
    const QRgb red = qRgb(220, 30, 30), blue = qRgb(30, 30, 220);
    // A top of 0 marks a case with no colour check. With tag 8 the turn is the other way, so blue
    // ends at the top instead of red.
    const std::vector<Case> cases = {
        {1, {320, 160}, {400, 200}, 0},
        {6, {160, 320}, {200, 400}, red}, // turned clockwise: the left half goes to the top
        {8, {160, 320}, {200, 400}, blue},
    };
    // The source is 320 by 160, so a quarter turn gives 160 by 320 and a thumbnail of 200 by 400.
    const QImage halves = app::testing::TwoHalves(320, 160, red, blue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString path = folder.filePath(QStringLiteral("turned-%1.jpg").arg(c.orientation));
        ASSERT_TRUE(app::testing::WriteFile(path, app::testing::JpegWithOrientation(halves, c.orientation)));
        ASSERT_TRUE(App().ImportImage(path, QUuid(), app::LayerTypeForeground));
        EXPECT_EQ(Foreground()->Dimensions(), c.dimensions);
        const std::shared_ptr<QImage> thumbnail = App().GetThumbnail(Foreground()->Id());
        ASSERT_TRUE(thumbnail);
        ASSERT_EQ(thumbnail->size(), c.thumbnail);
        if (c.top != 0) {
            // Samples are taken 40 pixels in from the top and the bottom of the centre column.
            // That is well away from the seam at row 200 of a 400-high thumbnail.
            const QRgb top = thumbnail->pixel(thumbnail->width() / 2, 40);
            const QRgb bottom = thumbnail->pixel(thumbnail->width() / 2, thumbnail->height() - 40);
            // The tolerance of 40 per channel allows for JPEG compression.
            const QRgb other = c.top == red ? blue : red;
            EXPECT_NEAR(qRed(top), qRed(c.top), 40);
            EXPECT_NEAR(qBlue(top), qBlue(c.top), 40);
            EXPECT_NEAR(qRed(bottom), qRed(other), 40);
            EXPECT_NEAR(qBlue(bottom), qBlue(other), 40);
        }
    }
}

// After a background and a foreground have been imported, each unusable path is tried as both
// kinds. Each must give one warning with the right reason and leave the layers, paths and
// thumbnails untouched.
TEST_F(ImportTest, AFileThatIsNoImageIsRefusedAndChangesNothing)
{
    const QString background = Write(QStringLiteral("sky.png"), Photo(120, 80));
    const QString photo = Write(QStringLiteral("subject.png"), Photo(80, 120));
    ASSERT_TRUE(App().ImportImage(background, QUuid(), app::LayerTypeBackground));
    ASSERT_TRUE(App().ImportImage(photo, QUuid(), app::LayerTypeForeground));
    const app::ImageLayerPtr foreground = Foreground();
    // The thumbnail pointers are kept so the checks below can show they are the same objects, not
    // just equal images.
    const std::shared_ptr<QImage> backgroundThumbnail = App().GetThumbnail(manager->GetBackground()->Id());
    const std::shared_ptr<QImage> foregroundThumbnail = App().GetThumbnail(foreground->Id());

    QFile corrupt(folder.filePath(QStringLiteral("corrupt.png")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // The file starts with the standard PNG signature, so it is taken as a PNG but fails to
    // decode. That is why it has no extra reason line.
    corrupt.write("\x89PNG\r\n\x1a\n but the rest is not an image");
    corrupt.close();
    // A JPEG cut short decodes with a grey lower part: refused as well. A folder, a fifo and a
    // device are never opened (the fifo would block the import, the device stream for ever).
    const QByteArray jpeg = app::testing::Jpeg(Photo(200, 160));
    const QString cut = folder.filePath(QStringLiteral("cut.jpg"));
    // Only the first half of a valid JPEG is written.
    ASSERT_TRUE(app::testing::WriteFile(cut, jpeg.left(jpeg.size() / 2)));
    const QString fifo = folder.filePath(QStringLiteral("fifo.jpg"));
    // The named pipe is readable and writable by the owner only. Opening it for reading would wait
    // for a writer that never comes.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = folder.filePath(QStringLiteral("zero.jpg"));
    // A symbolic link to /dev/zero with a .jpg name, so the suffix alone cannot reject it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString subfolder = folder.filePath(QStringLiteral("folder.jpg"));
    // A folder given a .jpg name.
    ASSERT_TRUE(QDir().mkdir(subfolder));
    // The warning gives the photo's own reason in the words the list of a reopened project's
    // unread photos gives it; a file no decoder reads needs none beyond the warning's.
    const std::pair<QString, QString> cases[] = {
        {corrupt.fileName(), QString()},
        {folder.filePath(QStringLiteral("missing.png")), "\n\nReason: not found."},
        {cut, "\n\nReason: incomplete or damaged."},
        {fifo, "\n\nReason: not a file."},
        {device, "\n\nReason: not a file."},
        {subfolder, "\n\nReason: not a file."},
    };
    // Six paths times two kinds gives twelve imports, each with its own spies and its own answered
    // warning.
    for (const auto& [path, reason] : cases) {
        for (const app::LayerType kind : {app::LayerTypeBackground, app::LayerTypeForeground}) {
            SCOPED_TRACE(::testing::Message() << path.toStdString() << " kind " << kind);
            QSignalSpy layerSpy(&App(), kLayerSignal);
            QSignalSpy canvasSpy(&App(), kCanvasSignal);
            // The import's caller shows the busy cursor; the warning must not show under it.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            bool cursorRestored = false;
            // The callback runs when the warning is answered. It records whether the busy cursor
            // had already been taken off by then.
            Dialogs().AnswerMessage(QMessageBox::Ok, [&] { cursorRestored = QApplication::overrideCursor() == nullptr; });
            EXPECT_FALSE(App().ImportImage(path, QUuid(), kind));
            EXPECT_TRUE(cursorRestored);
            // Removes every override cursor still stacked, so the next case starts without one
            // whatever happened in this one.
            while (QApplication::overrideCursor() != nullptr)
                QApplication::restoreOverrideCursor();
            ASSERT_FALSE(Dialogs().Requests().empty());
            // The expected text is the shared warning for this path plus the case's reason, or
            // nothing more for the corrupt PNG.
            EXPECT_EQ(Dialogs().Requests().back().message.text, kNotAnImage.arg(path) + reason);
            EXPECT_EQ(Dialogs().Requests().back().message.title, ApplicationName);
            EXPECT_EQ(layerSpy.count() + canvasSpy.count(), 0);
            EXPECT_EQ(manager->GetBackground()->Path(), background);
            EXPECT_EQ(Foreground(), foreground);
            EXPECT_EQ(foreground->Path(), photo);
            // Comparing shared pointers shows the thumbnail was not even rebuilt.
            EXPECT_EQ(App().GetThumbnail(manager->GetBackground()->Id()), backgroundThumbnail);
            EXPECT_EQ(App().GetThumbnail(foreground->Id()), foregroundThumbnail);
        }
    }
}

// A photo the user chooses while another program still writes it: the read fails, and the user is
// told why; nothing is remembered, so the finished file is taken.
TEST_F(ImportTest, AChosenPhotoStillBeingWrittenIsRefusedForThatReasonOnly)
{
    // Half of a complete JPEG stands in for the file another program has not finished writing.
    const QByteArray jpeg = app::testing::Jpeg(Photo(200, 160));
    const QString path = folder.filePath(QStringLiteral("writing.jpg"));
    ASSERT_TRUE(app::testing::WriteFile(path, jpeg.left(jpeg.size() / 2)));
    bool finished = false;
    // The hook runs at each photo read. On the first call it writes the complete file, so that
    // read sees the file change under it.
    SetPhotoReadHookForTesting([&](const QString&) {
        // std::exchange returns the old value and sets true, so only the first read rewrites the
        // file.
        if (!std::exchange(finished, true))
            app::testing::WriteFile(path, jpeg);
    });
    // Clears the hook however the test ends, so later tests read without it.
    const auto noHook = qScopeGuard([] { SetPhotoReadHookForTesting({}); });
    Dialogs().AnswerMessage(QMessageBox::Ok);
    EXPECT_FALSE(App().ImportImage(path, QUuid(), app::LayerTypeBackground));
    ASSERT_TRUE(finished);
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    EXPECT_EQ(Dialogs().Requests().back().message.text,
              kNotAnImage.arg(path) + "\n\nReason: the file changed while it was being read.");
    // A failure caused by a change during the read is not recorded as a failed unchanged file, so
    // the next import tries the file again and succeeds.
    EXPECT_FALSE(App().IsUnchangedFailedPhoto(path));
    EXPECT_TRUE(App().ImportImage(path, QUuid(), app::LayerTypeBackground));
    EXPECT_EQ(manager->GetBackground()->Path(), path);
}

// A test sets the read hook on the GUI thread while an earlier step's decodes may still run on
// worker threads: each read finds a hook or none, never one half replaced (ThreadSanitizer shows it).
TEST_F(ImportTest, TheReadHookMayBeReplacedWhileDecodesRun)
{
    // One thread decodes the file 100 times while the GUI thread keeps setting and clearing the
    // hook. Once the thread has finished, one more decode must call the installed hook exactly
    // once.
    const QString path = Write(QStringLiteral("photo.png"), Photo(40, 30));
    const auto noHook = qScopeGuard([] { SetPhotoReadHookForTesting({}); });
    // The hook can run on the decoder thread, so its counter is atomic.
    std::atomic<int> calls = 0;
    std::atomic<bool> decoded = false;
    std::thread decoder([&] {
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(DecodeImageFile(path).image.isNull());
        decoded = true;
    });
    // Swaps the hook for as long as the decoder runs, so the replacements overlap the reads.
    while (!decoded) {
        SetPhotoReadHookForTesting([&calls](const QString&) { ++calls; });
        SetPhotoReadHookForTesting({});
    }
    decoder.join();
    SetPhotoReadHookForTesting([&calls](const QString&) { ++calls; });
    const int before = calls;
    EXPECT_FALSE(DecodeImageFile(path).image.isNull());
    // After the join nothing else decodes, so exactly one more call is expected.
    EXPECT_EQ(calls, before + 1);
}

// Makes the render processor's allocation fail. A background must keep its previous image. A new
// foreground must be removed again, and the canvas must still render afterwards.
TEST_F(ImportTest, WhenTheRenderProcessorCannotTakeTheImageTheUserIsToldAndNoLayerPretends)
{
    const QString first = Write(QStringLiteral("first.png"), Photo(120, 80));
    const QString second = Write(QStringLiteral("second.png"), Photo(60, 40));
    ASSERT_TRUE(App().ImportImage(first, QUuid(), app::LayerTypeBackground));
    const app::ImageLayerPtr background = manager->GetBackground();
    const std::shared_ptr<QImage> thumbnail = App().GetThumbnail(background->Id());
    // The test peer exposes the processor's internal tables, including its allocation failure
    // counter and its source images.
    auto& tables = app::RenderProcessorTestPeer::Impl(*App().GetRenderProcessor());

    // A background keeps the image it had.
    tables.allocationsBeforeFailure = 0;
    // Setting the counter to 0 makes the next allocation fail; the warning it causes is answered
    // here.
    Dialogs().AnswerMessage(QMessageBox::Ok);
    EXPECT_FALSE(App().ImportImage(second, QUuid(), app::LayerTypeBackground));
    EXPECT_TRUE(Dialogs().Requests().back().message.text.contains("not enough memory"));
    EXPECT_EQ(background->Path(), first);
    EXPECT_EQ(background->Dimensions(), QSize(120, 80));
    EXPECT_TRUE(background->IsValid());
    EXPECT_EQ(App().GetThumbnail(background->Id()), thumbnail);
    // The canvas still renders with the background's earlier image.
    QImage canvas;
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);

    // A new foreground without pixels is taken away again and the canvas redrawn without it.
    tables.allocationsBeforeFailure = 0;
    Dialogs().AnswerMessage(QMessageBox::Ok);
    // The spy is made before the failing foreground import, so it counts the redraw after the
    // layer is removed.
    QSignalSpy canvasSpy(&App(), kCanvasSignal);
    EXPECT_FALSE(App().ImportImage(second, QUuid(), app::LayerTypeForeground));
    // The counter is set back to -1 before the checks and the render below.
    tables.allocationsBeforeFailure = -1;
    EXPECT_EQ(manager->Count(app::LayerTypeForeground), 0);
    EXPECT_TRUE(manager->CurrentForegroundId().isNull());
    EXPECT_TRUE(App().CurrentForegroundPath().isEmpty());
    // At least one redraw is expected, and no exact count.
    EXPECT_GE(canvasSpy.count(), 1);
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);
}

// ---- Large photos shown from their previews first

class PreviewFirstTest : public ImportTest {
protected:
    // Over the size from which a JPEG is shown from its preview first.
    QString WriteLargeJpeg(const QString& name, QRgb colour)
    {
        // A 2400 by 1700 photo saved as JPEG at quality 90.
        const QString path = folder.filePath(name);
        EXPECT_TRUE(Photo(2400, 1700, colour).save(path, "JPG", 90)) << path.toStdString();
        return path;
    }

    // Asks the render processor whether its cache for this layer is valid at full resolution. The
    // level it reports back through stale is not used here.
    bool FullResolutionCurrent(const app::ImageLayerPtr& layer) const
    {
        RenderLevel stale = app::RenderLevelFinal;
        return App().GetRenderProcessor()->IsCacheValid(layer, HXDownsampleFactor0, stale);
    }

    // Returns the size of the full-resolution source the render processor holds for the layer. It
    // returns an invalid QSize when it holds none, which is the case while only the preview is
    // loaded.
    QSize WholeSourceSize(const app::ImageLayerPtr& layer) const
    {
        auto& tables = app::RenderProcessorTestPeer::Impl(*App().GetRenderProcessor());
        // Looks the layer id up, then downsample factor 0. Each missing step gives an empty value,
        // so a null source falls through to the invalid size.
        const auto source = tables.SourceImages.value(layer->Id()).value(HXDownsampleFactor0);
        return source ? QSize(source->Width(), source->Height()) : QSize();
    }
};

// A large JPEG is shown first from its preview, with its full size and resolution already known.
// When the whole decode ends it replaces the preview and the canvas redraws at full resolution. A
// small JPEG is decoded whole at once.
TEST_F(PreviewFirstTest, ALargeJpegShowsFromItsPreviewUntilItsWholeDecodeCompletesIt)
{
    const QString path = WriteLargeJpeg(QStringLiteral("large.jpg"), qRgb(40, 160, 90));
    QSignalSpy canvasSpy(&App(), kCanvasSignal);
    ASSERT_TRUE(App().ImportImage(path, QUuid(), app::LayerTypeForeground));
    // The whole decode is still pending straight after the import.
    ASSERT_TRUE(App().AwaitsWholePhotos());
    // The layer learns the whole photo's size and resolution from its preview.
    const app::ImageLayerPtr foreground = Foreground();
    EXPECT_EQ(foreground->Dimensions(), QSize(2400, 1700));
    EXPECT_EQ(foreground->DpiX(), 200u);
    EXPECT_EQ(foreground->DpiY(), 300u);
    // Worked example: 1700 × 400 / 2400 = 283.3, which becomes 283.
    EXPECT_EQ(App().GetThumbnail(foreground->Id())->size(), QSize(400, 283));
    EXPECT_FALSE(WholeSourceSize(foreground).isValid());

    // Meanwhile a full-resolution render of the canvas or of one layer shows the preview.
    QImage canvas;
    // Renders at full resolution while only the preview is loaded must still succeed.
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);
    EXPECT_EQ(App().RenderLayerToCanvas(canvas, manager->LayerList()->StaticForegroundId(), app::RenderLevelKey,
                                        HXDownsampleFactor0),
              app::LMerrSuccess);
    EXPECT_FALSE(canvas.isNull());
    // The full-resolution cache is not yet valid, because only the preview is loaded.
    EXPECT_FALSE(FullResolutionCurrent(foreground));

    // The whole photo completes the layer and the canvas is redrawn at full resolution.
    canvasSpy.clear();
    // Processes events for up to 20 seconds until the whole decode has been taken in.
    QTRY_VERIFY_WITH_TIMEOUT(!App().AwaitsWholePhotos(), 20000);
    ASSERT_GE(canvasSpy.count(), 1);
    // The last redraw must be at factor 0, the full resolution.
    EXPECT_EQ(canvasSpy.last().at(0).value<HXDownsampleFactor>(), HXDownsampleFactor0);
    EXPECT_EQ(WholeSourceSize(foreground), QSize(2400, 1700));
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);
    EXPECT_TRUE(FullResolutionCurrent(foreground));
    EXPECT_TRUE(Dialogs().Requests().empty());

    // A small JPEG is decoded whole at once.
    ASSERT_TRUE(App().ImportImage(Write(QStringLiteral("small.jpg"), Photo(600, 400)), QUuid(), app::LayerTypeBackground));
    // A 600 by 400 photo is under the preview-first size, so nothing stays pending.
    EXPECT_FALSE(App().AwaitsWholePhotos());
    EXPECT_EQ(WholeSourceSize(manager->GetBackground()), QSize(600, 400));
}

TEST_F(PreviewFirstTest, ExportingWaitsForTheWholePhoto)
{
    // Decoding, or held as at start-up with no render yet: the export starts a held decode itself.
    for (const bool held : {false, true}) {
        // The held case stands for start-up, when no render has yet started the decodes.
        SCOPED_TRACE(held ? "held" : "decoding");
        if (held)
            App().HoldPhotoDecodes();
        // The two rounds use different colours and names, so each writes its own file.
        ASSERT_TRUE(App().ImportImage(WriteLargeJpeg(held ? QStringLiteral("held.jpg") : QStringLiteral("large.jpg"),
                                                     qRgb(40, 160, held ? 200 : 90)),
                                      QUuid(), app::LayerTypeForeground));
        ASSERT_TRUE(App().AwaitsWholePhotos());
        const QString exported = folder.filePath(held ? QStringLiteral("held.png") : QStringLiteral("exported.png"));
        // Exporting must wait for the whole photo and, when decodes are held, start the decode
        // itself.
        ASSERT_TRUE(ExportCurrentForeground(exported, QStringLiteral("PNG"), 100));
        // Once the export returns nothing is pending, so the export used the whole photo and not
        // the preview.
        EXPECT_FALSE(App().AwaitsWholePhotos());
        EXPECT_EQ(WholeSourceSize(Foreground()), QSize(2400, 1700));
        EXPECT_FALSE(QImage(exported).isNull());
        EXPECT_TRUE(Dialogs().Requests().empty());
    }
    // The hold ended with the export: a later large photo is decoded whole without a render.
    ASSERT_TRUE(App().ImportImage(WriteLargeJpeg(QStringLiteral("later.jpg"), qRgb(200, 40, 40)), QUuid(),
                                  app::LayerTypeForeground));
    // The hold ended with the export, so this photo completes without any render.
    QTRY_VERIFY_WITH_TIMEOUT(!App().AwaitsWholePhotos(), 20000);
}

// While decodes are held, the whole decode must not run until a canvas render has been done. After
// that render it runs from the event loop and completes the layer.
TEST_F(PreviewFirstTest, HeldWholeDecodesStartAfterACanvasRender)
{
    // Held, as at start-up: the preview shows and nothing completes it before the canvas is drawn.
    App().HoldPhotoDecodes();
    ASSERT_TRUE(App().ImportImage(WriteLargeJpeg(QStringLiteral("first.jpg"), qRgb(40, 160, 90)), QUuid(),
                                  app::LayerTypeForeground));
    ASSERT_TRUE(App().AwaitsWholePhotos());
    // Runs the event loop for 200 ms to show that nothing completes while decodes are held.
    QTest::qWait(200);
    EXPECT_TRUE(App().AwaitsWholePhotos());
    EXPECT_FALSE(WholeSourceSize(Foreground()).isValid());
    // The render for the canvas draws the preview; the decode starts after that paint, from the
    // event loop, and completes the layer.
    QImage canvas;
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);
    // The render itself does not decode the whole photo; the decode is still pending when it
    // returns.
    EXPECT_TRUE(App().AwaitsWholePhotos());
    QTRY_VERIFY_WITH_TIMEOUT(!App().AwaitsWholePhotos(), 20000);
    EXPECT_EQ(WholeSourceSize(Foreground()), QSize(2400, 1700));
}

// Replacing a large photo while its whole decode runs must keep the newer file. The same holds
// when the newer file is a small PNG and when it is another large JPEG.
TEST_F(PreviewFirstTest, APhotoReplacedBeforeItsWholeDecodeEndsKeepsTheNewOne)
{
    const app::ImageLayerPtr background = manager->GetBackground();
    ASSERT_TRUE(App().ImportImage(WriteLargeJpeg(QStringLiteral("first.jpg"), qRgb(200, 40, 40)), QUuid(),
                                  app::LayerTypeBackground));
    ASSERT_TRUE(App().AwaitsWholePhotos());
    const QString second = Write(QStringLiteral("second.png"), Photo(300, 200));
    ASSERT_TRUE(App().ImportImage(second, QUuid(), app::LayerTypeBackground));
    // The small PNG is decoded at once and the earlier large decode is no longer awaited.
    EXPECT_FALSE(App().AwaitsWholePhotos());
    // The first photo's decode ends unused.
    App().FinishPhotoDecodes();
    QTest::qWait(50);
    EXPECT_EQ(background->Path(), second);
    EXPECT_EQ(WholeSourceSize(background), QSize(300, 200));

    // And a second large photo takes the place of the first's decode.
    const QString third = WriteLargeJpeg(QStringLiteral("third.jpg"), qRgb(40, 40, 200));
    ASSERT_TRUE(App().ImportImage(WriteLargeJpeg(QStringLiteral("fourth.jpg"), qRgb(200, 40, 40)), QUuid(),
                                  app::LayerTypeBackground));
    ASSERT_TRUE(App().ImportImage(third, QUuid(), app::LayerTypeBackground));
    QTRY_VERIFY_WITH_TIMEOUT(!App().AwaitsWholePhotos(), 20000);
    QTest::qWait(50);
    EXPECT_EQ(background->Path(), third);
    auto& tables = app::RenderProcessorTestPeer::Impl(*App().GetRenderProcessor());
    const auto source = tables.SourceImages.value(background->Id()).value(HXDownsampleFactor0);
    ASSERT_TRUE(source);
    // Reads the middle pixel of the 2400 by 1700 source: row 850, column 1200, four bytes each.
    // Byte 0 is blue and byte 2 is red.
    const std::uint8_t* centre = source->Buffer() + (static_cast<std::size_t>(850) * 2400 + 1200) * 4;
    // The third photo is coloured (40, 40, 200), so blue is high and red low; the fourth's red
    // would fail both checks.
    EXPECT_GT(centre[0], 150) << "blue of the third photo (BGRA)";
    EXPECT_LT(centre[2], 100);
    EXPECT_TRUE(Dialogs().Requests().empty());
}

// The preview loads, but the whole decode then gets no memory. After one warning the layer stays
// in the project, offline with its path, and the renderer holds no source or thumbnail for it.
TEST_F(PreviewFirstTest, AWholeDecodeThatCannotBeUsedLeavesTheLayerOfflineAfterAWarning)
{
    const QString path = WriteLargeJpeg(QStringLiteral("large.jpg"), qRgb(40, 160, 90));
    auto& tables = app::RenderProcessorTestPeer::Impl(*App().GetRenderProcessor());
    ASSERT_TRUE(App().ImportImage(path, QUuid(), app::LayerTypeForeground));
    const app::ImageLayerPtr foreground = Foreground();
    // The preview is taken; the whole photo finds no memory.
    tables.allocationsBeforeFailure = 0;
    Dialogs().AnswerMessage(QMessageBox::Ok);
    // The allocation failure is armed after the preview was taken, so only the whole decode meets
    // it.
    App().FinishPhotoDecodes();
    tables.allocationsBeforeFailure = -1;
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    EXPECT_TRUE(Dialogs().Requests().back().message.text.contains("not enough memory"));
    EXPECT_FALSE(App().AwaitsWholePhotos());
    // The project keeps the layer, offline, to be relinked; the renderer holds nothing of it.
    EXPECT_EQ(Foreground(), foreground);
    EXPECT_TRUE(foreground->IsOffline());
    EXPECT_EQ(foreground->Path(), path);
    EXPECT_FALSE(App().GetThumbnail(foreground->Id()));
    // No source is held at HXDownsampleFactor3 either.
    EXPECT_FALSE(tables.SourceImages.value(foreground->Id()).value(hvn::image::HXDownsampleFactor3));
    QImage canvas;
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);
}

// Another program began writing over the photo after its preview was read: the whole decode that
// fails on the half-written file tells nobody and remembers nothing; the layer waits offline, and
// its file, changed, is read again once it is finished.
TEST_F(PreviewFirstTest, AWholeDecodeOfAPhotoBeingWrittenOverWarnsNobody)
{
    // Decodes are held so the file can be overwritten between the preview read and the whole
    // decode.
    App().HoldPhotoDecodes();
    const QString path = WriteLargeJpeg(QStringLiteral("large.jpg"), qRgb(40, 160, 90));
    ASSERT_TRUE(App().ImportImage(path, QUuid(), app::LayerTypeForeground));
    ASSERT_TRUE(App().AwaitsWholePhotos());
    const app::ImageLayerPtr foreground = Foreground();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Only the first half of the photo is left, as if another program were part way through
    // writing it.
    ASSERT_TRUE(app::testing::WriteFile(path, whole.left(whole.size() / 2)));
    App().FinishPhotoDecodes();
    EXPECT_TRUE(Dialogs().Requests().empty());
    EXPECT_TRUE(foreground->IsOffline());
    // This failure is not recorded as a failed unchanged file, and the layer's file counts as
    // changed, so a later reload tries it again.
    EXPECT_FALSE(App().IsUnchangedFailedPhoto(path));
    EXPECT_TRUE(App().HasLayerFileChanged(foreground->Id()));

    // Writing the whole file back still counts as a change, so the reload below reads it afresh.
    ASSERT_TRUE(app::testing::WriteFile(path, whole));
    ASSERT_TRUE(App().HasLayerFileChanged(foreground->Id()));
    EXPECT_TRUE(App().ReloadLayerImage(foreground->Id()));
    // The reload is preview-first again, so its whole decode is finished explicitly before the
    // checks.
    App().FinishPhotoDecodes();
    EXPECT_FALSE(foreground->IsOffline());
    EXPECT_EQ(WholeSourceSize(foreground), QSize(2400, 1700));
    EXPECT_TRUE(Dialogs().Requests().empty());
}

TEST_F(PreviewFirstTest, AReopenedProjectShowsItsLargePhotosFromTheirPreviewsFirst)
{
    // Writes a sample project with a 4.2-megapixel JPEG, large enough to be loaded preview-first.
    const auto written = lumora::samples::WriteGreenScreenProject(folder.path(), {.megapixels = 4.2, .imageFormat = "JPG"});
    ASSERT_EQ(App().OpenProject(written.projectPath), app::LMerrSuccess);
    // Opening a project makes it current, so the manager is fetched again from it.
    manager = CurrentProject()->GetLayerManager();
    ASSERT_TRUE(App().LoadProjectImages());
    EXPECT_TRUE(App().AwaitsWholePhotos());
    const app::ImageLayerPtr background = manager->GetBackground();
    EXPECT_EQ(Foreground()->Dimensions(), QSize(written.scene.width, written.scene.height));
    // Both the foreground and the background must end with full-size sources.
    QTRY_VERIFY_WITH_TIMEOUT(!App().AwaitsWholePhotos(), 20000);
    EXPECT_EQ(WholeSourceSize(Foreground()), QSize(written.scene.width, written.scene.height));
    EXPECT_EQ(WholeSourceSize(background), written.background.size());
    EXPECT_TRUE(Dialogs().Requests().empty());
}

// A reopened project: its layers name their files, the render processor has none of them yet.
class ReopenedProjectTest : public ImportTest {
protected:
    // Each test starts with a freshly written and opened project whose layers name their files but
    // have no images loaded yet.
    void SetUp() override
    {
        ImportTest::SetUp();
        // Written into the fixture's temporary folder; the file paths it records are used by the
        // tests.
        written = WriteGreenScreenProject(folder.path(), 0.05);
        ASSERT_EQ(App().OpenProject(written.projectPath), app::LMerrSuccess);
        manager = CurrentProject()->GetLayerManager();
    }

    GreenScreenProject written;
};

// Loading the images of a reopened project keeps the same foreground object and its own settings,
// and redraws the canvas exactly once. Reloading one layer by the slot id afterwards sends a
// single layer refresh at RenderLevelKey.
TEST_F(ReopenedProjectTest, LoadingTheProjectsImagesKeepsItsLayersAndRedrawsOnce)
{
    const app::ForegroundImageLayerPtr foreground = manager->GetForeground(manager->CurrentForegroundId());
    ASSERT_TRUE(foreground);
    // Giving the foreground its own settings lets the test show that the load does not replace
    // them.
    ASSERT_EQ(foreground->SetUnique(true), app::LMerrSuccess);
    const auto ownSettings = foreground->ForegroundSettings();

    QSignalSpy layerSpy(&App(), kLayerSignal);
    QSignalSpy canvasSpy(&App(), kCanvasSignal);
    EXPECT_TRUE(App().LoadProjectImages());
    // One canvas signal and no layer signals: the whole load ends in a single redraw.
    EXPECT_EQ(canvasSpy.count(), 1);
    EXPECT_EQ(layerSpy.count(), 0);
    EXPECT_FALSE(App().IsFirstForegroundPending());
    // The same foreground, with its own settings.
    EXPECT_EQ(manager->GetForeground(manager->CurrentForegroundId()), foreground);
    EXPECT_TRUE(foreground->IsUnique());
    EXPECT_EQ(foreground->ForegroundSettings(), ownSettings);
    EXPECT_TRUE(App().GetThumbnail(foreground->Id()));
    EXPECT_TRUE(App().GetThumbnail(manager->GetBackground()->Id()));
    QImage canvas;
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);

    // One layer again, by the foreground slot's id: only the foreground redraws now.
    EXPECT_TRUE(App().ReloadLayerImage(manager->LayerList()->StaticForegroundId()));
    ASSERT_EQ(layerSpy.count(), 1);
    EXPECT_EQ(layerSpy.at(0).at(1).value<RenderLevel>(), app::RenderLevelKey);
    EXPECT_EQ(manager->GetForeground(manager->CurrentForegroundId()), foreground);
}

// A missing background file is listed as not found, and the layer keeps its path offline. The
// foreground still loads, and the canvas renders without the background.
TEST_F(ReopenedProjectTest, AMovedFileLeavesItsLayerOfflineWithItsPath)
{
    ASSERT_TRUE(QFile::remove(written.backgroundPath));
    Dialogs().AnswerMessage(QMessageBox::Ok);
    EXPECT_FALSE(App().LoadProjectImages());
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    // The load's message names the path followed by "(not found)".
    EXPECT_TRUE(Dialogs().Requests()[0].message.text.contains(written.backgroundPath + " (not found)"));
    EXPECT_TRUE(manager->GetBackground()->IsOffline());
    EXPECT_EQ(manager->GetBackground()->Path(), written.backgroundPath);
    EXPECT_FALSE(App().GetThumbnail(manager->GetBackground()->Id()));
    EXPECT_FALSE(manager->GetForeground(manager->CurrentForegroundId())->IsOffline());
    // Reloading the layer's own missing file says nothing more.
    EXPECT_FALSE(App().ReloadLayerImage(manager->GetBackground()->Id()));
    // Reloading the layer's own missing file adds no second dialog.
    EXPECT_EQ(Dialogs().Requests().size(), 1u);
    QImage canvas;
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);
}

// Relinking through the reload form puts a different file into the same foreground object, keeping
// its own settings. An unusable file given there is refused and leaves the layer as it was.
TEST_F(ReopenedProjectTest, TheReloadFormPutsAnotherFileIntoTheSameForeground)
{
    const app::ForegroundImageLayerPtr foreground = manager->GetForeground(manager->CurrentForegroundId());
    ASSERT_EQ(foreground->SetUnique(true), app::LMerrSuccess);
    const auto ownSettings = foreground->ForegroundSettings();
    const QString moved = folder.filePath(QStringLiteral("moved.png"));
    // Moving the photo away makes the load fail for the foreground and leaves it offline.
    ASSERT_TRUE(QFile::rename(written.photoPath, moved));
    Dialogs().AnswerMessage(QMessageBox::Ok);
    EXPECT_FALSE(App().LoadProjectImages());
    EXPECT_TRUE(foreground->IsOffline());

    // A file that cannot be used is reported and leaves the layer as it was.
    const QString notAnImage = folder.filePath(QStringLiteral("notes.png"));
    QFile text(notAnImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    Dialogs().AnswerMessage(QMessageBox::Ok);
    // Reloading with an unusable file is refused and warns once; the layer keeps its old path and
    // stays offline.
    EXPECT_FALSE(App().ReloadLayerImage(foreground->Id(), notAnImage));
    EXPECT_EQ(foreground->Path(), written.photoPath);
    EXPECT_TRUE(foreground->IsOffline());

    QSignalSpy canvasSpy(&App(), kCanvasSignal);
    // The slot's fixed id is given rather than the layer's own id, and it still reaches the same
    // layer.
    EXPECT_TRUE(App().ReloadLayerImage(manager->LayerList()->StaticForegroundId(), moved));
    EXPECT_EQ(manager->GetForeground(manager->CurrentForegroundId()), foreground);
    EXPECT_EQ(manager->Count(app::LayerTypeForeground), 1);
    EXPECT_EQ(foreground->ForegroundSettings(), ownSettings);
    EXPECT_EQ(foreground->Path(), moved);
    EXPECT_FALSE(foreground->IsOffline());
    EXPECT_TRUE(App().GetThumbnail(foreground->Id()));
    // The project's first foreground places the other layers: the whole canvas redraws.
    EXPECT_EQ(canvasSpy.count(), 1);
    EXPECT_FALSE(App().IsFirstForegroundPending());
}

// Two unusable files are gathered into one message in layer order, background before overlay,
// while the foreground still loads. Unchanged failures are not tried again by a later reload of
// the layer's own file.
TEST_F(ReopenedProjectTest, FilesThatCannotBeUsedAreListedInOneMessageInLayerOrderAndTheOthersLoad)
{
    // Photographs are decoded ahead on other threads; the list comes in layer order.
    const QString tooLarge = Write(QStringLiteral("huge.png"), MonoImage(6501, 6500));
    // A text file with a .png name, expected to be reported as not a valid image.
    const QString notAnImage = folder.filePath(QStringLiteral("notes.png"));
    QFile text(notAnImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // The background now points at a 6501 by 6500 image, one pixel over the limit.
    manager->GetBackground()->SetPath(tooLarge);
    const app::ImageLayerPtr overlay = manager->GetOverlay();
    overlay->SetPath(notAnImage);
    // The overlay is marked valid along with its new path, so it is among the layers whose files
    // the load reads.
    overlay->SetIsValid(true);

    // The single answer covers the single combined message.
    Dialogs().AnswerMessage(QMessageBox::Ok);
    EXPECT_FALSE(App().LoadProjectImages());
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    // Each line gives the path and a short reason, in layer order: the background's size before
    // the overlay's type.
    EXPECT_EQ(Dialogs().Requests()[0].message.text,
              QStringLiteral("These images of the project could not be loaded:\n\n"
                             "%1 (dimensions over the maximum supported)\n"
                             "%2 (not a valid image, or of a type not supported)\n\n"
                             "The project keeps their places: relink them from their panels to show them again.")
                  .arg(tooLarge, notAnImage));
    // They keep their paths, offline, and the canvas is drawn without them.
    EXPECT_EQ(manager->GetBackground()->Path(), tooLarge);
    // Both failed layers stay offline with their paths and no thumbnails, and the canvas is drawn
    // without them.
    EXPECT_TRUE(manager->GetBackground()->IsOffline());
    EXPECT_EQ(overlay->Path(), notAnImage);
    EXPECT_TRUE(overlay->IsOffline());
    EXPECT_FALSE(App().GetThumbnail(manager->GetBackground()->Id()));
    EXPECT_FALSE(App().GetThumbnail(overlay->Id()));
    EXPECT_TRUE(App().GetThumbnail(Foreground()->Id()));
    EXPECT_FALSE(App().IsFirstForegroundPending());
    QImage canvas;
    EXPECT_EQ(App().RenderAllLayersToCanvas(canvas, HXDownsampleFactor0), app::LMerrSuccess);

    // Unchanged, they are not tried (nor warned about) again by a reload of the layer's own file.
    EXPECT_TRUE(App().IsUnchangedFailedPhoto(tooLarge));
    // The overlay's file is unchanged since it failed, so the reload refuses it without trying
    // again.
    EXPECT_FALSE(App().ReloadLayerImage(overlay->Id()));
    // The count stays at the one message from the load.
    EXPECT_EQ(Dialogs().Requests().size(), 1u);
}

} // namespace
} // namespace lumo::ui::testing
