// A key of an expansion module: a programmable key bound to its own node
// "config.Console.Console<A>.Buttons.F<K>.Page<P>", driven by the same commands as the
// phone's keys. What the commands set (label, icon, LED) is not drawn but sent to the module;
// its presses come from the module. Main thread only; made and owned by its console's key set.
#pragma once

#include <QString>

#include <cstdint>

#include "console/ConsoleKeys.h"
#include "console/KeyRecord.h"
#include "menumanager/customwidgets/BaseFuncButton.h"

class ExtButton : public BaseFuncButton, public ExtConsole::ConsoleKey {
    Q_OBJECT
public:
    ExtButton(QWidget *window, int key, int page, int consoleAddress, ExtConsole::ConsoleKeySet *set);
    ~ExtButton() override = default;

    // Makes the window's module keys, with the style's icon colours, from now on (the main
    // window, once).
    static void install();

    // (page - 1) x 22 + key - 1.
    static int indexOf(int key, int page) { return (page - 1) * 22 + key - 1; }
    int keyIndex() const override { return indexOf(m_keyNumber, m_page); }
    int consoleAddress() const override { return m_consoleAddress; }
    // 9 (a watched line's icon) in red is sent as 10.
    int sentImageNumber() const;
    // Bits 6-7 the colour (green 0, red 1), bits 0-5 the mode + 1; 1 (off) for any other LED.
    uint8_t ledState() const;
    ExtConsole::KeyRecord record() const;

    void updateImage(int colour) override;
    // Sends the key when anything the module shows changed since it was last sent.
    void updateView() override;
    // Reloads with sending held back, then sends at most once.
    void configNotify(const ObserverKeyList &keys) override;

    void press() override { execute(); }
    QObject *object() override { return this; }

private:
    const int m_keyNumber;
    const int m_page;
    const int m_consoleAddress;
    ExtConsole::ConsoleKeySet *const m_set;
    int m_colour = 0;
    uint8_t m_lastLed = 1;
    int m_lastImage = 16;
    int m_lastColour = 0;
    QString m_lastLabel;
    bool m_sending = true;
};
