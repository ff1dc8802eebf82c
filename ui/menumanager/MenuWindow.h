// The one top-level window (800 x 480). This frame delivers configuration notices to their
// observers, sends the settings of a ConfigEvent to the configuration manager (it is the
// EventSender's target), logs every other event and the keys that reach it, and ends the
// program on SIGTERM (through a socket pair) until the screens that answer these exist.
#pragma once

#include <QWidget>

#include "ipcmessagequeue/MQPackage.h"
#include "menumanager/menuconfig/ConfigObject.h"

class QGraphicsView;
class QSocketNotifier;

class MenuWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuWindow(MenuConfig::RootScreen *root, QWidget *parent = nullptr);
    ~MenuWindow() override;

    // The rotated view that shows this window on the display.
    void setView(QGraphicsView *view) { m_view = view; }
    QGraphicsView *view() const { return m_view; }
    MenuConfig::RootScreen *rootConfig() const { return m_root; }

    // The descriptor the signal handler writes SIGTERM's byte to; -1 without a socket pair.
    static int sigTermWriteFd();

public slots:
    // One package from the event receiver: handled, freed, and the gate released.
    void handleEvent(MQPackage *package);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private slots:
    void handleSigTerm();

private:
    void createSigTermSocketPair();
    void deliverNotice(const MQPackage *package);

    MenuConfig::RootScreen *m_root;
    QGraphicsView *m_view = nullptr;
    QSocketNotifier *m_sigTermNotifier = nullptr;
};
