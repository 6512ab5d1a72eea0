#pragma once

// The help pages installed beside the program, and which one each toolbox section opens.

#include <QString>

namespace lumo::ui {

// The help page of a toolbox section (-1 and unknown sections: the index page).
QString HelpPageOf(int section);
// The folder of the help pages: "help" beside the program.
QString HelpFolder();
// Opens a page of that folder in the desktop's browser, under the wait cursor; the user is told
// when it cannot be opened.
bool OpenHelpPage(const QString& page);

} // namespace lumo::ui
