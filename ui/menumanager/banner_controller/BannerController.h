// The idle screen's banners: at most one shows, chosen by a state machine whose banner
// states come in the order of precedence "Missed", "Forwarded", "VMail". A count change
// takes the machine to its state unless a state of higher precedence holds it; a state with
// nothing new passes on, and back in the idle state the banner goes. A closed banner
// returns only when its count changes. Banners show only over the idle screen. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStateMachine>
#include <QWidget>

#include <array>

class BannerControllerState;
class BCNewVMailState;
class InfoBanner;
class QState;

class BannerController : public QObject {
    Q_OBJECT
public:
    explicit BannerController(QObject *parent = nullptr);
    ~BannerController() override;

    // Null is ignored. The banner's state starts from the controller's count now.
    void setMissedCallsBanner(InfoBanner *banner);
    void setNewVMailsBanner(InfoBanner *banner);
    // The idle screen's clock: a banner goes below it, between the function-key columns, and
    // follows when the clock or its panel is shown, moved or resized.
    void setClock(QWidget *clock);
    // The banner now up; null when none.
    InfoBanner *shownBanner() const;
    // The name of the machine's state ("Missed", "Forwarded", "VMail"), "Idle" in the idle one.
    QString stateName() const;

public slots:
    // Shows the current banner when one is due and the idle screen is on top.
    void showBanner();
    // Hides the current banner, which stays current.
    void hide();
    void enterInitState();
    void bannerUpdated(InfoBanner *banner, bool needShow);

signals:
    void bannerOpened();
    void languageUpdated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(InfoBanner *banner) const;
    // In the order of precedence.
    std::array<BannerControllerState *, 3> states() const;

    QStateMachine m_machine;
    // The machine owns its states.
    QState *m_initState;
    BannerControllerState *m_missedState;
    BannerControllerState *m_forwardedState;
    BCNewVMailState *m_vmailState;
    QPointer<InfoBanner> m_currentBanner;
    QPointer<QWidget> m_clock;
    bool m_needShow = false;
};
