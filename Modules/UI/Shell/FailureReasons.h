#pragma once

// The reasons the messages give when a save, an open, an import or an export is refused: only what
// the program knows of the failure, never a guess.

#include "LMerr.h"

#include <QString>

namespace lumo::ui {

// The message's text, then its reason as a paragraph of its own ("Reason: ..."); the text alone
// when the reason is not known (empty).
QString WithReason(const QString& text, const QString& reason);

// Why a file could not be written at path, as far as the file system shows it now (a protected
// file, a folder that is missing or protected); empty when it shows nothing.
QString WriteFailureReason(const QString& path);

// Why the project file at path could not be opened, from the loader's code and the file itself;
// empty for a code that tells no reason.
QString ProjectOpenFailureReason(app::LMerr code, const QString& path);

} // namespace lumo::ui
