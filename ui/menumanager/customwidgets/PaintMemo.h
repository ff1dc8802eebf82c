// A widget's own paint kept as the pixels it left on the screen, beside the pixels it was
// painted over. A change of screen paints every key and clock line again, each with the
// style sheet's rules, text shaping and blending; when a widget's state and the pixels
// under it are those of a kept paint, the kept pixels are copied back instead. The copy is
// exact: nothing is kept when the paint does not cover the whole widget, the painter does
// not draw straight into a screen image or the widget draws a picture (a picture drawn
// through the display's turn rounds with the clip of the pass). Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTransform>

#include <functional>
#include <vector>

class QAbstractButton;
class QPaintEvent;
class QPainter;
class QWidget;

class PaintMemo : public QObject {
    Q_OBJECT
public:
    // Owned by the widget; follows its style, palette, font and enabled changes.
    explicit PaintMemo(QWidget *widget);

    // Runs draw (the widget's usual paint) or copies a kept paint back. state: what the
    // widget's own drawing depends on beyond its size, palette, style and enabled state,
    // which are added here; a new font or sheet comes as an event and drops the kept paints.
    void paint(QPaintEvent *event, const QByteArray &state, const std::function<void()> &draw);

    // What a push button's paint depends on: text, icon, pressed, checked and focus.
    static QByteArray buttonState(const QAbstractButton *button);
    // Adds a value to a state.
    static void add(QByteArray &state, qint64 value);
    static void add(QByteArray &state, const QString &text);
    static void add(QByteArray &state, const QRect &rect);

    // The widget was restyled without an event of its own (a re-polish after a property
    // its rules select on changed): its kept paints no longer stand for it.
    static void restyled(QWidget *widget);
    // Tests: off paints as if no memo were kept; copies counts the kept paints copied back.
    static void setEnabled(bool on);
    static int copies();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Kept {
        QByteArray state;
        QTransform transform;
        QRect device;
        QImage::Format format;
        QByteArray under;
        QImage painted;
    };

    QByteArray fullState(const QByteArray &state) const;
    // The screen image the painter draws straight into and the widget's rectangle there.
    QImage *screenOf(const QPainter &painter, QRect *device) const;
    static QByteArray pixels(const QImage &screen, const QRect &device);
    static bool samePixels(const QImage &screen, const QRect &device, const QByteArray &kept);

    QWidget *m_widget;
    unsigned m_changes = 0;
    std::vector<Kept> m_kept;
};

// Sets the painter to draw in the pixels of its device, whatever turn the view gives it;
// false when that cannot be done (the painter is then unchanged).
bool paintInDevicePixels(QPainter &painter);
