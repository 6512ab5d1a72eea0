/*
 * Builds the short reasons that complete a failure message. It maps write obstacles found on the
 * file system and loader codes, checking the file itself where needed. WithReason joins a message
 * with its reason as a separate paragraph.
 */
#include "Shell/FailureReasons.h"

#include "ProjectFile.h"

#include <QObject>
#include <QFileInfo>

namespace lumo::ui {

QString WithReason(const QString& text, const QString& reason)
{
    if (reason.isEmpty())
        return text;
    // Reasons are written without a final stop, which this template adds: "Could not save" and "it
    // is a folder" become "Could not save\n\nReason: it is a folder.".
    return QObject::tr("%1\n\nReason: %2.").arg(text, reason);
}

QString WriteFailureReason(const QString& path)
{
    // With no default case, each WriteObstacle value is listed; None falls out to the empty
    // string.
    switch (app::FindWriteObstacle(path)) {
    case app::WriteObstacle::Folder:
        return QObject::tr("it is a folder");
    case app::WriteObstacle::NotAPlainFile:
        return QObject::tr("it is not a plain file");
    case app::WriteObstacle::WriteProtected:
        return QObject::tr("the file is write-protected");
    case app::WriteObstacle::NoFolder:
        return QObject::tr("its folder does not exist");
    case app::WriteObstacle::FolderWriteProtected:
        return QObject::tr("its folder is write-protected");
    case app::WriteObstacle::None:
        break;
    }
    return QString();
}

QString ProjectOpenFailureReason(app::LMerr code, const QString& path)
{
    switch (code) {
    case app::LMerrFileOpen: {
        // The checks run from the broadest: a missing path would fail every later test, and a
        // folder would otherwise get the vaguer "not a plain file". A readable plain file that
        // still failed gets the generic reason.
        const QFileInfo file(path);
        if (!file.exists())
            return QObject::tr("the file does not exist");
        if (file.isDir())
            return QObject::tr("it is a folder");
        if (!file.isFile())
            return QObject::tr("it is not a plain file");
        if (!file.isReadable())
            return QObject::tr("the file is read-protected");
        return QObject::tr("the file could not be read");
    }
    case app::LMerrXmlParse:
        return QObject::tr("it is not a well-formed XML file");
    case app::LMerrInvalidData:
        return QObject::tr("a value in it is missing or out of range");
    case app::LMerrUnsupportedFormat:
        return QObject::tr("its file format is not one this program opens");
    case app::LMerrOutOfMemory:
        return QObject::tr("it is too large to open");
    // Other codes, success included, give an empty reason, and WithReason then shows the text
    // alone.
    default:
        return QString();
    }
}

} // namespace lumo::ui
