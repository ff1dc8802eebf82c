// A key that a widget holding the keyboard (a banner, the screen saver) hands on to the main
// window: the window handles it itself, where it would give any other posted key to the
// widget holding the keyboard, which would hand it on again.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>

class PassedKeyEvent : public QKeyEvent {
public:
    using QKeyEvent::QKeyEvent;
};

// A copy of event (same type, key and text, no modifiers, not repeated) posted to window.
inline void passKeyOn(QObject *window, const QKeyEvent *event)
{
    if (window)
        QCoreApplication::postEvent(window, new PassedKeyEvent(event->type(), event->key(), Qt::NoModifier, event->text(), false, 1));
}
