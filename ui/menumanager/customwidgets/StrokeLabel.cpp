// The outlined label.
#include "menumanager/customwidgets/StrokeLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

StrokeLabel::StrokeLabel(QWidget *parent) : QPushButton(parent) {}

void StrokeLabel::setPenColor(const QString &color)
{
    if (color == m_penColor)
        return;
    m_penColor = color;
    update();
}

void StrokeLabel::setBrushColor(const QString &color)
{
    if (color == m_brushColor)
        return;
    m_brushColor = color;
    update();
}

void StrokeLabel::paintEvent(QPaintEvent *)
{
    // The base paintEvent is not called, so the button's own face and text do not appear. Drawing
    // PE_Widget by hand keeps the style sheet's background and border.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    // A font sized in points has no pixel size: its ascent places the baseline instead.
    const int baseline = font().pixelSize() > 0 ? font().pixelSize() : painter.fontMetrics().ascent();
    QPainterPath path;
    path.addText(0, baseline, font(), text());
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the glyph outline, one unit on each side. The fill comes second and covers
    // the inner half, so swapping the two calls would thin the letters.
    painter.strokePath(path, QPen(QColor(m_penColor), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.fillPath(path, QBrush(QColor(m_brushColor)));

    const QFontMetrics metrics = painter.fontMetrics();
    const QSize fit(metrics.horizontalAdvance(text()), metrics.height());
    // Resizing here asks for another paint; the comparison ends that cycle once the size fits.
    if (size() != fit)
        resize(fit);
}
