#include "Shell/UserDialogs.h"

#include "Shell/FailureReasons.h"

#include <QFileInfo>
#include <QObject>

namespace lumo::ui {

UserDialogs::~UserDialogs() = default;

QString UserDialogs::OpenFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    const QStringList paths = ChooseFiles({parent, FileDialogMode::OpenFile, title, folder, filter, QString()});
    return paths.value(0);
}

QString UserDialogs::SaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                  const QString& filter, const QString& defaultSuffix)
{
    const QStringList paths = ChooseFiles({parent, FileDialogMode::SaveFile, title, proposed, filter, defaultSuffix});
    return paths.value(0);
}

bool UserDialogs::MayReplace(QWidget* parent, const QString& path, const QString& refusal)
{
    // Asked first, a file the write would then refuse would make "replace?" a question about
    // nothing: by the same rule as the write (a mode that lets nobody write holds for root too).
    if (const QString reason = WriteFailureReason(path); !reason.isEmpty()) {
        Message({.parent = parent, .icon = QMessageBox::Warning, .text = WithReason(refusal, reason)});
        return false;
    }
    const QFileInfo existing(path);
    if (!existing.exists())
        return true;
    return Message({.parent = parent,
                    .icon = QMessageBox::Warning,
                    .text = QObject::tr("%1 already exists.\nDo you want to replace it?").arg(existing.fileName()),
                    .buttons = QMessageBox::Yes | QMessageBox::No,
                    .defaultButton = QMessageBox::No,
                    .guardsData = true}) == QMessageBox::Yes;
}

} // namespace lumo::ui
