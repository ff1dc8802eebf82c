// A one-line label whose text, when wider than the label and scrolling is switched on by
// its owner (a list row that is selected, a call line that is shown), stands still for
// 2.5 s, moves left at 100 px/s until its end is in view, rests 1.5 s and starts again.
// Otherwise the text is drawn centred, whatever the label's alignment. Main thread only.
#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPalette>
#include <QSize>
#include <QStaticText>
#include <QTextLayout>

class QTimer;

class ScrollLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    static constexpr int kTickMs = 20;
    static constexpr int kStepPx = 2;
    static constexpr int kStartPauseMs = 2480;
    static constexpr int kEndPauseMs = 1480;

    explicit ScrollLabel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // The same text changes nothing; a new one restarts the cycle from its start pause.
    void setText(const QString &text);
    void startScroll();
    void stopScroll();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool scrollNeeded() const { return m_scrollNeeded; }
    bool scrollEnabled() const { return m_scrollEnabled; }
    int scrollOffset() const { return m_scrollOffset; }
    bool timerActive() const;

    // Sets the "selected" property the theme's rules select on and restyles the label, as
    // StyleManager::setStyleProperty does. The look the rules gave for each value is kept: a
    // list move flips two labels, and while the two looks differ in colours only, the kept
    // palette gives the label the same look as a re-polish, at a fraction of its cost.
    void setSelected(bool selected);

public slots:
    void timerAction();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What the theme's rules give this label and what its drawing depends on.
    struct Look {
        bool kept = false;
        QPalette palette;
        QFont font;
        QMargins margins;
        QSize minimum, maximum;
        bool styledBackground = false, autoFill = false;
    };
    Look currentLook() const;
    static bool sameShape(const Look &a, const Look &b);

    void updateStaticText();
    // Draws the still text centred as QPainter::drawText(rect(), centred single line) does, from
    // a layout kept while the text, font and direction stay: a row that gains or loses the
    // selection is drawn again without shaping its text again.
    void drawStillText(QPainter &painter);
    // The text's width in the current font, measured once per text and font: a list move
    // asks again for every row it selects or leaves.
    int measuredTextWidth() const;

    QTimer *m_timer;
    QString m_text;
    QStaticText m_staticText;
    QTextLayout m_stillLayout;
    QFont m_stillFont;
    Qt::LayoutDirection m_stillDirection = Qt::LeftToRight;
    bool m_stillValid = false;
    qreal m_stillWidth = 0, m_stillHeight = 0;
    QString m_separator;
    int m_staticWidth = -1;
    mutable QFont m_measuredFont;
    mutable int m_measuredWidth = -1;
    int m_textWidth = 0;
    int m_scrollOffset = 0;
    bool m_scrollNeeded = false;
    bool m_scrollEnabled = false;
    int m_wait = 0;
    int m_phase = 0;
    // Indexed by the "selected" value.
    Look m_looks[2];
};
