// The 66 keys of one module as the console object holds them. The keys are widgets of the
// main thread: this set lives there, makes and deletes them on the console's behalf, and
// keeps under its lock a copy of what each key last sent (its record), which the console's
// thread reads instead of the widgets. The console's thread never waits for the main
// thread here: it only posts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "console/KeyRecord.h"

namespace ExtConsole {

class ConsoleKeySet;

// A module key as the set sees it (the widget library's ExtButton).
class ConsoleKey {
public:
    virtual ~ConsoleKey() = default;
    // Main thread: the key's press command.
    virtual void press() = 0;
    virtual QObject *object() = 0;
};

// Makes one key (main thread): window (Qt parent, may be null), key 1..22, page 1..3.
using ConsoleKeyMaker = std::function<ConsoleKey *(QObject *window, int key, int page, int address, ConsoleKeySet *set)>;
// Set once by the main window; without it no key is made.
void setConsoleKeyMaker(ConsoleKeyMaker maker);
// The style's icon colours (green, red), read on the main thread; set with the key maker.
using IconColourSource = std::function<std::pair<QString, QString>()>;
void setIconColourSource(IconColourSource source);

class ConsoleKeySet : public QObject {
    Q_OBJECT
public:
    static constexpr int kPages = 3;
    static constexpr int kKeysPerPage = 22;
    static constexpr int kKeys = kPages * kKeysPerPage;

    // Any thread; the set moves itself to the main thread. console is told (posted) of key
    // changes until detach.
    ConsoleKeySet(int address, QObject *window, QObject *console);
    // Main thread (through deleteLater): deletes the keys still there.
    ~ConsoleKeySet() override;

    // Any thread: the main thread deletes the keys and makes 66 new ones, then calls ready
    // in the console's thread, unless detached by then.
    void recreate(std::function<void()> ready);
    // The console is going: nothing is posted to it afterwards. Any thread.
    void detach();

    // Main thread: runs the press of the key at index; outside the list nothing.
    void press(int index);
    // Main thread: the key at index, null outside the list.
    ConsoleKey *key(int index) const;
    // Main thread, by the keys: the record as sent; notify posts the key's change (1007).
    void keyChanged(const KeyRecord &record, bool labelChanged, bool notify);

    // Any thread: copies under the lock.
    int count() const;
    bool record(int index, KeyRecord &out) const;
    std::vector<KeyRecord> records() const;
    // The icon colours (green, red) as the main thread read them when it made the keys.
    std::pair<QString, QString> iconColours() const;

private:
    void rebuild(std::function<void()> ready);
    void deleteKeys();

    const int m_address;
    QPointer<QObject> m_window;
    mutable std::mutex m_lock;  // guards m_records, m_colours and m_console
    std::vector<KeyRecord> m_records;
    std::pair<QString, QString> m_colours;
    QObject *m_console;
    // Main thread only: the keys, and their records while they are being made.
    std::vector<std::pair<ConsoleKey *, QPointer<QObject>>> m_keys;
    std::vector<KeyRecord> m_building;
};

}  // namespace ExtConsole
