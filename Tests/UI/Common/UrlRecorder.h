#pragma once

#include "Shell/DesktopServices.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QUrl>

namespace lumo::ui::testing {

// Records what reaches the desktop, and the cursor it was asked under. Hand it to
// QDesktopServices::setUrlHandler(scheme, &recorder, "Open").
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;
    QList<bool> underWaitCursor;

public slots:
    void Open(const QUrl& url)
    {
        urls.append(url);
        underWaitCursor.append(QApplication::overrideCursor() != nullptr &&
                               QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    }
};

// A stand-in for xdg-open, made the program's opener while it lives: a shell script of that name
// in folder, whose body sees the target as $1 and whose exit is the opener's.
class StandInOpener {
public:
    StandInOpener(const QString& folder, const QByteArray& body) : path(QDir(folder).filePath("xdg-open"))
    {
        QFile script(path);
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        SetUrlOpener(path);
    }
    ~StandInOpener() { SetUrlOpener(QString()); }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // Waits until every opener started has ended and been let go.
    static bool AllEnded()
    {
        return QTest::qWaitFor([] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); });
    }

    const QString path;
};

} // namespace lumo::ui::testing
