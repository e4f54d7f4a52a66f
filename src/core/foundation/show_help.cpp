#include "core/foundation/show_help.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <optional>
#include <utility>

#include "core/foundation/paths.h"

namespace {

const char kHelpFolder[] = "help/";
const char kStartPage[] = "index.htm";

HelpOpener& Opener() {
    static HelpOpener opener;
    return opener;
}

// The page's file name, empty for the start page; nullopt when the topic is not a plain file name.
std::optional<QString> PageName(const QString& topic) {
    QString name = topic.startsWith('/') ? topic.mid(1) : topic;
    if (name.isEmpty())
        return QString();
    if (name == "." || name == ".." || name.contains('/') || name.contains('\\'))
        return std::nullopt;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return name;
}

}  // namespace

QUrl HelpPageUrl(const QString& topic) {
    const std::optional<QString> name = PageName(topic);
    if (!name)
        return QUrl();
    const QString folder = ProgramDir() + kHelpFolder;
    if (!name->isEmpty()) {
        // A page that is a link leading out of the folder counts as missing.
        const QFileInfo page(folder + *name);
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath() + '/';
        if (page.isFile() && page.canonicalFilePath().startsWith(canonicalFolder))
            return QUrl::fromLocalFile(page.absoluteFilePath());
    }
    return QUrl::fromLocalFile(folder + kStartPage);
}

bool ShowHelp(const QString& topic) {
    const QUrl url = HelpPageUrl(topic);
    if (url.isEmpty())
        return false;
    return OpenWithDesktop(url);
}

bool OpenWithDesktop(const QUrl& url) {
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}

HelpOpener SetHelpOpener(HelpOpener opener) {
    return std::exchange(Opener(), std::move(opener));
}
