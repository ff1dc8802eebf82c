// Reading the theme's style sheets and mapping the device paths they name.
#include "menumanager/ThemeFiles.h"

#include <QFile>
#include <QRegularExpression>

#include <phone/run_root.h>

namespace ThemeFiles {

// Takes device paths, and the url(/...) references inside a sheet, into the run root, and leaves
// both unchanged when that root is empty.
std::string devicePath(const std::string &path)
{
    const std::string root = run_root();
    if (root.empty() || path.empty() || path[0] != '/')
        return path;
    // A bare prefix is not enough: with the root /tmp/r, /tmp/r/a stays as it is, but /tmp/rx
    // becomes /tmp/r/tmp/rx.
    if (path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/'))
        return path;
    return root + path;
}

QString mapUrls(const QString &sheet)
{
    const QString root = QString::fromUtf8(run_root());
    if (root.isEmpty())
        return sheet;
    static const QRegularExpression url(QStringLiteral("url\\(\\s*([\"']?)/"));
    QString mapped = sheet;
    // The captured quote is put back by \1. Unlike devicePath(), nothing looks for the root here,
    // so mapping a text twice adds it twice.
    mapped.replace(url, QStringLiteral("url(\\1") + root + QStringLiteral("/"));
    return mapped;
}

QString readStyleSheet(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return mapUrls(QString::fromLatin1(bytes));
}

}  // namespace ThemeFiles
