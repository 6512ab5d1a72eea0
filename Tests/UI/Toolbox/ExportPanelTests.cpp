// The export panel: its start values from the settings, the file it proposes and the extension it
// makes sure of, the quick-export command, a real export read back and a failing one that leaves
// an existing file alone.

#include "GreenScreenProject.h"
#include "Grabs.h"
#include "LayoutCheck.h"
#include "ProjectTestUtils.h"
#include "RefreshSignals.h"
#include "UiTest.h"

#include "Controls/Buttons.h"
#include "Controls/SmallWidgets.h"
#include "Controls/ValueControls.h"
#include "Shell/ExportImage.h"
#include "Shell/ProjectFileUse.h"
#include "Shell/Settings.h"
#include "Toolbox/BasicExportWidget.h"

#include "Canvas.h"
#include "ExportSettings.h"
#include "ForegroundImageLayer.h"
#include "LayerManager.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace lumo::ui::testing {
namespace {

// Drives BasicExportWidget through its format combo, quality control and Export button, with every
// file dialog and message answered in order from the Dialogs queue and checked against its
// recorded requests. BreakRender empties the canvas so an export fails after its name is chosen,
// letting a test read the final file name from the failure warning. Several tests open a project
// from WriteGreenScreenProject in the fixture's temporary folder and export into it, then check
// the file on disk, the remembered export folder and the project's export settings. Settings
// written before Panel() is first called are what a new panel starts from.
class ExportPanelTest : public UiTest {
protected:
    void TearDown() override
    {
        // The panel goes before the base teardown runs.
        panel.reset();
        UiTest::TearDown();
    }
    BasicExportWidget& Panel()
    {
        // Built lazily, so settings and the project format set before the first call are read at
        // construction; panel.reset() makes the next call build afresh.
        if (!panel)
            panel = std::make_unique<BasicExportWidget>(nullptr);
        return *panel;
    }
    static void WriteExportSettings(int format, int quality)
    {
        ProgramSettings settings;
        settings.beginGroup("Export");
        // Format takes the stored codes the start test uses, not combo indices: 4 is shown as JPG,
        // 3 as PNG and 2 as TIFF.
        settings.setValue("Format", format);
        settings.setValue("Quality", quality);
    }
    // Chooses the format, answers the save dialog with `answer`, then the message that follows,
    // and clicks Export.
    void ExportAs(int formatIndex, const QString& answer, QMessageBox::StandardButton message = QMessageBox::Ok,
                  std::function<void()> duringMessage = {})
    {
        // The format is set before the click so the dialog's suffix and filter follow it; the
        // answers are queued first because the click asks them during its run.
        Panel().FormatComboBox()->setCurrentIndex(formatIndex);
        // duringMessage runs when the message is asked, letting a test look at state at that
        // moment.
        Dialogs().AnswerFiles({answer}).AnswerMessage(message, std::move(duringMessage));
        Panel().ExportButton()->click();
    }
    // A canvas without pixels cannot be rendered: the export fails after the file was chosen.
    static void BreakRender() { CurrentProject()->GetCanvas().SetDimensions(0, 0); }
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        // Empty when the file cannot be opened.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<BasicExportWidget> panel;
    // One temporary folder per test; tests that use it check isValid first.
    QTemporaryDir folder;
};

// One start case: the settings written before the panel exists, or none, and what the new panel
// and the project must then show.
struct StartCase {
    const char* name;
    std::optional<std::pair<int, int>> stored; // Format and Quality of the settings
    int index;
    int quality;
    bool qualityEnabled;
    app::ExportFormat projectFormat;
};

TEST_F(ExportPanelTest, StartValuesComeFromTheSettings)
{
    // Without settings the panel starts on PNG, entry 1, at 100 with quality disabled; quality is
    // enabled only where the entry is JPG.
    const StartCase cases[] = {
        {"no settings", std::nullopt, 1, 100, false, app::ExportFormatPng},
        {"JPG at 75", std::pair(4, 75), 0, 75, true, app::ExportFormatJpg},
        {"PNG", std::pair(3, 75), 1, 100, false, app::ExportFormatPng},
        {"TIFF", std::pair(2, 75), 2, 100, false, app::ExportFormatTiff},
        // An unknown format keeps the first entry at full quality; the project follows the combo.
        {"unknown format", std::pair(9, 75), 0, 100, true, app::ExportFormatJpg},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole group is removed so a case never sees the previous case's values.
        ProgramSettings().remove("Export");
        if (c.stored)
            WriteExportSettings(c.stored->first, c.stored->second);
        // The project is set to TIFF first, so each case shows the new panel writing its own
        // format into the project.
        CurrentProject()->GetExportSettings().SetFormat(app::ExportFormatTiff);
        panel.reset();
        EXPECT_EQ(Panel().FormatComboBox()->currentIndex(), c.index);
        EXPECT_EQ(Panel().FormatComboBox()->currentText(), QStringList({"JPG", "PNG", "TIFF"})[c.index]);
        EXPECT_EQ(Panel().QualitySpinSlider()->GetSlider()->value(), c.quality);
        EXPECT_EQ(Panel().QualitySpinSlider()->isEnabled(), c.qualityEnabled);
        EXPECT_EQ(Panel().QualityLabel()->isEnabled(), c.qualityEnabled);
        EXPECT_EQ(CurrentProject()->GetExportSettings().Format(), c.projectFormat);
    }
}

TEST_F(ExportPanelTest, FormatAndQualityAreWrittenIntoTheProject)
{
    Panel().FormatComboBox()->setCurrentIndex(2);
    EXPECT_EQ(CurrentProject()->GetExportSettings().Format(), app::ExportFormatTiff);
    // Quality is disabled for TIFF and enabled again for JPG.
    EXPECT_FALSE(Panel().QualitySpinSlider()->isEnabled());
    Panel().FormatComboBox()->setCurrentIndex(0);
    EXPECT_EQ(CurrentProject()->GetExportSettings().Format(), app::ExportFormatJpg);
    EXPECT_TRUE(Panel().QualitySpinSlider()->isEnabled());
    Panel().QualitySpinSlider()->GetSpinBox()->setValue(42);
    EXPECT_EQ(CurrentProject()->GetExportSettings().Quality(), 42);
}

TEST_F(ExportPanelTest, TheChosenNameGetsTheFormatsExtension)
{
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    struct Case {
        int index;
        QString typed;
        QString written;
    };
    // Each export fails, so its warning names the file.
    BreakRender();
    // The extension check ignores case and takes .jpeg and .tif as JPG and TIFF spellings; any
    // other ending, even another format's, gets the chosen extension added, so a.png with TIFF
    // becomes a.png.tiff.
    const Case cases[] = {
        {0, "a.JPG", "a.JPG"},
        {0, "a", "a.jpg"},
        {1, "b.png", "b.png"},
        {2, "a.png", "a.png.tiff"},
        // The other usual spellings of the chosen format are kept, not doubled.
        {0, "c.jpeg", "c.jpeg"},
        {2, "d.tif", "d.tif"},
        {2, "e.TIF", "e.TIF"},
        {2, "f.jpeg", "f.jpeg.tiff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ExportAs(c.index, dir.filePath(c.typed));
        // The last file request is this case's: a save dialog whose default suffix and filter are
        // the format's extension.
        const DialogRequest& request = Dialogs().RequestsOf(DialogRequest::Files).back();
        EXPECT_EQ(request.file.title, "Save As");
        EXPECT_EQ(request.file.mode, FileDialogMode::SaveFile);
        EXPECT_EQ(request.file.defaultSuffix, BasicExportWidget::ExtensionOf(c.index));
        EXPECT_EQ(request.file.filter, "*." + BasicExportWidget::ExtensionOf(c.index));
        // The failure warning names the file actually written, which is how the added extension is
        // seen.
        EXPECT_EQ(Dialogs().Requests().back().message.text,
                  "The following image could not be saved:\n\n" + dir.filePath(c.written) +
                      "\n\nReason: the picture could not be rendered.");
    }
}

TEST_F(ExportPanelTest, AnAppendedExtensionOntoAnExistingFileIsAskedAbout)
{
    ASSERT_TRUE(folder.isValid());
    const QString existing = QDir(folder.path()).filePath("a.png.tiff");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    // Declined, then the dialog again, cancelled: nothing is written or remembered.
    Panel().FormatComboBox()->setCurrentIndex(2);
    // Typed a.png with TIFF becomes a.png.tiff, which exists, so the replace question is asked; No
    // brings the dialog back and the empty answer cancels it.
    Dialogs().AnswerFiles({QDir(folder.path()).filePath("a.png")}).AnswerMessage(QMessageBox::No).AnswerFiles({});
    Panel().ExportButton()->click();
    const std::vector<DialogRequest> messages = Dialogs().RequestsOf(DialogRequest::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message.text, "a.png.tiff already exists.\nDo you want to replace it?");
    // The question defaults to No and is marked as guarding data.
    EXPECT_EQ(messages[0].message.defaultButton, QMessageBox::No);
    EXPECT_TRUE(messages[0].message.guardsData);
    // Offered again at the name declined, as the dialog's own question would.
    EXPECT_EQ(Dialogs().Requests().back().file.folder, existing);
    // A cancelled export leaves no remembered export folder.
    EXPECT_TRUE(ReadSetting("RecentFolders", "export").isEmpty());
    EXPECT_EQ(Contents(existing), "kept");
}

// The dialog asks nothing about existing files (the name chosen may still get the format's
// extension): the program asks once, about the file it writes, and only when that file exists.
TEST_F(ExportPanelTest, TheReplaceQuestionNamesTheFileWrittenOnce)
{
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    // proj.lumo4 and b.jpg exist beforehand, each holding its own name as contents.
    for (const char* name : {"proj.lumo4", "b.jpg"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // Each export fails, so its warning names the file written.
    BreakRender();
    struct Case {
        const char* typed;
        const char* written;
        bool asked;
    };
    // proj.lumo4 gets .jpg added and the new name does not exist, so nothing is asked; b.jpg,
    // typed or reached by adding .jpg to b, exists and is asked about once.
    const Case cases[] = {
        {"proj.lumo4", "proj.lumo4.jpg", false},
        {"b.jpg", "b.jpg", true},
        {"b", "b.jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Dialogs().Clear();
        Panel().FormatComboBox()->setCurrentIndex(0);
        Dialogs().AnswerFiles({dir.filePath(c.typed)});
        if (c.asked)
            Dialogs().AnswerMessage(QMessageBox::Yes);
        Dialogs().AnswerMessage(QMessageBox::Ok);
        Panel().ExportButton()->click();

        const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
        ASSERT_EQ(files.size(), 1u);
        // The dialog's own overwrite check is off, leaving the program to ask.
        EXPECT_FALSE(files[0].file.confirmOverwrite);
        QStringList messages;
        for (const DialogRequest& request : Dialogs().RequestsOf(DialogRequest::Message))
            messages.append(request.message.text);
        const QString warning = "The following image could not be saved:\n\n" + dir.filePath(c.written) +
                                "\n\nReason: the picture could not be rendered.";
        EXPECT_EQ(messages, c.asked ? QStringList({QString(c.written) + " already exists.\nDo you want to replace it?",
                                                    warning})
                                    : QStringList({warning}));
    }
    // Exporting to proj.lumo4.jpg leaves proj.lumo4 untouched.
    EXPECT_EQ(Contents(dir.filePath("proj.lumo4")), "proj.lumo4");
}

TEST_F(ExportPanelTest, TheProposalIsThePhotographsNameInTheRememberedFolder)
{
    ASSERT_TRUE(folder.isValid());
    const GreenScreenProject project = WriteGreenScreenProject(folder.path(), 0.05);
    ASSERT_EQ(App().OpenProject(project.projectPath), app::LMerrSuccess);
    const app::LayerManagerPtr layers = CurrentProject()->GetLayerManager();
    // The photograph's name is cut at its first dot: portrait.final.tif is proposed as
    // portrait.png, PNG being entry 1.
    layers->GetForeground(layers->CurrentForegroundId())->SetPath("/photos/portrait.final.tif");
    const QString exports = QDir(folder.path()).filePath("exports");
    ASSERT_TRUE(QDir().mkpath(exports));
    WriteSetting("RecentFolders", "export", exports);

    // The button and the quick-export command open the same dialog (cancelled here).
    Dialogs().AnswerFiles({}).AnswerFiles({});
    Panel().FormatComboBox()->setCurrentIndex(1);
    Panel().ExportButton()->click();
    emit App().SignalStandardQuickExportClicked();
    const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
    ASSERT_EQ(files.size(), 2u);
    for (const DialogRequest& request : files) {
        // Both requests start at the remembered folder joined with the proposed name.
        EXPECT_EQ(request.file.folder, exports + "/portrait.png");
        EXPECT_EQ(request.file.title, "Save As");
    }
}

// With the photograph's own folder as the export folder, its name would be proposed and then
// refused: the same name, numbered, is proposed instead.
TEST_F(ExportPanelTest, TheProposalIsNeverAFileTheProjectIsBuiltFrom)
{
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    const GreenScreenProject project = WriteGreenScreenProject(folder.path(), 0.05);
    ASSERT_EQ(App().OpenProject(project.projectPath), app::LMerrSuccess);
    WriteSetting("RecentFolders", "export", folder.path());
    struct Case {
        const char* name;
        int format;
        QString background;
        QString proposed;
    };
    // The photograph's own portrait.png would be refused, so portrait (2).png is proposed; the
    // second case makes that name the background's path, so numbering goes on to 3; as JPG,
    // portrait.jpg names no project file and is proposed unnumbered.
    const Case cases[] = {
        {"the photograph's name", 1, project.backgroundPath, "portrait (2).png"},
        {"the numbered name is taken too", 1, dir.filePath("portrait (2).png"), "portrait (3).png"},
        {"another format", 0, project.backgroundPath, "portrait.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentProject()->GetLayerManager()->GetBackground()->SetPath(c.background);
        Dialogs().Clear();
        Panel().FormatComboBox()->setCurrentIndex(c.format);
        Dialogs().AnswerFiles({});
        Panel().ExportButton()->click();
        ASSERT_EQ(Dialogs().RequestsOf(DialogRequest::Files).size(), 1u);
        // The proposal is compared as a full path in the remembered folder.
        EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Files)[0].file.folder, dir.filePath(c.proposed));
    }
}

TEST_F(ExportPanelTest, AnExportIsWrittenAtTheCanvasResolutionAndReported)
{
    ASSERT_TRUE(folder.isValid());
    const GreenScreenProject project = WriteGreenScreenProject(folder.path(), 0.05);
    ASSERT_EQ(App().OpenProject(project.projectPath), app::LMerrSuccess);
    LoadLayerImages(App());
    CurrentProject()->GetCanvas().SetDimensionType(app::CanvasDimensionCustom);
    // A custom sheet at 200 dpi, which the written PNG must carry as dots per metre.
    CurrentProject()->GetCanvas().SetDPI(200);
    QDir(folder.path()).mkdir("out");
    const QString path = QDir(folder.path()).filePath("out/picture.png");

    QSignalSpy refreshes(&App(), kCanvasSignal);
    bool exportingDuringMessage = true;
    // The lambda runs while the finished message is shown; by then the export must no longer be in
    // progress.
    ExportAs(1, path, QMessageBox::Ok, [&] { exportingDuringMessage = App().IsExporting(); });
    // The finished text ends in a tab and is matched exactly.
    EXPECT_EQ(Dialogs().Requests().back().message.text, "Finished exporting.\t");
    EXPECT_FALSE(exportingDuringMessage);
    ASSERT_GE(refreshes.count(), 1);
    EXPECT_EQ(refreshes.last().at(0).value<hvn::image::HXDownsampleFactor>(), hvn::image::HXDownsampleFactor0);
    // A successful export remembers the file's folder, out, not the temporary folder above it.
    EXPECT_EQ(ReadSetting("RecentFolders", "export"), QDir(folder.path()).filePath("out"));

    QImageReader reader(path);
    const QImage written = reader.read();
    ASSERT_FALSE(written.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(written.dotsPerMeterX(), DotsPerMetre(200));
    EXPECT_EQ(written.dotsPerMeterY(), DotsPerMetre(200));
    EXPECT_TRUE(written.hasAlphaChannel());
}

// The first value of a JPEG file's first quantisation table (the luminance DC step); -1 without one.
int FirstQuantisationStep(const QByteArray& jpeg)
{
    // Searches the whole file for the first occurrence of the two marker bytes; the bound check
    // below also gives -1 when the file ends before the step byte.
    const qsizetype marker = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    // Marker, two length bytes, precision and table number, then the first step.
    return marker < 0 || marker + 5 >= jpeg.size() ? -1 : static_cast<unsigned char>(jpeg[marker + 5]);
}

// The standard encoder's luminance DC step at a quality: the base step 16 scaled.
int ExpectedQuantisationStep(int quality)
{
    // Below 50 the scale is 5000 / quality, otherwise 200 - 2 x quality: quality 10 gives 500 and
    // step (16 x 500 + 50) / 100 = 80; quality 95 gives 10 and step (160 + 50) / 100 = 2.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    // The clamp keeps the step within one byte, 1 to 255.
    return std::clamp((16 * scale + 50) / 100, 1, 255);
}

TEST_F(ExportPanelTest, TheJpegQualityReachesTheFile)
{
    ASSERT_TRUE(folder.isValid());
    const GreenScreenProject project = WriteGreenScreenProject(folder.path(), 0.05);
    ASSERT_EQ(App().OpenProject(project.projectPath), app::LMerrSuccess);
    LoadLayerImages(App());
    // A low and a high quality whose expected steps, 80 and 2, are far apart, so a quality that
    // does not reach the encoder shows.
    for (const int quality : {10, 95}) {
        SCOPED_TRACE(quality);
        Panel().FormatComboBox()->setCurrentIndex(0);
        // ExportAs sets the format again but leaves this quality as it is.
        Panel().QualitySpinSlider()->GetSpinBox()->setValue(quality);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("picture-%1.jpg").arg(quality));
        ExportAs(0, path);
        const QByteArray written = Contents(path);
        ASSERT_FALSE(written.isEmpty());
        EXPECT_EQ(FirstQuantisationStep(written), ExpectedQuantisationStep(quality));
    }
}

TEST_F(ExportPanelTest, AFailedExportLeavesTheExistingFileAndNamesIt)
{
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath("earlier.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("an earlier export");
    file.close();
    BreakRender();
    // Replacing the earlier file is confirmed first.
    Panel().FormatComboBox()->setCurrentIndex(1);
    // Queued: the file, Yes to replacing it, Ok to the failure warning.
    Dialogs().AnswerFiles({path}).AnswerMessage(QMessageBox::Yes).AnswerMessage(QMessageBox::Ok);
    Panel().ExportButton()->click();
    const DialogRequest warning = Dialogs().Requests().back();
    EXPECT_EQ(warning.message.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.message.text,
              "The following image could not be saved:\n\n" + path + "\n\nReason: the picture could not be rendered.");
    // The render fails after the replacement was confirmed, yet the earlier contents stay.
    EXPECT_EQ(Contents(path), "an earlier export");
    EXPECT_FALSE(App().IsExporting());
}

// A refused export says why: what stands in the file's way (refused as chosen, never asked about,
// and the dialog again at that name, cancelled here), the device's words for a write that failed,
// or the render's failure.
TEST_F(ExportPanelTest, ARefusedExportGivesItsReason)
{
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    // A folder named like a PNG file.
    ASSERT_TRUE(dir.mkdir("folder.png"));
    const QString protectedFile = dir.filePath("protected.png");
    QFile file(protectedFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    // A mode that lets nobody write: refused to root as well.
    ASSERT_TRUE(QFile::setPermissions(protectedFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // A named pipe, neither a folder nor a plain file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600), 0);
    // Cases refused as chosen are turned down before writing and get the dialog again at the same
    // path; the others fail while writing or rendering and get no second dialog; each case gives
    // exactly one warning with its reason.
    const auto expectReason = [&](const QString& name, const QString& reason, bool refusedAsChosen) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        Dialogs().Clear();
        Panel().FormatComboBox()->setCurrentIndex(1);
        Dialogs().AnswerFiles({path}).AnswerMessage(QMessageBox::Ok);
        if (refusedAsChosen)
            Dialogs().AnswerFiles({});
        Panel().ExportButton()->click();
        EXPECT_EQ(Dialogs().Messages(),
                  QStringList(QStringLiteral("warning: The following image could not be saved:\n\n%1\n\nReason: %2.")
                                  .arg(path, reason)));
        const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
        ASSERT_EQ(files.size(), refusedAsChosen ? 2u : 1u);
        if (refusedAsChosen)
            EXPECT_EQ(files.back().file.folder, path);
    };
    expectReason("gone/picture.png", "its folder does not exist", true);
    expectReason("folder.png", "it is a folder", true);
    expectReason("protected.png", "the file is write-protected", true);
    expectReason("fifo.png", "it is not a plain file", true);
    // The write-protected file keeps its bytes.
    EXPECT_EQ(Contents(protectedFile), "kept");
    {
        // A full disk: the file size limit of the process. The system's words, in the locale's
        // language.
        const test::FileSizeLimit full(64);
        ASSERT_TRUE(full.IsActive());
        // The expected reason comes from qt_error_string(EFBIG), not a fixed text.
        expectReason("full.png", qt_error_string(EFBIG), false);
    }
    // The failed write leaves no partial full.png behind.
    EXPECT_FALSE(dir.exists("full.png"));
    BreakRender();
    expectReason("picture.png", "the picture could not be rendered", false);
}

TEST_F(ExportPanelTest, AFileTheProjectIsBuiltFromIsRefusedAndTheDialogOfferedAgain)
{
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    const GreenScreenProject project = WriteGreenScreenProject(folder.path(), 0.05);
    ASSERT_EQ(App().OpenProject(project.projectPath), app::LMerrSuccess);
    LoadLayerImages(App());
    ASSERT_TRUE(QFile::copy(project.backgroundPath, dir.filePath("frame.png")));
    ASSERT_TRUE(QFile::copy(project.backgroundPath, dir.filePath("extra.png")));
    // An overlay and a second image layer, Layer 2, are imported from copies, so each kind of
    // layer image is a file the project is built from.
    ASSERT_TRUE(App().ImportImage(dir.filePath("frame.png"), QUuid(), app::LayerTypeOverlay));
    const auto further = std::make_shared<app::ImageLayer>(app::LayerTypeImage, "Layer 2", QString());
    ASSERT_EQ(CurrentProject()->GetLayerManager()->AddLayer(further), app::LMerrSuccess);
    ASSERT_TRUE(App().ImportImage(dir.filePath("extra.png"), further->Id(), app::LayerTypeImage));
    ProcessEvents();
    ASSERT_TRUE(dir.mkdir("sub"));
    // Symbolic links: one to the photograph under a PNG name, one to the project file under a name
    // that gets .tiff added.
    ASSERT_TRUE(QFile::link(project.photoPath, dir.filePath("photo-link.png")));
    ASSERT_TRUE(QFile::link(project.projectPath, dir.filePath("project-link.tiff")));

    struct Case {
        const char* name;
        int format;
        QString chosen;
        QString use;
        QString file; // what must keep its bytes
    };
    // A link or a path through .. is resolved to the file it reaches, and the warning names that
    // file's use in the project.
    const Case cases[] = {
        {"foreground", 1, project.photoPath, "the foreground photograph", project.photoPath},
        {"background", 1, project.backgroundPath, "the background image", project.backgroundPath},
        {"overlay", 1, dir.filePath("frame.png"), "the overlay image", dir.filePath("frame.png")},
        {"further layer", 1, dir.filePath("extra.png"), "the image of the layer \"Layer 2\"",
         dir.filePath("extra.png")},
        {"a link to the photograph", 1, dir.filePath("photo-link.png"), "the foreground photograph", project.photoPath},
        {"a path through ..", 1, dir.filePath("sub/../sky.png"), "the background image", project.backgroundPath},
        // A name without the format's extension gets it, and the name with it is the one compared.
        {"the project file", 2, dir.filePath("project-link"), "the project file", project.projectPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs().Clear();
        // Read before the attempt and compared after, to show the refused file is untouched.
        const QByteArray before = Contents(c.file);
        ASSERT_FALSE(before.isEmpty());
        Panel().FormatComboBox()->setCurrentIndex(c.format);
        // Refused, then the dialog again: cancelled.
        Dialogs().AnswerFiles({c.chosen}).AnswerMessage(QMessageBox::Ok).AnswerFiles({});
        Panel().ExportButton()->click();

        const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
        const std::vector<DialogRequest> messages = Dialogs().RequestsOf(DialogRequest::Message);
        ASSERT_EQ(files.size(), 2u);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message.icon, QMessageBox::Warning);
        EXPECT_TRUE(messages[0].message.text.contains(c.use + " of the open project"))
            << messages[0].message.text.toStdString();
        // Offered again where the refused name was, so that only the name needs changing, and at
        // a name that would not be refused.
        EXPECT_EQ(QFileInfo(files[1].file.folder).absolutePath(), QFileInfo(c.chosen).absolutePath());
        EXPECT_EQ(ProjectUseOfFile(*CurrentProject(), files[1].file.folder), QString()) << files[1].file.folder.toStdString();
        EXPECT_EQ(Contents(c.file), before);
        EXPECT_TRUE(ReadSetting("RecentFolders", "export").isEmpty());
    }

    // After a refusal, another name is exported as usual.
    Dialogs().Clear();
    Panel().FormatComboBox()->setCurrentIndex(1);
    // Queue: the photograph, refused; Ok to the warning; a new name; Ok to the finished message.
    Dialogs().AnswerFiles({project.photoPath}).AnswerMessage(QMessageBox::Ok).AnswerFiles({dir.filePath("composite.png")})
        .AnswerMessage(QMessageBox::Ok);
    Panel().ExportButton()->click();
    EXPECT_EQ(Dialogs().Requests().back().message.text, "Finished exporting.\t");
    EXPECT_TRUE(QFileInfo(dir.filePath("composite.png")).size() > 0);
}

TEST_F(ExportPanelTest, TheDialogStartsInAFolderTheUserMayWriteTo)
{
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    // A home of the test's own, without a desktop folder at first.
    ASSERT_TRUE(dir.mkpath("home"));
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.filePath("home")));
    // The shared_ptr's deleter runs even though it holds null, putting HOME and the application
    // directory back when the test leaves, through a failed ASSERT as well.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        qputenv("HOME", realHome);
        SetApplicationDirectory(QString());
    });
    const QString home = QDir::homePath();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Desktop is resolved from the new HOME but not created yet.
    ASSERT_EQ(desktop, dir.filePath("home/Desktop"));
    ASSERT_TRUE(dir.mkpath("program/Sample Images/Overlay"));
    ASSERT_TRUE(dir.mkpath("exports"));
    SetApplicationDirectory(dir.filePath("program"));

    struct Case {
        const char* name;
        QString remembered;
        QString start;
    };
    // A remembered folder that is gone, or is the program's folder or inside it, gives way to home
    // while no desktop folder exists; only the user's own folder is kept.
    const Case cases[] = {
        {"nothing remembered and no desktop folder", QString(), home},
        {"a remembered folder that is gone", dir.filePath("gone"), home},
        {"the program's folder", dir.filePath("program"), home},
        {"a sample folder beside the program", dir.filePath("program/Sample Images/Overlay"), home},
        {"the same, through ..", dir.filePath("exports/../program/Sample Images"), home},
        {"a folder of the user's", dir.filePath("exports"), dir.filePath("exports")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSetting("RecentFolders", "export", c.remembered);
        Dialogs().Clear();
        Dialogs().AnswerFiles({});
        Panel().ExportButton()->click();
        ASSERT_EQ(Dialogs().RequestsOf(DialogRequest::Files).size(), 1u);
        // Both sides are cleaned so different spellings of one folder compare equal.
        EXPECT_EQ(QDir::cleanPath(Dialogs().RequestsOf(DialogRequest::Files)[0].file.folder), QDir::cleanPath(c.start));
    }
    // With a desktop folder, that is where a first export starts.
    ASSERT_TRUE(QDir().mkpath(desktop));
    // Once the desktop folder exists, an empty remembered folder starts the dialog there instead
    // of home.
    WriteSetting("RecentFolders", "export", QString());
    Dialogs().Clear();
    Dialogs().AnswerFiles({});
    Panel().ExportButton()->click();
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Files)[0].file.folder, desktop);
}

TEST_F(ExportPanelTest, Grab)
{
    // Stored before the panel is built, so the grab shows JPG at 80 with quality enabled.
    WriteExportSettings(4, 80);
    Panel().resize(330, Panel().sizeHint().height());
    Panel().setStyleSheet(App().ApplicationStyleSheet());
    Panel().show();
    ProcessEvents();
    ExpectSoundLayout(Panel(), "export panel");
    EXPECT_FALSE(SaveGrab(Panel().grab().toImage(), "export-panel").isEmpty());
}

} // namespace
} // namespace lumo::ui::testing
