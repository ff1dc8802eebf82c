// What the two kinds of conference share: each account's conference mode as configured
// ("Local": the phone mixes two calls; "Remote": a conference server does), kept up to date
// from the configuration, and the operations through which screens and the dial plan drive
// either kind. Main thread only.
#pragma once

#include <QObject>

#include <array>
#include <list>
#include <string>

#include "configmanager/IObserver.h"

enum ConferenceMode { Local = 0, Remote = 1, OtherMode = 2 };

class Conference : public QObject, public IObserver {
    Q_OBJECT
public:
    static constexpr int kAccounts = 8;

    // Subscribes to every account's "Enable" and conference node and reads the modes.
    Conference();
    ~Conference() override;

    virtual void updateMode(int account);
    // The account is enabled.
    virtual bool isEnabled(int account);
    virtual int addCall(int) { return 0; }
    virtual void joinCall(int) {}
    // A change of an account's node re-reads that account (the first number in the node).
    void configNotify(const ObserverKeyList &keys) override;

    // "Mode" of the account's conference node; a missing value reads as OtherMode.
    static ConferenceMode readMode(int account);
    // Without ASCII case: the default tree writes "local", the SIP program reads any case.
    static ConferenceMode modeFromString(const std::string &text);
    ConferenceMode mode(int account) const;

protected:
    static std::string conferenceNode(int account);

private:
    static std::list<std::string> keys();

    std::array<ConferenceMode, kAccounts> m_modes;
};
