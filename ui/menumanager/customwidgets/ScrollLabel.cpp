// The scrolling label.
#include "menumanager/customwidgets/ScrollLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <QVariant>

#include "menumanager/StyleManager.h"

namespace {
const char kSelected[] = "selected";
}  // namespace

ScrollLabel::ScrollLabel(QWidget *parent) : QLabel(parent), m_timer(new QTimer(this))
{
    m_staticText.setTextFormat(Qt::PlainText);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ScrollLabel::timerAction);
}

bool ScrollLabel::timerActive() const
{
    return m_timer->isActive();
}

void ScrollLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_measuredWidth = -1;
    m_stillValid = false;
    m_scrollOffset = 0;
    updateStaticText();
    // The size hint follows the text: a layout gives a longer text its width again.
    updateGeometry();
    update();
    // A visible label starts the new text's cycle as a fresh show would.
    if (isVisible() && m_scrollNeeded) {
        m_phase = 0;
        m_wait = 0;
        m_timer->start(kTickMs);
    }
}

void ScrollLabel::startScroll()
{
    m_scrollEnabled = true;
    updateStaticText();
    update();
}

void ScrollLabel::stopScroll()
{
    m_scrollOffset = 0;
    m_scrollNeeded = false;
    m_scrollEnabled = false;
    updateStaticText();
    update();
}

QSize ScrollLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(measuredTextWidth() + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

QSize ScrollLabel::minimumSizeHint() const
{
    // The text scrolls instead of widening its row.
    return QSize(0, sizeHint().height());
}

int ScrollLabel::measuredTextWidth() const
{
    if (m_measuredWidth < 0 || m_measuredFont != font()) {
        m_measuredFont = font();
        m_measuredWidth = QFontMetrics(m_measuredFont).horizontalAdvance(m_text);
    }
    return m_measuredWidth;
}

void ScrollLabel::updateStaticText()
{
    m_phase = 0;
    const QFontMetrics metrics(font());
    m_textWidth = measuredTextWidth();
    m_scrollNeeded = width() < m_textWidth;
    m_separator.clear();
    // Only a scrolling text is drawn from the prepared one: a row that gains or loses the
    // selection does not lay its text out again for nothing.
    if (!m_scrollNeeded || !m_scrollEnabled) {
        m_staticWidth = m_textWidth;
        return;
    }
    const int blanks = (metrics.horizontalAdvance(QLatin1Char(' ')) + 1) / 3;
    m_separator = QString(blanks, QLatin1Char(' '));
    m_staticText.setText(m_text + m_separator);
    m_staticText.prepare(QTransform(), font());
    m_staticWidth = qRound(m_staticText.size().width());
}

void ScrollLabel::timerAction()
{
    if (!m_scrollNeeded || !m_scrollEnabled)
        return;
    if (m_wait > 0) {
        m_wait -= kTickMs;
        return;
    }
    switch (m_phase) {
    case 0:
        update();
        m_wait = kStartPauseMs;
        m_phase = 1;
        break;
    case 1:
        if (m_scrollOffset > m_staticWidth - width()) {
            m_phase = 2;
        } else {
            m_scrollOffset = m_staticWidth > 0 ? (m_scrollOffset + kStepPx) % m_staticWidth : 0;
            scroll(-kStepPx, 0);
        }
        break;
    default:
        m_scrollOffset = 0;
        m_wait = kEndPauseMs;
        m_phase = 0;
        break;
    }
}

ScrollLabel::Look ScrollLabel::currentLook() const
{
    Look look;
    look.kept = true;
    look.palette = palette();
    look.font = font();
    look.margins = contentsMargins();
    look.minimum = minimumSize();
    look.maximum = maximumSize();
    look.styledBackground = testAttribute(Qt::WA_StyledBackground);
    look.autoFill = autoFillBackground();
    return look;
}

bool ScrollLabel::sameShape(const Look &a, const Look &b)
{
    // Fonts compare with what each sets itself, not only what it resolves to. A styled
    // background is drawn from the rules at paint time, which a palette does not change.
    return a.font == b.font && a.font.resolve() == b.font.resolve() && a.margins == b.margins &&
           a.minimum == b.minimum && a.maximum == b.maximum && !a.styledBackground && !b.styledBackground &&
           a.autoFill == b.autoFill;
}

void ScrollLabel::setSelected(bool selected)
{
    const QVariant value(selected);
    const bool polished = testAttribute(Qt::WA_WState_Polished);
    const bool leaving = property(kSelected) == QVariant(!selected);
    if (polished && property(kSelected) == value)
        return;
    const Look &from = m_looks[selected ? 0 : 1];
    const Look &to = m_looks[selected ? 1 : 0];
    // The label draws itself from its palette and font alone. While it still wears the look
    // the rules gave for the value it leaves, and the other look differs from it in colours
    // only, the other palette is what a re-polish would give.
    if (polished && leaving && from.kept && to.kept && sameShape(from, to)) {
        const Look now = currentLook();
        if (sameShape(from, now) && from.palette == now.palette && from.palette.resolve() == now.palette.resolve()) {
            setProperty(kSelected, value);
            setPalette(to.palette);
            update();
            return;
        }
    }
    StyleManager::setStyleProperty(this, kSelected, value);
    if (polished)
        m_looks[selected ? 1 : 0] = currentLook();
}

bool ScrollLabel::event(QEvent *event)
{
    // A new sheet here or above, or a new place among the widgets, may give other looks.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)
        m_looks[0].kept = m_looks[1].kept = false;
    return QLabel::event(event);
}

void ScrollLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    if (m_scrollNeeded && m_scrollEnabled && m_staticWidth > 0) {
        const int y = (height() - qRound(m_staticText.size().height())) / 2;
        for (int x = -m_scrollOffset; x < width(); x += m_staticWidth)
            painter.drawStaticText(QPointF(x, y), m_staticText);
        return;
    }
    drawStillText(painter);
}

void ScrollLabel::drawStillText(QPainter &painter)
{
    // Text with length variants (U+009C) is left to Qt, which picks among them.
    if (m_text.isEmpty() || m_text.contains(QChar(ushort(0x9c)))) {
        if (!m_text.isEmpty())
            painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
        return;
    }
    // The steps of Qt's own centred single-line drawing, with the layout kept.
    const QFont font(painter.font(), painter.device());
    if (!m_stillValid || m_stillFont != font || m_stillDirection != painter.layoutDirection()) {
        QString text = m_text;
        for (QChar &c : text) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
                c = QLatin1Char(' ');
        }
        QTextOption option(Qt::AlignLeft);
        option.setTextDirection(painter.layoutDirection());
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        m_stillLayout.setText(text);
        m_stillLayout.setFont(font);
        m_stillLayout.setTextOption(option);
        m_stillLayout.setCacheEnabled(true);
        const qreal leading = QFontMetricsF(font).leading();
        m_stillHeight = -leading;
        m_stillWidth = 0;
        m_stillLayout.beginLayout();
        for (QTextLine line = m_stillLayout.createLine(); line.isValid(); line = m_stillLayout.createLine()) {
            line.setLineWidth(0x01000000);
            m_stillHeight = qCeil(m_stillHeight + leading);
            line.setPosition(QPointF(0, m_stillHeight));
            m_stillHeight += line.ascent() + line.descent();
            m_stillWidth = qMax(m_stillWidth, line.naturalTextWidth());
        }
        m_stillLayout.endLayout();
        m_stillFont = font;
        m_stillDirection = painter.layoutDirection();
        m_stillValid = true;
    }
    const QRectF r = rect();
    const qreal y = (r.height() - m_stillHeight) / 2;
    const bool clip = !r.contains(QRectF((r.width() - m_stillWidth) / 2, y, m_stillWidth, m_stillHeight));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < m_stillLayout.lineCount(); ++i) {
        const QTextLine line = m_stillLayout.lineAt(i);
        line.draw(&painter, QPointF((r.width() - line.horizontalAdvance()) / 2, y));
    }
    if (clip)
        painter.restore();
}

void ScrollLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_scrollNeeded != (width() < m_textWidth))
        updateStaticText();
}

void ScrollLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (m_scrollNeeded) {
        m_phase = 0;
        m_timer->start(kTickMs);
    }
}

void ScrollLabel::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QLabel::hideEvent(event);
}
