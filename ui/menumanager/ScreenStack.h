// The navigation model: the screens the user walked through, the root (idle) screen at the
// bottom and the visible screen on top, with the five persistent screens that are never
// deleted. Every screen change goes through here. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <string>

class BaseScreen;
class CallScreen;
class ScreenMsg;

class ScreenStack : public QObject {
    Q_OBJECT
public:
    // Made on first use, never freed.
    static ScreenStack &instance();

    BaseScreen *top() const;
    bool contains(const QString &name) const;
    bool isTop(const QString &name) const;
    bool isRootOnTop() const;
    bool isCallScreenOnTop() const;
    bool isDialNumberOnTop() const;
    bool isBLFPickupOnTop() const;
    bool isIncomingCallOnTop() const;
    bool isAnsweredCallOnTop() const;
    // Bottom first; for tests and the dump.
    QList<BaseScreen *> screens() const { return m_stack; }

    // Set once by the main window.
    void setRoot(BaseScreen *screen) { m_root = screen; }
    void setCallScreen(CallScreen *screen);
    void setDialNumber(BaseScreen *screen) { m_dialNumber = screen; }
    void setErrorScreen(BaseScreen *screen) { m_error = screen; }
    void setBLFPickup(BaseScreen *screen) { m_blfPickup = screen; }
    BaseScreen *root() const { return m_root; }
    CallScreen *callScreen() const { return m_callScreen; }
    BaseScreen *dialNumber() const { return m_dialNumber; }
    BaseScreen *errorScreen() const { return m_error; }

    // Visits a snapshot from the top down until fn returns true. A screen taken off and
    // dropped during the visit is not visited afterwards. An empty fn throws
    // std::bad_function_call.
    void forEach(const std::function<bool(BaseScreen *)> &fn);
    void updateLanguage();

    // Every operation taking a message hands it to a screen or deletes it.
    void push(BaseScreen *screen);
    void pop();
    void popTop() { pop(); }
    void goToRoot();
    void hideTop();
    void showScreen(BaseScreen *screen, ScreenMsg *message);
    void enterScreen(BaseScreen *screen, ScreenMsg *message);
    void replaceScreen(BaseScreen *screen, ScreenMsg *message);
    void exitScreen(ScreenMsg *message);
    void showError(ScreenMsg *message);
    // The short error box (3 s) with the text of a localisation key, fallback when it has none.
    void showError(const std::string &key, const std::string &fallback);
    // The same box when the language has a text for key; nothing otherwise.
    void showLocalisedError(const std::string &key);
    // The box of "loc.mInternalError": a request that could not be sent, a password that could
    // not be encrypted.
    void showInternalError();
    void showBLFPickup(ScreenMsg *message);
    void enterDialNumber(ScreenMsg *message);
    // callId -1: the current call.
    void enterCallScreen(int callId, ScreenMsg *message);
    // A new outgoing call: the other calls are held, its screen added and entered.
    void switchToCall(int callId, ScreenMsg *message);
    void setCurrentCall(int callId);

    // For tests: forget every screen (persistent ones are not deleted).
    void reset();

signals:
    void hideVolumeWidget();

private:
    ScreenStack() = default;
    bool isPersistent(const BaseScreen *screen) const;
    // Takes a non-persistent screen out of use: deleted later, never visited again.
    void drop(BaseScreen *screen);
    void removeByName(const QString &name);
    // Steps 2 to 4 of enterScreen; hide: hide the old top first.
    void enterOnTop(BaseScreen *screen, ScreenMsg *message, bool hide);
    bool hasVisibleCall() const;

    QList<BaseScreen *> m_stack;  // bottom first
    QSet<BaseScreen *> m_dropped;  // deleted once control is back in the event loop
    BaseScreen *m_root = nullptr;
    CallScreen *m_callScreen = nullptr;
    BaseScreen *m_dialNumber = nullptr;
    BaseScreen *m_error = nullptr;
    BaseScreen *m_blfPickup = nullptr;
};
