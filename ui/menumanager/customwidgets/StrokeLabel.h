// A label drawn as an outlined text (a pen outline filled with a brush) so that it stays
// readable over any picture; the theme's style sheet sets both colours through the
// properties PenColor and BrushColor. It sizes itself to its text when it paints.
#pragma once

#include <QPushButton>
#include <QString>

class StrokeLabel : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString PenColor READ penColor WRITE setPenColor)
    Q_PROPERTY(QString BrushColor READ brushColor WRITE setBrushColor)
public:
    explicit StrokeLabel(QWidget *parent = nullptr);

    QString penColor() const { return m_penColor; }
    QString brushColor() const { return m_brushColor; }
    // An unchanged colour does not repaint.
    void setPenColor(const QString &color);
    void setBrushColor(const QString &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_penColor;
    QString m_brushColor;
};
