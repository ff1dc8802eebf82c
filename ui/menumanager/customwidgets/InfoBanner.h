// Notices laid over the current screen: a line of text and the banner's own soft keys (at
// least a close key on F1). Shown, a banner takes the keyboard and lends its keys to the
// screen's soft-key bar; hidden, it gives both back. InfoBanner is the plain notice that
// screens hide again after a while (hideWidgetAfter); MissedCallsBanner is the idle
// screen's notice of new missed calls, with a key to their list. Main thread only.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;
class Softkey;
class SoftkeyWidget;

class InfoBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPositions = 4;

    // softkeys: the screen's bar the banner lends its keys to; parent: the owner, which gets
    // the keyboard back when the banner hides. Built hidden.
    InfoBanner(SoftkeyWidget *softkeys, QWidget *parent);
    ~InfoBanner() override;

    // Shown as plain text: notices carry names from phonebooks and other programs.
    void setText(const QString &text);
    QString text() const;
    // Refreshes the text from its source; nothing here.
    virtual void updateText() {}
    virtual void updateLanguage();

    Softkey *closeKey() const { return m_closeKey; }

    // Sized to its text (wrapped to the area's width when longer) and centred in area, in
    // the parent's coordinates; a later text is fitted to the same area.
    void fitTo(const QRect &area);

signals:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // A key of the banner's own in place position (0-3 for F1-F4).
    void setBannerSoftkey(int position, Softkey *softkey) { m_bannerKeys[position] = softkey; }
    SoftkeyWidget *softkeyBar() const { return m_bar; }
    QWidget *owner() const { return m_owner; }

private:
    QWidget *m_owner;
    SoftkeyWidget *m_bar;
    QLabel *m_text;
    QVector<Softkey *> m_savedKeys;
    QVector<Softkey *> m_bannerKeys;
    Softkey *m_closeKey;
    QRect m_area;
};

class MissedCallsBanner : public InfoBanner {
    Q_OBJECT
public:
    static constexpr const char *kFallbackFormat = "___ Missed calls: %1 ___";

    MissedCallsBanner(SoftkeyWidget *softkeys, QWidget *parent);

    // The format with the count of new missed calls.
    void updateText() override;
    void updateLanguage() override;

    Softkey *historyKey() const { return m_historyKey; }

protected:
    void showEvent(QShowEvent *event) override;
    // Back and F1 close; F4 opens the missed calls; F2 and F3 do nothing; any other key goes
    // on to the owner (digits start dialling behind the banner).
    void keyPressEvent(QKeyEvent *event) override;

private:
    Softkey *m_historyKey;
    QString m_format;
};

// Hides widget once, msec milliseconds from now (nothing when it is gone by then).
void hideWidgetAfter(QWidget *widget, int msec);
