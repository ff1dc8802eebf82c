// The style manager: theme properties from the style sheet, recoloured SVG icons.
#include "menumanager/StyleManager.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "menumanager/ThemeFiles.h"

StyleManager &StyleManager::instance()
{
    static StyleManager *manager = new StyleManager;
    return *manager;
}

StyleManager::StyleManager() : QWidget(nullptr)
{
    setObjectName("StyleManager");
}

void StyleManager::loadStyleSheet(const QString &path)
{
    if (path.isEmpty())
        return;
    setStyleSheet(ThemeFiles::readStyleSheet(path.toStdString()));
    // Polishing sets the properties from the sheet. Showing the widget would polish it too,
    // but would make it a window of its own; a new sheet repolishes a polished widget.
    ensurePolished();
}

void StyleManager::renderSvg(const QString &path, const QString &from, const QString &to, QPixmap &pixmap)
{
    if (pixmap.isNull())
        return;
    pixmap.fill(Qt::transparent);
    QFile file(QString::fromStdString(ThemeFiles::devicePath(path.toStdString())));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    if (!to.isEmpty())
        text.replace(from, to, Qt::CaseSensitive);
    QSvgRenderer renderer(text.toUtf8());
    if (!renderer.isValid())
        return;
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, pixmap.width(), pixmap.height()));
}
