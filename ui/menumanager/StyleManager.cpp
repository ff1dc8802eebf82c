// The style manager: theme properties from the style sheet, recoloured SVG icons.
#include "menumanager/StyleManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QSvgRenderer>
#include <QVector>

#include <ctime>

#include "menumanager/FileStamp.h"
#include "menumanager/ThemeFiles.h"
#include "menumanager/customwidgets/PaintMemo.h"

namespace {

struct Rendering {
    FileStamp stamp;
    QPixmap pixmap;
};

// Icons are few (files by colours by sizes); a bound keeps a stream of new keys from growing.
const int kMaxRenderings = 256;

// Holds back the font changes of a re-polish (see repolish) and gives each widget whose font
// did change its one change at the end.
class FontChangeHold : public QObject {
public:
    explicit FontChangeHold(QWidget *widget)
    {
        QList<QWidget *> widgets = widget->findChildren<QWidget *>();
        widgets.prepend(widget);
        m_held.reserve(widgets.size());
        for (QWidget *held : qAsConst(widgets)) {
            m_held.append({held, held->font()});
            held->installEventFilter(this);
        }
    }
    ~FontChangeHold() override
    {
        for (const Held &held : qAsConst(m_held)) {
            QWidget *widget = held.widget;
            if (!widget)
                continue;
            widget->removeEventFilter(this);
            if (widget->font() != held.font || widget->font().resolve() != held.font.resolve()) {
                QEvent change(QEvent::FontChange);
                QCoreApplication::sendEvent(widget, &change);
            }
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::FontChange; }

private:
    struct Held {
        QPointer<QWidget> widget;
        QFont font;
    };
    QVector<Held> m_held;
};

QHash<QString, Rendering> &renderings()
{
    static QHash<QString, Rendering> cache;
    return cache;
}

}  // namespace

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
    const std::string device = ThemeFiles::devicePath(path.toStdString());
    // The key holds everything the drawing depends on but the file's content, which the
    // stamp stands for. The replacement only matters when there is one.
    const QString key = QString::fromStdString(device) + QChar(0) + (to.isEmpty() ? QString() : from + QChar(0) + to) +
                        QChar(0) + QString::number(pixmap.width()) + 'x' + QString::number(pixmap.height()) + '@' +
                        QString::number(pixmap.devicePixelRatio());
    FileStamp stamp;
    const bool stamped = FileStamp::of(device, stamp);
    auto &cache = renderings();
    if (stamped) {
        auto hit = cache.constFind(key);
        if (hit != cache.constEnd() && hit->stamp == stamp) {
            pixmap = hit->pixmap;
            return;
        }
    }
    pixmap.fill(Qt::transparent);
    QFile file(QString::fromStdString(device));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    if (!to.isEmpty())
        text.replace(from, to, Qt::CaseSensitive);
    QSvgRenderer renderer(text.toUtf8());
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, pixmap.width(), pixmap.height()));
    }
    // The stamp was taken before the reading: a change in between gives a newer stamp at the
    // next call.
    if (!stamped || !stamp.settled()) {
        cache.remove(key);
        return;
    }
    if (cache.size() >= kMaxRenderings)
        cache.clear();
    cache.insert(key, Rendering{stamp, pixmap});
}

void StyleManager::setStyleProperty(QWidget *widget, const char *name, const QVariant &value)
{
    // The last polish saw this value already: another would re-read the rules for nothing.
    if (widget->testAttribute(Qt::WA_WState_Polished) && widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    repolish(widget);
}

void StyleManager::repolish(QWidget *widget)
{
    PaintMemo::restyled(widget);
    {
        FontChangeHold hold(widget);
        // polish() alone recomputes the widget's rules, as Qt's own re-polish after a new
        // style sheet does: it puts the palette and font back itself before applying them,
        // which an unpolish() first would do a second time.
        widget->style()->polish(widget);
    }
    widget->update();
}
