// "EventReceiverThread": hands the packages of queue type 11 to the main window one at a
// time (newEvent; the window frees the copy and releases the gate), and carries out the
// `control` tool's requests itself: keys posted to the window, expansion module commands.
#pragma once

#include <QObject>
#include <QSemaphore>

#include "ipcmessagequeue/MQPackage.h"
#include "ipcmessagequeue/MessageQueue.h"
#include "ipcmessagequeue/QueueLoopStop.h"

Q_DECLARE_METATYPE(MQPackage *)

// One slot: the receiver takes it before reading a package, whoever finishes the package
// releases it.
QSemaphore &eventGate();

class EventReceiver : public QObject {
    Q_OBJECT
public:
    explicit EventReceiver(QObject *target);

    // From another thread: ends process(), also while the window holds the gate and its
    // event loop no longer runs; returns once it has ended and emitted finished().
    void stop();

public slots:
    // The receive loop; returns after stop().
    void process();

signals:
    // A zero-terminated copy of one package; the receiver of the signal owns it (delete[] of
    // its bytes) and releases the gate.
    void newEvent(MQPackage *package);
    void finished();

private:
    void handleControl(const MQPackage *package);

    MessageQueue m_queue{101};
    QObject *m_target;
    QueueLoopStop m_stop{mqMenuManager};
};
