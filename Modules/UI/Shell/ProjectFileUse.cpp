/*
 * Decides whether a path is one of the files the open project reads and names that use for
 * messages. IsSameFile compares two paths on the file system. ProjectUseOfFile checks the project
 * file first, then the foreground layers, then the other layers. RefuseOverwritingProjectFile and
 * NameFreeOfProjectFiles build the warning and a substitute name on top of it.
 */
#include "Shell/ProjectFileUse.h"

#include "Shell/Application.h"
#include "Shell/LumoDocument.h"
#include "Shell/OverrideCursor.h"

#include "ForegroundImageLayer.h"
#include "ImageLayer.h"
#include "LayerManager.h"
#include "Project.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace lumo::ui {

namespace {

std::filesystem::path FileSystemPath(const QString& path)
{
    // The path is made absolute and passed as UTF-16, so std::filesystem gets the full name,
    // non-Latin characters included.
    return std::filesystem::path(QFileInfo(path).absoluteFilePath().toStdU16String());
}

QString LayerUse(const app::ImageLayer& layer)
{
    switch (layer.Type()) {
    case app::LayerTypeForeground:
        return QObject::tr("the foreground photograph");
    case app::LayerTypeBackground:
        return QObject::tr("the background image");
    case app::LayerTypeOverlay:
        return QObject::tr("the overlay image");
    case app::LayerTypeImage:
        break;
    }
    // Plain image layers are named by the layer's own name.
    return QObject::tr("the image of the layer \"%1\"").arg(layer.Name());
}

app::ProjectPtr OpenedProject()
{
    Application* app = Application::Instance();
    return app != nullptr ? app->GetDocument()->GetProject() : nullptr;
}

} // namespace

bool IsSameFile(const QString& first, const QString& second)
{
    // An empty path never names a file, so even two empty paths are not the same.
    if (first.isEmpty() || second.isEmpty())
        return false;
    // The same device and inode: only the file system knows every name a file has.
    std::error_code error;
    const bool same = std::filesystem::equivalent(FileSystemPath(first), FileSystemPath(second), error);
    // When std::filesystem reports an error, for example for a path that does not exist yet, the
    // paths are compared as cleaned text, so "/out/../pics/a.png" matches "/pics/a.png".
    if (!error)
        return same;
    return QDir::cleanPath(QFileInfo(first).absoluteFilePath()) == QDir::cleanPath(QFileInfo(second).absoluteFilePath());
}

QString ProjectUseOfFile(const app::Project& project, const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Checked first, so the project file takes precedence over any layer reading the same file.
    if (IsSameFile(project.Path(), path))
        return QObject::tr("the project file");
    const app::LayerManagerPtr manager = project.GetLayerManager();
    if (!manager)
        return QString();
    // Foreground layers are searched before the general list, so a file both use is named as the
    // foreground photograph. Null layer entries are skipped.
    if (const auto foregrounds = manager->ForegroundLayerList())
        for (auto it = foregrounds->ConstBegin(); it != foregrounds->ConstEnd(); ++it)
            if (it->second && IsSameFile(it->second->Path(), path))
                return LayerUse(*it->second);
    if (const auto layers = manager->LayerList())
        for (auto it = layers->ConstBegin(); it != layers->ConstEnd(); ++it)
            if (it->second && IsSameFile(it->second->Path(), path))
                return LayerUse(*it->second);
    return QString();
}

bool RefuseOverwritingProjectFile(QWidget* parent, const QString& path)
{
    const app::ProjectPtr project = OpenedProject();
    if (!project)
        return false;
    const QString use = ProjectUseOfFile(*project, path);
    if (use.isEmpty())
        return false;
    // The override cursor is restored first, so the warning does not appear under a busy cursor.
    RestoreOverrideCursor();
    Application::Instance()->Dialogs().Message(
        {.parent = parent,
         .icon = QMessageBox::Warning,
         .text = QObject::tr("%1\n\nis %2 of the open project. It is not replaced: please choose another name.")
                     .arg(QDir::toNativeSeparators(path), use),
         .guardsData = true});
    return true;
}

QString NameFreeOfProjectFiles(const QString& path)
{
    const app::ProjectPtr project = OpenedProject();
    if (!project || ProjectUseOfFile(*project, path).isEmpty())
        return path;
    const QFileInfo file(path);
    // completeBaseName and suffix split at the last dot, so "/pics/photo.tar.png" gives
    // "photo.tar" and ".png", and the first proposal is "/pics/photo.tar (2).png". A name without
    // a suffix just gets " (2)".
    const QString extension = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    // The project reads finitely many files, so a number soon names none of them.
    for (int number = 2;; ++number) {
        const QString candidate =
            file.dir().filePath(QStringLiteral("%1 (%2)%3").arg(file.completeBaseName(), QString::number(number), extension));
        if (ProjectUseOfFile(*project, candidate).isEmpty())
            return candidate;
    }
}

} // namespace lumo::ui
