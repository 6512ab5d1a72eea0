/*
 * Maps toolbox sections to help page file names and opens those pages from the "help" folder
 * beside the program through OpenUrl.
 */
#include "Shell/HelpPages.h"

#include "Shell/DesktopServices.h"

#include <QCoreApplication>
#include <QDir>

#include <iterator>

namespace lumo::ui {

QString HelpPageOf(int section)
{
    static const char* const pages[] = {
        "canvas_size.htm", "import.htm",  "key.htm",        "masks.htm",  "filters.htm", "position.htm",
        "index.html",      "combine.htm", "overlay.htm",    "index.html", "export.htm",  "index.html",
        "your_first_composite.htm"};
    // The table has 13 entries: section 12 gives "your_first_composite.htm", while 13 or -1 fall
    // back to the index.
    if (section < 0 || section >= static_cast<int>(std::size(pages)))
        return QStringLiteral("index.html");
    return QString::fromLatin1(pages[section]);
}

QString HelpFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("help"));
}

bool OpenHelpPage(const QString& page)
{
    // OpenUrl receives an absolute file path, which it turns into a file URL.
    return OpenUrl(QDir(HelpFolder()).absoluteFilePath(page), QObject::tr("the help page"));
}

} // namespace lumo::ui
