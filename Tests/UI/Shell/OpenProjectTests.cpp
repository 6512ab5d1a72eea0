// Opening projects: the codes, the one warning for a file that cannot be read, the defaults stored
// in the settings, and what stays when the render processor cannot be made.

#include "GreenScreenProject.h"
#include "UiTest.h"

#include "Shell/BatchSortProxyModel.h"
#include "Shell/Limits.h"
#include "Shell/Settings.h"

#include "ForegroundImageLayer.h"
#include "ImageLayer.h"
#include "LayerManager.h"
#include "LayerSettings.h"
#include "Mask.h"
#include "TextItem.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <map>
#include <new>
#include <stdexcept>

namespace lumo::ui::testing {
namespace {

using app::LMerr;

// Complete stored defaults, every value unlike the built-in default project's.
const std::map<QString, QString> kStoredDefaults = {
    {"Export/Format", "4"},      {"Export/Quality", "77"},   {"Canvas/ActualWidth", "2400"},
    {"Canvas/ActualHeight", "1800"}, {"Canvas/Width", "900"},   {"Canvas/Height", "1200"},
    {"Canvas/Orientation", "0"}, {"Canvas/DPI", "240"},      {"Canvas/PrintAsCard", "true"},
};

// Clears every stored setting before writing, so a key left out of the map is absent from the
// store afterwards; the defaults test relies on this to remove keys.
void StoreSettings(const std::map<QString, QString>& values)
{
    ProgramSettings settings;
    settings.clear();
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
}

// True only when both export values equal those in kStoredDefaults, so a result of true means the
// whole export group was taken from the settings.
bool TookStoredExportDefaults(const app::Project& project)
{
    return project.GetExportSettings().Format() == app::ExportFormatJpg && project.GetExportSettings().Quality() == 77;
}

// Requires all seven canvas values to match kStoredDefaults, so a group that was taken only in
// part also yields false.
bool TookStoredCanvasDefaults(const app::Project& project)
{
    const app::Canvas& canvas = project.GetCanvas();
    return canvas.ActualWidth() == 2400 && canvas.ActualHeight() == 1800 && canvas.Width() == 900 &&
           canvas.Height() == 1200 && canvas.Orientation() == app::CanvasOrientationLandscape && canvas.DPI() == 240 &&
           canvas.PrintAsCard();
}

// PathOf turns each source into the path handed to OpenProject; None gives an empty path, which
// the table expects to open a new project.
enum class Source { None, GoodFile, DamagedFile, MissingFile };
// Made leaves the application's own factory in place; the other two install one that throws
// bad_alloc or runtime_error.
enum class Renderer { Made, OutOfMemory, Fails };

// One row of the parameter table, with fields in the order of the aligned header above the rows;
// reason stays empty in rows that show no warning.
struct OpenCase {
    const char* name;
    Source source;
    Renderer renderer;
    LMerr code;
    bool warns;
    // The new project is the built-in default with the stored defaults (else the file's own).
    bool isDefaultProject;
    // The render processor could not be made: the previous project stays open.
    bool keepsPrevious;
    // The reason the warning ends with.
    const char* reason = "";
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

class OpenProjectTest : public UiTest, public ::testing::WithParamInterface<OpenCase> {
protected:
    // Writes a good project, a damaged file whose XML breaks off inside an unclosed width element,
    // and the complete stored defaults. The QFile closes when it leaves scope, so the damaged file
    // is flushed before any test reads it. missing.lumo4 is never created.
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        written = WriteGreenScreenProject(folder.path(), 0.05);
        QFile damaged(folder.filePath("damaged.lumo4"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("<?xml version=\"1.0\"?>\n<project fileFormat=\"4.0\"><canvas><width>12");
        StoreSettings(kStoredDefaults);
    }

    QString PathOf(Source source) const
    {
        switch (source) {
        case Source::None:
            return QString();
        case Source::GoodFile:
            return written.projectPath;
        case Source::DamagedFile:
            return folder.filePath("damaged.lumo4");
        case Source::MissingFile:
            return folder.filePath("missing.lumo4");
        }
        // Reached only for a value outside the enum, since every enumerator returns inside the
        // switch.
        return QString();
    }

    QTemporaryDir folder;
    GreenScreenProject written;
};

// Builds a dirty "previous" state first, so the checks can tell a project switch, which resets
// that state, from a refused switch, which must leave it untouched.
TEST_P(OpenProjectTest, GivesTheCodeTheWarningAndTheDefaults)
{
    const OpenCase& c = GetParam();
    Application& app = App();
    // State of the project open before.
    const app::ProjectPtr previous = CurrentProject();
    const auto previousProcessor = app.GetRenderProcessor();
    // Each of these is set to a value unlike the reset one: width 50 against -1, pending false
    // against true, one selected row against none, and a registered temporary file that a switch
    // deletes.
    app.SetToolsetWidth(50);
    app.SetFirstForegroundPending(false);
    app.ForegroundItemModel()->appendRow(new QStandardItem("photo.jpg"));
    app.ForegroundSelectionModel()->select(app.ForegroundSortModel()->index(0, 0), QItemSelectionModel::Select);
    const QString printImage = QDir(QDir::tempPath()).filePath("print.png");
    QFile(printImage).open(QIODevice::WriteOnly);
    app.GetDocument()->AddTemporaryFile(printImage);

    // The two exception types must map to different codes: bad_alloc to LMerrRenderOutOfMemory,
    // and any other exception to LMerrRenderFailed.
    if (c.renderer == Renderer::OutOfMemory)
        app.SetRenderProcessorFactory([](auto&&...) -> Application::RenderProcessorPtr { throw std::bad_alloc(); });
    else if (c.renderer == Renderer::Fails)
        app.SetRenderProcessorFactory(
            [](auto&&...) -> Application::RenderProcessorPtr { throw std::runtime_error("Invalid screen dimensions"); });
    // Queued before OpenProject because the warning is raised during that call.
    if (c.warns)
        Dialogs().AnswerMessage(QMessageBox::Ok);

    const QString path = PathOf(c.source);
    EXPECT_EQ(app.OpenProject(path), c.code);

    const auto warnings = Dialogs().RequestsOf(DialogRequest::Message);
    // Exactly one message for a warning case and none otherwise. DamagedFileRendererFails still
    // warns although it keeps the previous project, so the warning comes before the render
    // processor is made.
    ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
    if (c.warns) {
        const MessageRequest& warning = warnings.front().message;
        EXPECT_EQ(warning.icon, QMessageBox::Warning);
        EXPECT_EQ(warning.title, ApplicationName);
        EXPECT_EQ(warning.buttons, QMessageBox::Ok);
        // The native-separator path and the case's reason are filled in. For MissingFile the text
        // ends "Reason: the file does not exist.".
        EXPECT_EQ(warning.text, QString("The project cannot be opened because its contents are invalid.\n\n%1\n\n"
                                        "An empty project will be created instead.\n\nReason: %2.")
                                    .arg(QDir::toNativeSeparators(path), c.reason));
    }

    const app::ProjectPtr project = CurrentProject();
    ASSERT_TRUE(project);
    // When the render processor cannot be made, the project, the processor and all of the dirty
    // state from above survive, including the temporary file.
    if (c.keepsPrevious) {
        EXPECT_EQ(project, previous);
        EXPECT_EQ(app.GetRenderProcessor(), previousProcessor);
        EXPECT_EQ(app.ToolsetWidth(), 50);
        EXPECT_FALSE(app.IsFirstForegroundPending());
        EXPECT_EQ(app.ForegroundItemModel()->rowCount(), 1);
        EXPECT_TRUE(QFile::exists(printImage));
        return;
    }
    // A successful switch brings a new project and processor, the reset toolset width and pending
    // flag, an empty seven-column foreground model with no selection, and the temporary file
    // deleted.
    EXPECT_NE(project, previous);
    ASSERT_TRUE(app.GetRenderProcessor());
    EXPECT_NE(app.GetRenderProcessor(), previousProcessor);
    EXPECT_EQ(app.GetRenderProcessor()->WindowCacheRect(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(app.ToolsetWidth(), -1);
    EXPECT_TRUE(app.IsFirstForegroundPending());
    EXPECT_FALSE(app.IsExporting());
    EXPECT_EQ(app.ForegroundItemModel()->rowCount(), 0);
    EXPECT_EQ(app.ForegroundItemModel()->columnCount(), 7);
    EXPECT_FALSE(app.ForegroundSelectionModel()->hasSelection());
    EXPECT_FALSE(QFile::exists(printImage));
    // The default project takes both stored groups and has no current foreground. GoodFile keeps
    // its own values, and its canvas width comes from the written scene.
    EXPECT_EQ(TookStoredExportDefaults(*project), c.isDefaultProject);
    EXPECT_EQ(TookStoredCanvasDefaults(*project), c.isDefaultProject);
    EXPECT_EQ(project->GetLayerManager()->CurrentForegroundId().isNull(), c.isDefaultProject);
    if (!c.isDefaultProject) {
        EXPECT_EQ(project->GetCanvas().Width(), static_cast<unsigned int>(written.scene.width));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, OpenProjectTest, ::testing::Values(
    //       name                          source               renderer               code                         warns  default keeps
    OpenCase{"NewProject",                 Source::None,        Renderer::Made,        app::LMerrSuccess,           false, true,  false},
    OpenCase{"GoodFile",                   Source::GoodFile,    Renderer::Made,        app::LMerrSuccess,           false, false, false},
    OpenCase{"DamagedFile",                Source::DamagedFile, Renderer::Made,        app::LMerrXmlParse,          true,  true,  false, "it is not a well-formed XML file"},
    OpenCase{"MissingFile",                Source::MissingFile, Renderer::Made,        app::LMerrFileOpen,          true,  true,  false, "the file does not exist"},
    OpenCase{"NewProjectNoMemoryToRender", Source::None,        Renderer::OutOfMemory, app::LMerrRenderOutOfMemory, false, true,  true},
    OpenCase{"GoodFileRendererFails",      Source::GoodFile,    Renderer::Fails,       app::LMerrRenderFailed,      false, false, true},
    OpenCase{"DamagedFileRendererFails",   Source::DamagedFile, Renderer::Fails,       app::LMerrRenderFailed,      true,  true,  true,  "it is not a well-formed XML file"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });
// clang-format on

// A file holds no more masks, text items or further layers than a user can add in the panels; one
// with more was not written by the program and is refused as invalid, like a value out of range.
class ItemLimitTest : public UiTest {
protected:
    // Each case rebuilds its file from this one written project.
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        written = WriteGreenScreenProject(folder.path(), 0.05);
    }

    QTemporaryDir folder;
    GreenScreenProject written;
};

TEST_F(ItemLimitTest, MoreItemsThanThePanelsAllowAreRefusedAsInvalid)
{
    // One limit case: how many masks, text items and further layers to add, whether the open
    // succeeds, and the reason expected in the refusal.
    struct LimitCase {
        const char* name;
        int masks, texts, layers;
        bool opens;
        const char* reason = ""; // the refusal's, after "Reason: "
    };
    // The first case sits exactly at every limit and opens. Each other case goes one over a single
    // limit and leaves the other counts at zero, and its reason gives both numbers, for example 11
    // masks against 10.
    const std::vector<LimitCase> cases = {
        {"at every limit", MaximumMasks, MaximumTextItems, MaximumFurtherLayers, true},
        {"one mask more", MaximumMasks + 1, 0, 0, false, "11 masks on one photograph, more than the 10 a photograph can have"},
        {"one text item more", 0, MaximumTextItems + 1, 0, false,
         "6 text items on one photograph, more than the 5 a photograph can have"},
        {"one layer more", 0, 0, MaximumFurtherLayers + 1, false,
         "6 further image layers, more than the 5 a project can have"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        LMerr code = app::LMerrSuccess;
        // Reloaded on each pass so that items added for one case do not carry into the next.
        const auto full = std::make_shared<app::Project>(written.projectPath, code);
        ASSERT_EQ(code, app::LMerrSuccess);
        const app::LayerManagerPtr manager = full->GetLayerManager();
        const app::ForegroundImageLayerSettingsPtr settings = manager->GetForegroundSettings();
        for (int i = 0; i < c.masks; ++i)
            ASSERT_EQ(settings->Masks().Add(std::make_shared<app::Mask>()), app::LMerrSuccess);
        for (int i = 0; i < c.texts; ++i)
            ASSERT_EQ(settings->TextItems().Add(std::make_shared<app::TextItem>()), app::LMerrSuccess);
        for (int i = 0; i < c.layers; ++i)
            ASSERT_EQ(manager->AddLayer(std::make_shared<app::ImageLayer>(app::LayerTypeImage, "layer", QString())),
                      app::LMerrSuccess);
        // The file is named after the case, for example "one mask more.lumo4".
        const QString path = folder.filePath(QStringLiteral("%1.lumo4").arg(c.name));
        // Saving succeeds even past the limits, so only opening the file can refuse it.
        ASSERT_EQ(full->SaveToXml(path, "test", "4.0"), app::LMerrSuccess);

        if (!c.opens)
            Dialogs().AnswerMessage(QMessageBox::Ok);
        // A refused file gives LMerrInvalidData and one warning, the same as other invalid data.
        EXPECT_EQ(App().OpenProject(path), c.opens ? app::LMerrSuccess : app::LMerrInvalidData);
        const std::vector<DialogRequest> warnings = Dialogs().RequestsOf(DialogRequest::Message);
        ASSERT_EQ(warnings.size(), c.opens ? 0u : 1u);
        if (!c.opens) {
            EXPECT_TRUE(warnings.front().message.text.endsWith(QStringLiteral("\n\nReason: %1.").arg(c.reason)))
                << warnings.front().message.text.toStdString();
        }
        // After a refusal the empty project created instead has no masks. After success the mask
        // count equals exactly the number added here.
        EXPECT_EQ(CurrentProject()->GetLayerManager()->GetForegroundSettings()->Masks().Size(),
                  c.opens ? static_cast<unsigned int>(c.masks) : 0u);
        // Cleared so that the next case counts only its own warning.
        Dialogs().Clear();
    }
}

using StoredDefaultsTest = UiTest;

TEST_F(StoredDefaultsTest, AreTakenOnlyAsWholeGroupsOfValuesInRange)
{
    struct DefaultsCase {
        const char* name;
        // A key is only ever changed or removed, never added, so each case differs from the
        // complete set in just the keys it lists.
        std::map<QString, QString> changes; // over kStoredDefaults; an empty value removes the key
        bool exportTaken;
        bool canvasTaken;
    };
    // Each group is taken or refused as a whole, and a fault in one group leaves the other taken.
    // "1" is accepted as a card flag while "maybe" is not. A 7000 by 7000 sheet, 49,000,000
    // pixels, breaks the pixel limit.
    const std::vector<DefaultsCase> cases = {
        {"complete", {}, true, true},
        {"export without quality", {{"Export/Quality", ""}}, false, true},
        {"canvas without card flag", {{"Canvas/PrintAsCard", ""}}, true, false},
        {"format not written by the program", {{"Export/Format", "1"}}, false, true},
        {"quality above 100", {{"Export/Quality", "101"}}, false, true},
        {"quality negative", {{"Export/Quality", "-1"}}, false, true},
        {"quality not a number", {{"Export/Quality", "high"}}, false, true},
        {"width zero", {{"Canvas/Width", "0"}}, true, false},
        {"sheet over the pixel limit", {{"Canvas/ActualWidth", "7000"}, {"Canvas/ActualHeight", "7000"}}, true, false},
        {"orientation unknown", {{"Canvas/Orientation", "2"}}, true, false},
        {"resolution zero", {{"Canvas/DPI", "0"}}, true, false},
        {"card flag not a flag", {{"Canvas/PrintAsCard", "maybe"}}, true, false},
        {"card flag as a number", {{"Canvas/PrintAsCard", "1"}}, true, true},
    };
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the complete set on every pass, so one case's changes never leak into
        // the next.
        std::map<QString, QString> values = kStoredDefaults;
        for (const auto& [key, value] : c.changes) {
            if (value.isEmpty())
                values.erase(key);
            else
                values[key] = value;
        }
        StoreSettings(values);
        // An empty path opens a new project, which is the only kind that takes the stored
        // defaults.
        ASSERT_EQ(App().OpenProject(QString()), app::LMerrSuccess);
        const app::ProjectPtr project = CurrentProject();
        EXPECT_EQ(TookStoredExportDefaults(*project), c.exportTaken);
        EXPECT_EQ(TookStoredCanvasDefaults(*project), c.canvasTaken);
        // A refused canvas group leaves the built-in values, 1200 by 1800 at 300 DPI, so not a
        // single stored value is applied.
        if (!c.canvasTaken) {
            // The built-in canvas, untouched by the refused group.
            EXPECT_EQ(project->GetCanvas().Width(), 1200u);
            EXPECT_EQ(project->GetCanvas().Height(), 1800u);
            EXPECT_EQ(project->GetCanvas().DPI(), 300);
        }
    }
}

} // namespace
} // namespace lumo::ui::testing
