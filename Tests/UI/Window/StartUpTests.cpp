// Start-up: the first project from the command line, what the user is told when it cannot be
// opened or nothing can, and the last message before the program ends.

#include "GreenScreenProject.h"
#include "Grabs.h"
#include "UiTest.h"

#include "Canvas/CanvasScene.h"
#include "Window/MainWindow.h"
#include "Window/StartUp.h"

#include "LayerManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace lumo::ui::testing {
namespace {

class StartUpTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Without a valid temporary folder none of the paths below would name a real place, so
        // set-up stops here.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath("shoot"));
        // The paths recorded in `written` are what later tests compare against: the project file
        // and its photograph.
        written = WriteGreenScreenProject(folder.filePath("shoot"), 0.05);
        QFile damaged(folder.filePath("damaged.lumo4"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The XML stops inside an open width element, so the file exists and begins like a project
        // but cannot be read whole. QFile closes it when `damaged` leaves scope at the end of
        // SetUp, before any test reads it.
        damaged.write("<?xml version=\"1.0\"?>\n<project><canvas><width>12");
        // Kept so that TearDown can undo the change of working folder that opening a project
        // makes.
        startFolder = QDir::currentPath();
    }

    void TearDown() override
    {
        // Restored before the base tear-down, so a test that moved the working folder does not
        // leave later tests resolving relative paths from the project's folder.
        QDir::setCurrent(startFolder);
        UiTest::TearDown();
    }

    // Every render processor fails with the code.
    void FailRenderProcessors(app::LMerr failure)
    {
        // The factory reports the failure through its out-parameter and returns an empty
        // processor. Every render processor requested fails the same way until the factory is
        // replaced.
        App().SetRenderProcessorFactory([failure](const app::ProjectPtr&, const QRect&, app::LMerr& code) {
            code = failure;
            return Application::RenderProcessorPtr();
        });
    }

    QTemporaryDir folder;
    GreenScreenProject written;
    QString startFolder;
};

TEST_F(StartUpTest, WithoutArgumentsANewUntitledProjectIsOpened)
{
    const app::ProjectPtr before = CurrentProject();
    // Non-empty, so the test can see StartApplication overwrite it with an empty path.
    QString path = "untouched";
    EXPECT_TRUE(StartApplication(App(), {"Lumora4"}, path, nullptr));
    EXPECT_EQ(path, QString());
    // A new project object replaces the one that was current, and no dialog is requested.
    EXPECT_NE(CurrentProject(), before);
    EXPECT_TRUE(Dialogs().Requests().empty());
}

TEST_F(StartUpTest, AProjectOnTheCommandLineOpensWithItsImages)
{
    QString path;
    // Further arguments are ignored.
    EXPECT_TRUE(StartApplication(App(), {"Lumora4", written.projectPath, "--ignored"}, path, nullptr));
    // The path handed back is the one the fixture wrote, which is what MainWindow is built from
    // below.
    EXPECT_EQ(path, written.projectPath);
    const app::LayerManagerPtr manager = CurrentProject()->GetLayerManager();
    ASSERT_FALSE(manager->CurrentForegroundId().isNull());
    EXPECT_EQ(manager->GetForeground(manager->CurrentForegroundId())->Path(), written.photoPath);
    // The images are in the render processor: the first foreground is no longer awaited.
    EXPECT_FALSE(App().IsFirstForegroundPending());
    EXPECT_TRUE(Dialogs().Requests().empty());

    MainWindow window(path);
    EXPECT_EQ(window.CurrentProjectPath(), written.projectPath);
    // The title begins with the project file's base name.
    EXPECT_EQ(window.windowTitle(), "portrait - Halvern Lumora 4");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Drawing is waited for, up to ten seconds, before the grab; a grab taken earlier could hold
    // an empty canvas.
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.GetCanvasScene()->IsDrawingEnabled(); }, 10000));
    const QImage grab = window.grab().toImage();
    SaveGrab(grab, "main-window-green-screen-project");
    EXPECT_FALSE(window.GetCanvasScene()->CanvasImage().isNull());
    // The keyed photograph over its background, centred where the bars leave room.
    ExpectShowsKeyedPhoto(grab, written, *window.GetCanvasView(), window);
    ExpectCanvasCentredInFreeArea(grab, window);
}

TEST_F(StartUpTest, ARelativePathIsResolvedBeforeOpeningMovesTheWorkingFolder)
{
    // The relative argument below is resolved against this temporary folder.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    QString path;
    EXPECT_TRUE(StartApplication(App(), {"Lumora4", "shoot/portrait.lumo4"}, path, nullptr));
    // The returned path is the full one, so it was resolved before opening changed the working
    // folder.
    EXPECT_EQ(path, written.projectPath);
    // Opening moved the working folder into the project's: the relative path now names nothing.
    EXPECT_EQ(QDir::current(), QDir(folder.filePath("shoot")));

    // Saving in place writes the file that was opened.
    MainWindow window(path);
    // The opened file is removed first, so finding it afterwards shows that the save wrote it.
    ASSERT_TRUE(QFile::remove(written.projectPath));
    // The slot is called by name through the meta-object system; invokeMethod returns true only if
    // the slot was found and called.
    EXPECT_TRUE(QMetaObject::invokeMethod(&window, "SlotSaveProject"));
    EXPECT_TRUE(QFileInfo::exists(written.projectPath));
    // Had the relative path been kept, it would now resolve from the project's folder to this
    // nested path.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("shoot/shoot/portrait.lumo4")));
}

TEST_F(StartUpTest, ADamagedProjectIsReportedOnceAndANewProjectStarts)
{
    // The warning's answer is queued beforehand, so the start does not wait on a dialog.
    Dialogs().AnswerMessage(QMessageBox::Ok);
    QString path = "untouched";
    EXPECT_TRUE(StartApplication(App(), {"Lumora4", folder.filePath("damaged.lumo4")}, path, nullptr));
    // Cleared because the damaged file is not the project that ends up open.
    EXPECT_EQ(path, QString());
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    EXPECT_EQ(Dialogs().Requests()[0].message.icon, QMessageBox::Warning);
    EXPECT_TRUE(Dialogs().Requests()[0].message.text.contains("contents are invalid"));
    // The new project has no foreground, so nothing from the damaged file was taken over.
    EXPECT_TRUE(CurrentProject()->GetLayerManager()->CurrentForegroundId().isNull());
}

TEST_F(StartUpTest, WhenNoProjectCanBeMadeTheUserIsToldWhy)
{
    const QString memory = "There is not enough memory available to start the application.\n\n"
                           "Exiting other programs may solve this problem.";
    const QString broken = "There was a problem starting the application.\n\nPlease re-install the program.";
    struct Case {
        const char* name;
        QStringList arguments;
        app::LMerr failure;
        QString text;
    };
    // Each case pairs the arguments with the failure forced on every render processor and the
    // exact text expected.
    const std::vector<Case> cases = {
        {"new project, render failure", {"Lumora4"}, app::LMerrRenderFailed, broken},
        {"new project, out of memory", {"Lumora4"}, app::LMerrRenderOutOfMemory, memory},
        // Out of memory on the given project: a new one is not tried.
        {"given project, out of memory", {"Lumora4", written.projectPath}, app::LMerrRenderOutOfMemory, memory},
        {"given project, render failure", {"Lumora4", written.projectPath}, app::LMerrRenderFailed, broken},
    };
    // The reported message must carry this widget's address as its parent.
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailRenderProcessors(c.failure);
        Dialogs().AnswerMessage(QMessageBox::Ok);
        // Requests accumulate across cases, so they are counted before each start.
        const std::size_t asked = Dialogs().Requests().size();
        QString path;
        // False means that the application cannot start at all.
        EXPECT_FALSE(StartApplication(App(), c.arguments, path, &parent));
        // One message, the reason.
        ASSERT_EQ(Dialogs().Requests().size(), asked + 1);
        const MessageRequest& message = Dialogs().Requests().back().message;
        EXPECT_EQ(message.icon, QMessageBox::Critical);
        EXPECT_EQ(message.text, c.text);
        EXPECT_EQ(message.parent, &parent);
        // Clears the failing factory so that it does not carry over to the next case or to later
        // tests.
        App().SetRenderProcessorFactory({});
    }
}

TEST_F(StartUpTest, TheLastMessageOffersToSaveAndYesSavesFirst)
{
    QWidget window;
    QWidget child(&window);
    int saves = 0;
    const auto saveAs = [&saves] {
        ++saves;
        return true;
    };
    // Answers are used in order, one for each call below: No declines saving, Yes saves, and Ok
    // closes the message that offers no save.
    Dialogs().AnswerMessage(QMessageBox::No).AnswerMessage(QMessageBox::Yes).AnswerMessage(QMessageBox::Ok);
    ShowFatalError(&child, "Halvern Lumora 4", true, "Lumora has to exit.", saveAs);
    EXPECT_EQ(saves, 0);
    ShowFatalError(&child, "Halvern Lumora 4", true, "Lumora has to exit.", saveAs);
    EXPECT_EQ(saves, 1);
    // With false no save is offered, so saveAs is not called.
    ShowFatalError(nullptr, "Halvern Lumora 4", false, "Lumora has to exit.", saveAs);
    EXPECT_EQ(saves, 1);

    // Only message requests are counted, one for each ShowFatalError call.
    const std::vector<DialogRequest> asked = Dialogs().RequestsOf(DialogRequest::Message);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].message.text, "Lumora has to exit.\n\nWould you like to save this project before exiting?");
    EXPECT_EQ(asked[0].message.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked[0].message.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(asked[0].message.icon, QMessageBox::Critical);
    // Parented to the top-level window of the widget given.
    EXPECT_EQ(asked[0].message.parent, &window);
    // Without the save offer, the text is shown as given with only an Ok button.
    EXPECT_EQ(asked[2].message.text, "Lumora has to exit.");
    EXPECT_EQ(asked[2].message.buttons, QMessageBox::Ok);
    // A null widget passes through as a null parent.
    EXPECT_EQ(asked[2].message.parent, nullptr);
}

} // namespace
} // namespace lumo::ui::testing
