#include "Shell/DesktopServices.h"

#include "Shell/Application.h"
#include "Shell/FailureReasons.h"
#include "Shell/OverrideCursor.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace lumo::ui {

namespace {

// How long the opener is watched. It fails within that time when nothing can open the target; on
// a desktop without a desktop environment xdg-open then runs the browser in the foreground and
// ends with it, so its end hours later (a browser closed with an error) tells nothing of opening.
constexpr int kOpenerWatchMilliseconds = 5000;

QString& UrlOpener()
{
    static QString program;
    return program;
}

int& OpenerWatchMilliseconds()
{
    static int milliseconds = kOpenerWatchMilliseconds;
    return milliseconds;
}

// Queued, so the message never shows inside the caller's operation or the opener's signals.
void ReportOpenFailure(const QString& what, const QString& shown, const QString& reason)
{
    const QString text = WithReason(QObject::tr("Could not open %1:\n\n%2").arg(what, shown), reason);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text] {
            if (Application* app = Application::Instance())
                app->Dialogs().Message({.parent = QApplication::activeWindow(), .icon = QMessageBox::Warning, .text = text});
        },
        Qt::QueuedConnection);
}

// The opener's exit in words, by xdg-open's documented statuses; null for a success.
QString OpenerFailure(const QString& opener, int status, QProcess::ExitStatus exit)
{
    if (exit == QProcess::CrashExit)
        return QObject::tr("%1 ended abnormally").arg(opener);
    switch (status) {
    case 0:
        return QString();
    case 2:
        return QObject::tr("the file does not exist");
    case 3:
        return QObject::tr("no program to open it was found");
    case 4:
        return QObject::tr("the program that opens it failed");
    default:
        return QObject::tr("%1 ended with status %2").arg(opener).arg(status);
    }
}

void StartOpener(const QUrl& url, const QString& what, const QString& shown)
{
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(UrlOpener());
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    // Its own words on a failure go to standard error too.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QString opener = QFileInfo(UrlOpener()).fileName();
    // Once the opener has had the time to hand the target on, it is only let go when it ends.
    const QDeadlineTimer watch(OpenerWatchMilliseconds());
    // The first word from the process is its only one: it goes then.
    const auto done = [process, what, shown, watch](const QString& reason) {
        process->disconnect();
        process->deleteLater();
        if (!reason.isNull() && !watch.hasExpired())
            ReportOpenFailure(what, shown, reason);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [done, opener](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(QObject::tr("%1, which opens it, could not be started").arg(opener));
    });
    QObject::connect(process, &QProcess::finished, process, [done, opener](int status, QProcess::ExitStatus exit) {
        done(OpenerFailure(opener, status, exit));
    });
    // An opener still running when the program ends (waiting on the browser it started) is ended
    // without a word; the browser stays.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process, [process] {
        process->disconnect();
        process->kill();
        process->waitForFinished();
    });
    process->start();
}

} // namespace

QUrl UrlOfTarget(const QString& target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    if (QDir::isAbsolutePath(trimmed))
        return QUrl::fromLocalFile(QDir::cleanPath(trimmed));
    // A scheme of one letter is a drive ("C:/help"), not a protocol.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1)
        return url;
    return QUrl::fromUserInput(trimmed, QDir::currentPath());
}

void SetUrlOpener(const QString& program)
{
    UrlOpener() = program;
}

void SetOpenerWatchForTesting(int milliseconds)
{
    OpenerWatchMilliseconds() = milliseconds >= 0 ? milliseconds : kOpenerWatchMilliseconds;
}

bool OpenUrl(const QString& target, const QString& what)
{
    const QUrl url = UrlOfTarget(target);
    if (!url.isValid())
        return false;
    const WaitCursor busy;
    const QString shown = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    if (!UrlOpener().isEmpty()) {
        StartOpener(url, what, shown);
        return true;
    }
    if (QDesktopServices::openUrl(url))
        return true;
    ReportOpenFailure(what, shown, QString());
    return false;
}

} // namespace lumo::ui
