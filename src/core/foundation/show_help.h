#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The help pages live in <program folder>/help/ and open in the desktop's default browser. A topic names
// one page as "/name.htm" (the leading "/" is optional); no topic means the start page index.htm.
//
// Only plain file names of the help folder are opened. A topic holding a further separator, "..", a
// backslash or a control character names nothing in the folder and is refused: nothing is opened. A
// well-formed name whose page is missing, or is a link leading out of the folder, opens the start page
// instead, so a help button always shows help.

// Opens a URL; QDesktopServices::openUrl unless a test has put another in its place.
using HelpOpener = std::function<bool(const QUrl&)>;

// The file URL ShowHelp opens for a topic; an empty URL when the topic is refused.
QUrl HelpPageUrl(const QString& topic);

// Opens the help page of a topic. False when the topic is refused or the browser could not be started.
bool ShowHelp(const QString& topic = QString());

// Opens a URL (a folder, a file) with the desktop's default program, through the same opener. False when
// that could not be started.
bool OpenWithDesktop(const QUrl& url);

// Puts an opener in place of the desktop's; an empty function restores the desktop's. Returns the
// previous one so a test can put it back.
HelpOpener SetHelpOpener(HelpOpener opener);
