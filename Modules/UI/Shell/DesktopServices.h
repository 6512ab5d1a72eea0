#pragma once

// Opening help pages, files and web addresses with the programs the desktop associates with them.

#include <QString>
#include <QUrl>

namespace lumo::ui {

// The address of a target: a web address ("https://...", "mailto:...") as it is; a file path, absolute
// or relative to the working folder, as a file URL (spaces and other characters encoded); a bare host
// name ("www.example.com") as a web address. Invalid for an empty target.
QUrl UrlOfTarget(const QString& target);

// The program that opens targets for the desktop ("xdg-open", which the program sets at its start):
// it is started with the target's path or address and watched for a few seconds, so that a failure
// it reports meanwhile (it could not start, or ended with a failure status) reaches the user; after
// that it may be running the browser itself, whose end is no news about opening. Empty, as at
// first: Qt's own road (QDesktopServices, which honours the URL handlers registered with it and
// starts its opener without watching it).
void SetUrlOpener(const QString& program);
// For tests: how long an opener is watched, in milliseconds; negative: the program's bound. Not
// for the program's own use.
void SetOpenerWatchForTesting(int milliseconds);

// Opens the target in the desktop's program for it, under the wait cursor. When it cannot be opened
// the user is told once per attempt, from the event loop (the opener may fail after this returns):
// "Could not open <what>:" with the target's path or address and the opener's reason. False for an
// empty target (nothing said) and when it could not be handed over at once.
bool OpenUrl(const QString& target, const QString& what);

} // namespace lumo::ui
