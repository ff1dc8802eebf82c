// Theme style sheets.
#include "menumanager/StyleManager.h"

#include <QFile>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/StyleManager";
}

StyleManager &StyleManager::instance()
{
    static StyleManager *manager = new StyleManager;
    return *manager;
}

bool StyleManager::loadStyleSheet(const QString &path)
{
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ULOG_ERROR("Cannot read style sheet %s", qPrintable(path));
        return false;
    }
    QByteArray text = file.readAll();
    int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    m_widget.setStyleSheet(QString::fromUtf8(text));
    return true;
}
