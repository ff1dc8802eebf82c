// A widget's kept paints and their copy back.
#include "menumanager/customwidgets/PaintMemo.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {
// A key shows one look per screen it stands on; two cover the changes between two screens.
const size_t kKeptPaints = 2;

// Shared by the memos of all widgets: switching paints off or counting a copy is not tied to one
// widget.
bool s_enabled = true;
int s_copies = 0;

}  // namespace

// Appends the eight bytes of the value as they lie in memory, so states can be compared as plain
// byte strings within one run.
void PaintMemo::add(QByteArray &state, qint64 value)
{
    state.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void PaintMemo::add(QByteArray &state, const QString &text)
{
    // The length goes first so that neighbouring texts cannot run together: "ab" then "c" gives
    // other bytes than "a" then "bc".
    add(state, text.size());
    state.append(reinterpret_cast<const char *>(text.constData()), text.size() * int(sizeof(QChar)));
}

void PaintMemo::add(QByteArray &state, const QRect &rect)
{
    // The cast to uint32_t keeps a negative y in the lower half: -1 fills the low 32 bits and
    // leaves x in the upper ones untouched.
    add(state, qint64(rect.x()) << 32 | uint32_t(rect.y()));
    add(state, qint64(rect.width()) << 32 | uint32_t(rect.height()));
}

// On true the painter's earlier state is still saved, and the caller must call restore() once
// after drawing; on false that has been done here.
bool paintInDevicePixels(QPainter &painter)
{
    painter.save();
    // The view's turn reaches a widget's painter as its base, which only the inverse world undoes.
    painter.resetTransform();
    // After the reset the device transform is the base alone, so its inverse as world transform
    // multiplies out to identity. A base without an inverse yields no identity, and the check
    // below refuses it.
    painter.setWorldTransform(painter.deviceTransform().inverted());
    if (painter.deviceTransform().isIdentity())
        return true;
    painter.restore();
    return false;
}

PaintMemo::PaintMemo(QWidget *widget) : QObject(widget), m_widget(widget)
{
    widget->installEventFilter(this);
}

// Returns false for each event, so the widget still handles it.
bool PaintMemo::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::DynamicPropertyChange:
    case QEvent::Polish:
    case QEvent::ParentChange:
        // The kept paints are not cleared here. The counter is part of fullState(), so older
        // entries stop matching and are pushed out by later paints.
        ++m_changes;
        break;
    default:
        break;
    }
    return false;
}

QByteArray PaintMemo::buttonState(const QAbstractButton *button)
{
    QByteArray state;
    add(state, button->text());
    // One bit for each condition: down 1, checked 2, focus 4, mouse over 8. A pressed button with
    // focus gives 5.
    add(state, button->isDown() | button->isChecked() << 1 | button->hasFocus() << 2 | button->underMouse() << 3);
    return state;
}

void PaintMemo::restyled(QWidget *widget)
{
    // The constructor makes the memo a direct child of its widget, so a deeper search could hit
    // the memo of a child widget instead. A widget without a memo is left alone.
    if (auto *memo = widget->findChild<PaintMemo *>(QString(), Qt::FindDirectChildrenOnly))
        ++memo->m_changes;
}

void PaintMemo::setEnabled(bool on)
{
    s_enabled = on;
}

int PaintMemo::copies()
{
    return s_copies;
}

QByteArray PaintMemo::fullState(const QByteArray &state) const
{
    QByteArray full = state;
    add(full, m_changes);
    // Width and height share one number, so a height must stay below 65536: 100 by 40 gives
    // 6553640.
    add(full, m_widget->width() << 16 | m_widget->height());
    add(full, m_widget->palette().cacheKey());
    add(full, reinterpret_cast<qint64>(m_widget->style()));
    add(full, m_widget->isEnabled() | m_widget->isActiveWindow() << 1);
    return full;
}

QImage *PaintMemo::screenOf(const QPainter &painter, QRect *device) const
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto *screen = static_cast<QImage *>(engine->paintDevice());
    const QTransform transform = painter.deviceTransform();
    // A half turn still counts as a scale, with factors of -1, and passes; a quarter turn does
    // not. Pixels under 8 bits are refused because the copies below work in whole bytes.
    if (transform.type() > QTransform::TxScale || screen->depth() < 8 || screen->devicePixelRatio() != 1)
        return nullptr;
    const QRectF mapped = transform.mapRect(QRectF(m_widget->rect()));
    *device = mapped.toAlignedRect();
    // The widget must fall on whole pixels: an edge at 10.5 is widened to 10 by the alignment and
    // no longer equals the mapped one. Lying inside the image keeps the row copies within its
    // memory.
    if (QRectF(*device) != mapped || !screen->rect().contains(*device))
        return nullptr;
    return screen;
}

QByteArray PaintMemo::pixels(const QImage &screen, const QRect &device)
{
    const int bytes = screen.depth() / 8;
    const int row = device.width() * bytes;
    // Rows are packed without the image's line padding: 100 by 40 pixels of 4 bytes take 400 bytes
    // a row and 16000 in all.
    QByteArray out(row * device.height(), Qt::Uninitialized);
    for (int y = 0; y < device.height(); ++y)
        memcpy(out.data() + y * row, screen.constScanLine(device.y() + y) + device.x() * bytes, row);
    return out;
}

// The kept bytes carry no size of their own, so the caller must have found rectangle and format
// equal before calling this.
bool PaintMemo::samePixels(const QImage &screen, const QRect &device, const QByteArray &kept)
{
    const int bytes = screen.depth() / 8;
    const int row = device.width() * bytes;
    for (int y = 0; y < device.height(); ++y) {
        if (memcmp(kept.constData() + y * row, screen.constScanLine(device.y() + y) + device.x() * bytes, row) != 0)
            return false;
    }
    return true;
}

void PaintMemo::paint(QPaintEvent *event, const QByteArray &state, const std::function<void()> &draw)
{
    // Only a paint of the whole widget leaves pixels that can stand for the next one. A
    // button's icon is a picture drawn through the display's turn, which rounds differently
    // with each pass's clip: such a button is drawn every time.
    auto *button = qobject_cast<QAbstractButton *>(m_widget);
    if (!s_enabled || (button && !button->icon().isNull()) ||
        !(QRegion(m_widget->rect()) - event->region()).isEmpty()) {
        draw();
        return;
    }
    const QImage *screen = nullptr;
    QRect device;
    QByteArray full = fullState(state);
    {
        // This painter lives in its own block because draw opens a painter on the same widget, and
        // only one may be active on it at a time.
        QPainter painter(m_widget);
        screen = screenOf(painter, &device);
        if (!screen) {
            painter.end();
            draw();
            return;
        }
        const QTransform transform = painter.deviceTransform();
        // A clip of many rectangles blends through another path than one rectangle, which
        // rounds gradients and pictures otherwise by a step.
        PaintMemo::add(full, painter.hasClipping() ? 1 + (painter.clipRegion().rectCount() > 1) : 0);
        for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
            // The pixel comparison stands last: it is the costly test, and it relies on the equal
            // device and format checked before it.
            if (kept->state != full || kept->transform != transform || kept->device != device ||
                kept->format != screen->format() || !samePixels(*screen, device, kept->under))
                continue;
            if (!paintInDevicePixels(painter))
                break;
            // The kept pixels already contain what lay beneath them, so they replace the screen's
            // pixels; blending them would apply translucent parts twice.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(device.topLeft(), kept->painted);
            painter.restore();
            // Moves the hit to the front and keeps the order of the others, so the back is the
            // entry unused for longest: A, B becomes B, A when B is hit.
            std::rotate(m_kept.begin(), kept, kept + 1);
            ++s_copies;
            return;
        }
    }
    // The pixels under the widget must be read before draw() covers them. The transform is filled
    // in afterwards.
    Kept kept{full, QTransform(), device, screen->format(), pixels(*screen, device), QImage()};
    draw();
    {
        QPainter painter(m_widget);
        QRect after;
        // The paint may have changed what the screen is, or the widget's place on it.
        if (screenOf(painter, &after) != screen || after != device)
            return;
        kept.transform = painter.deviceTransform();
    }
    // A deep copy, so later drawing on the screen does not alter the kept paint.
    kept.painted = screen->copy(device);
    if (m_kept.size() == kKeptPaints)
        m_kept.pop_back();
    m_kept.insert(m_kept.begin(), std::move(kept));
}
