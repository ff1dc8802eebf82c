// The dial plan of one SIP account while the user types a number: the routes the number can
// still be on, the second dial tone, the long and short inter-digit timers, and the decision
// of when and where the number is dialled. Main thread only; one engine per account, kept by
// the account manager.
#pragma once

#include <QObject>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "configmanager/IObserver.h"
#include "dialplan/Route.h"

class QTimer;

// A route the number can still be on, named by its id, with its timers.
struct RouteRef {
    int id = 0;
    uint8_t Lcount = 0;
    uint8_t Linit = 0;
    uint8_t Scount = 0;
    uint8_t Sinit = 0;
    bool Lon = false;
    bool Son = false;
    bool fulldialed = false;
    bool cant_dial_more = false;
    bool fullmatch = false;
};

enum DialplanError { NoRouteToDestination = 0, NoSuchRoute = 1, ForbiddenNumber = 2 };

class Dialplan : public QObject, public IObserver {
    Q_OBJECT
public:
    explicit Dialplan(uint32_t account);
    ~Dialplan() override;

    void configNotify(const ObserverKeyList &keys) override;
    bool isEnabled() const { return m_enabled; }
    // After every change of the typed number: false when this key completed a route and
    // the call was placed; true otherwise.
    bool analyzeNumber(const std::string &number);
    // The user asks to dial now (dial key, or '#' with atHash); an empty number clears the
    // engine. True when the caller should handle the key itself.
    bool processDigit(bool atHash, const std::string &number);
    void updateTimers();
    void reset();

    // For tests: the routes in plan order, the candidates, the tick run at once.
    const std::vector<Route> &routes() const { return m_routes; }
    const std::list<RouteRef> &candidates() const { return m_refs; }
    bool isTiming() const;
    void setTickInterval(int ms);

public slots:
    void timerProcess();

private:
    std::string node(const char *tail) const;
    void loadRegexp(const std::string &node, const std::string &param);
    bool updateRouteRefList();
    void addRouteRef(const Route &route, const RouteRef &flags);
    void startRouteTimers();
    bool timersDialFinal();
    bool timersDetermineNowFinal();
    bool tickTimers();
    void finalAction();
    void showError(int error);
    const Route *route(int id) const;
    void armLong(RouteRef &ref);

    uint32_t m_account;
    bool m_enabled = false;
    bool m_dialtoneOn = false;
    std::string m_number;
    std::list<RouteRef> m_refs;
    int m_finalRoute = -1;
    bool m_playDialtone = false;
    bool m_final = false;
    std::vector<Route> m_routes;
    QTimer *m_timer;
};
