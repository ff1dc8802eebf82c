// The idle screen's banners: which of them is due and when it comes up. The missed-calls
// banner is due while there are new missed calls, else the voice-mail banner while there are
// new voice messages; closing a banner puts it away until its count rises again. A banner
// comes up only over the idle screen, so it never covers a call or a menu. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

class InfoBanner;

class BannerController : public QObject {
    Q_OBJECT
public:
    explicit BannerController(QObject *parent = nullptr);

    // Null is ignored.
    void setMissedCallsBanner(InfoBanner *banner);
    void setNewVMailsBanner(InfoBanner *banner);
    // The banner now up; null when none.
    InfoBanner *shownBanner() const;

public slots:
    // Shows the due banner (emitting bannerOpened when it comes up) and hides one no longer
    // due; nothing unless the idle screen is on top.
    void showBanner();
    void hide();

signals:
    void bannerOpened();
    void languageUpdated();

private:
    InfoBanner *dueBanner() const;
    void bind(InfoBanner *banner, bool *closedFlag);
    void place(InfoBanner *banner) const;
    void missedCallsChanged(unsigned count);
    void voiceMailsChanged();

    QPointer<InfoBanner> m_missed;
    QPointer<InfoBanner> m_vmails;
    bool m_missedClosed = false;
    bool m_vmailsClosed = false;
    unsigned m_lastMissed = 0;
    int m_lastVMails = 0;
};
