// The program's identity, its settings file, its folders, what the Application is built with and
// opening help pages and web addresses.

#include "UiTest.h"
#include "UrlRecorder.h"

#include "ProjectTestUtils.h"

#include "Controls/LocalAppDataFolder.h"
#include "Shell/DesktopServices.h"
#include "Shell/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPrinter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::ui::testing {
namespace {

using ShellServicesTest = UiTest;

TEST_F(ShellServicesTest, TheApplicationIsBuiltForTheProgram)
{
    EXPECT_EQ(QCoreApplication::applicationName(), "Halvern Lumora 4");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "4.1.0004");
    // A 6500 x 6500 photograph, the import limit, must decode.
    EXPECT_GE(QImageReader::allocationLimit() * 1024LL * 1024LL, 6500LL * 6500LL * 4LL);
    EXPECT_EQ(App().ScreenGeometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(App().GetPrinter().resolution(), QPrinter(QPrinter::HighResolution).resolution());
    EXPECT_EQ(App().ForegroundItemModel()->columnCount(), 7);
    EXPECT_EQ(QIcon::themeName(), "Adwaita");
    EXPECT_FALSE(QIcon::fromTheme("list-add").isNull());
    // The compiled-in resources are registered.
    EXPECT_TRUE(QFileInfo::exists(":CSS/MessageBox.css"));
    EXPECT_TRUE(QFileInfo::exists(":/Canvas/CheckBackground.png"));
}

TEST_F(ShellServicesTest, SettingsLiveInTheProgramsOwnFile)
{
    EXPECT_EQ(ReadSetting("RecentFolders", "export"), QString());
    WriteSetting("RecentFolders", "export", "/photos/out, with comma");
    EXPECT_EQ(ReadSetting("RecentFolders", "export"), "/photos/out, with comma");
    const QString file = ProgramSettings().fileName();
    EXPECT_EQ(file, QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("Halvern/Lumora4.conf"));
    ProgramSettings().sync();
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(ShellServicesTest, BackgroundWritesKeepTheirOrderAndAreSeenByTheNextRead)
{
    for (int i = 0; i < 20; ++i)
        WriteSettingInBackground("RecentFolders", "order", i);
    // A read right after waits for the writes; the last one stands.
    EXPECT_EQ(ReadSetting("RecentFolders", "order"), "19");
    WriteSettingInBackground("RecentFolders", "order", QStringList{"a", "b"});
    WaitForBackgroundSettings();
    QSettings file(ProgramSettings().fileName(), QSettings::IniFormat);
    EXPECT_EQ(file.value("RecentFolders/order").toStringList(), QStringList({"a", "b"}));
}

TEST_F(ShellServicesTest, FoldersOfTheProgramAndItsCaches)
{
    EXPECT_EQ(ApplicationDirectory(), QCoreApplication::applicationDirPath());
    SetApplicationDirectory("/opt/lumora");
    EXPECT_EQ(ApplicationDirectory(), "/opt/lumora");
    SetApplicationDirectory(QString());
    EXPECT_EQ(ApplicationDirectory(), QCoreApplication::applicationDirPath());

    QString cache = "untouched";
    ASSERT_TRUE(GetLocalAppDataFolder(cache));
    EXPECT_EQ(cache, qEnvironmentVariable("XDG_CACHE_HOME"));
}

TEST_F(ShellServicesTest, HelpPagesAndWebAddressesReachTheDesktop)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString helpFolder = folder.filePath(QStringLiteral("Lumora Help"));
    ASSERT_TRUE(QDir().mkpath(helpFolder));
    const QString page = helpFolder + QStringLiteral("/index.html");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    UrlRecorder recorder;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
    // Relative paths are taken from the working folder (a project's folder once one is open).
    const QString previous = QDir::currentPath();
    EXPECT_TRUE(QDir::setCurrent(folder.path()));
    struct Case {
        QString target;
        QUrl url;
    };
    const std::vector<Case> cases = {
        {page, QUrl::fromLocalFile(page)},
        {QStringLiteral("Lumora Help/index.html"), QUrl::fromLocalFile(page)},
        {QStringLiteral("https://www.example.com/lumora/tutorials?topic=hair"),
         QUrl(QStringLiteral("https://www.example.com/lumora/tutorials?topic=hair"))},
        {QStringLiteral("www.example.com"), QUrl(QStringLiteral("http://www.example.com"))},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(OpenUrl(c.target, "the page")) << c.target.toStdString();
    EXPECT_FALSE(OpenUrl(QString(), "the page"));
    QDir::setCurrent(previous);
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    ASSERT_EQ(recorder.urls.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(recorder.urls[i], cases[i].url) << recorder.urls[i].toString().toStdString();
        EXPECT_TRUE(recorder.underWaitCursor[i]);
    }
    // A folder with a space survives the trip.
    EXPECT_EQ(recorder.urls[0].toLocalFile(), page);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The opener is watched: what it is given, and, once per attempt, why it could not open a target,
// told in a message from the event loop. Its exit statuses are xdg-open's.
TEST_F(ShellServicesTest, AnOpenerThatFailsIsToldOncePerAttempt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString page = folder.filePath("Lumora Help/index.html");
    const QString received = folder.filePath("received");
    struct Case {
        const char* body;
        const char* reason; // null: no message
    };
    const Case cases[] = {
        {"exit 0", nullptr},
        {"exit 2", "the file does not exist"},
        {"exit 3", "no program to open it was found"},
        {"exit 4", "the program that opens it failed"},
        {"exit 9", "xdg-open ended with status 9"},
        {"kill -KILL $$", "xdg-open ended abnormally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Dialogs().Clear();
        const StandInOpener opener(folder.path(), "printf '%s' \"$1\" > '" + received.toUtf8() + "'\n" + c.body);
        if (c.reason != nullptr)
            Dialogs().AnswerMessage(QMessageBox::Ok);
        EXPECT_TRUE(OpenUrl(page, "the help page"));
        ASSERT_TRUE(StandInOpener::AllEnded());
        ProcessEvents();
        // A file goes as its path, spaces and all.
        EXPECT_EQ(QString::fromUtf8(test::ReadBytes(received)), page);
        const std::vector<DialogRequest> messages = Dialogs().RequestsOf(DialogRequest::Message);
        ASSERT_EQ(messages.size(), c.reason != nullptr ? 1u : 0u);
        if (c.reason != nullptr) {
            EXPECT_EQ(messages[0].message.icon, QMessageBox::Warning);
            EXPECT_EQ(messages[0].message.text,
                      QStringLiteral("Could not open the help page:\n\n%1\n\nReason: %2.").arg(page, c.reason));
        }
    }

    // An opener that cannot be started; a web address goes as it is.
    SetUrlOpener(folder.filePath("nowhere/xdg-open"));
    Dialogs().Clear();
    Dialogs().AnswerMessage(QMessageBox::Ok);
    EXPECT_TRUE(OpenUrl("https://www.example.com/lumora/", "the web page"));
    ASSERT_TRUE(StandInOpener::AllEnded());
    ProcessEvents();
    SetUrlOpener(QString());
    ASSERT_EQ(Dialogs().RequestsOf(DialogRequest::Message).size(), 1u);
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Message)[0].message.text,
              "Could not open the web page:\n\nhttps://www.example.com/lumora/\n\n"
              "Reason: xdg-open, which opens it, could not be started.");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Without a desktop environment xdg-open runs the browser in the foreground and ends with it: a
// failure status once the opener has had the time to hand the page on (a bound of 0 here) tells
// nothing of opening it and is not reported. The stand-in ends when the test lets it.
TEST_F(ShellServicesTest, AnOpenerEndingAfterItHandedThePageOnIsNotReported)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString gate = folder.filePath("gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    // The browser closed with an error, and none other found: xdg-open's status 3.
    const StandInOpener opener(folder.path(), "read line < '" + gate.toUtf8() + "'\nexit 3");
    SetOpenerWatchForTesting(0);
    const auto restore = qScopeGuard([] { SetOpenerWatchForTesting(-1); });
    Dialogs().Clear();
    EXPECT_TRUE(OpenUrl(folder.filePath("index.html"), "the help page"));
    ProcessEvents();

    int writer = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        writer = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    EXPECT_EQ(::write(writer, "closed\n", 7), 7);
    ::close(writer);
    ASSERT_TRUE(StandInOpener::AllEnded());
    ProcessEvents();
    EXPECT_TRUE(Dialogs().RequestsOf(DialogRequest::Message).empty());
}

} // namespace
} // namespace lumo::ui::testing

