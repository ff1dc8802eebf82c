// The module keys of one console, made and deleted on the main thread.
#include "console/ConsoleKeys.h"

#include <QCoreApplication>
#include <QThread>

#include "console/ConsoleLog.h"
#include "menumanager/ConsoleEvents.h"

namespace {
// Builds the key objects on the application's thread and keeps a locked copy of their records for
// other threads. recreate() posts rebuild(), which deletes the old keys, has the maker construct
// new ones while their records gather in m_building, then swaps these into m_records and posts
// ready to the console. From then on keyChanged() updates single records and may post an event.
// The maker and the colour source are shared by all sets and must be in place before a rebuild
// runs.
const char kLogSource[] = "console/ConsoleKeys";

ExtConsole::ConsoleKeyMaker &keyMaker()
{
    static ExtConsole::ConsoleKeyMaker maker;
    return maker;
}

ExtConsole::IconColourSource &colourSource()
{
    static ExtConsole::IconColourSource source;
    return source;
}
}  // namespace

namespace ExtConsole {

void setConsoleKeyMaker(ConsoleKeyMaker maker)
{
    keyMaker() = std::move(maker);
}

void setIconColourSource(IconColourSource source)
{
    colourSource() = std::move(source);
}

ConsoleKeySet::ConsoleKeySet(int address, QObject *window, QObject *console)
    : m_address(address), m_window(window), m_console(console)
{
    // Queued calls run in the thread their object lives in, so this move is what brings rebuild()
    // to the main thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

ConsoleKeySet::~ConsoleKeySet()
{
    deleteKeys();
}

void ConsoleKeySet::detach()
{
    // Posts to the console are made under this same lock, so none is under way once detach()
    // returns.
    std::lock_guard<std::mutex> lock(m_lock);
    m_console = nullptr;
}

void ConsoleKeySet::recreate(std::function<void()> ready)
{
    // Queued even for a caller on the main thread. The call is bound to this set and is dropped if
    // the set is deleted first.
    QMetaObject::invokeMethod(
        this, [this, ready = std::move(ready)] { rebuild(ready); }, Qt::QueuedConnection);
}

void ConsoleKeySet::deleteKeys()
{
    {
        // Records go before the keys, so other threads see a count of 0 until the new set is
        // published.
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.clear();
    }
    // A key whose parent window went first is gone already.
    for (auto &key : m_keys)
        if (key.second)
            delete key.first;
    m_keys.clear();
}

void ConsoleKeySet::rebuild(std::function<void()> ready)
{
    deleteKeys();
    {
        // Read here, where the style lives, for the console thread's next full configuration.
        const std::pair<QString, QString> colours = colourSource() ? colourSource()() : std::pair<QString, QString>();
        std::lock_guard<std::mutex> lock(m_lock);
        m_colours = colours;
    }
    ConsoleKeyMaker &maker = keyMaker();
    if (!maker) {
        EXT_LOG(LOG_FLAG_ERROR, "[Console %d] no key maker: keys not created", m_address);
        return;
    }
    // The keys' constructors record what they show; the records are published together.
    m_building.assign(kKeys, KeyRecord());
    for (int page = 1; page <= kPages; page++)
        for (int key = 1; key <= kKeysPerPage; key++) {
            // The running index counts through the pages: page 2, key 3 gets 22 + 2 = 24.
            const int index = static_cast<int>(m_keys.size());
            m_building[index].index = static_cast<uint8_t>(index);
            ConsoleKey *made = maker(m_window.data(), key, page, m_address, this);
            // A null from the maker still takes its place, so later keys keep their indexes.
            m_keys.push_back({made, QPointer<QObject>(made ? made->object() : nullptr)});
        }
    EXT_LOG(LOG_FLAG_DEBUG, "[Console %d] %d keys created", m_address, static_cast<int>(m_keys.size()));
    std::lock_guard<std::mutex> lock(m_lock);
    // Emptying m_building afterwards switches keyChanged() to its locked path.
    m_records.swap(m_building);
    m_building.clear();
    if (m_console && ready)
        QMetaObject::invokeMethod(m_console, ready, Qt::QueuedConnection);
}

void ConsoleKeySet::press(int index)
{
    // The QPointer turns null when the key's object is destroyed elsewhere, so the raw pointer
    // beside it is used only while that object exists.
    if (index < 0 || index >= static_cast<int>(m_keys.size()) || !m_keys[index].second)
        return;
    m_keys[index].first->press();
}

ConsoleKey *ConsoleKeySet::key(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_keys.size()) || !m_keys[index].second)
        return nullptr;
    return m_keys[index].first;
}

void ConsoleKeySet::keyChanged(const KeyRecord &record, bool labelChanged, bool notify)
{
    if (record.index < m_building.size()) {
        m_building[record.index] = record;
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (record.index >= m_records.size())
        return;
    // Stored before the event is posted, so the console's thread finds the new record when it
    // handles the event.
    m_records[record.index] = record;
    if (notify && m_console)
        QCoreApplication::postEvent(m_console, new ExtConfigButtonEvent(record.index, labelChanged ? 1 : 0));
}

std::pair<QString, QString> ConsoleKeySet::iconColours() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_colours;
}

int ConsoleKeySet::count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_records.size());
}

bool ConsoleKeySet::record(int index, KeyRecord &out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return false;
    out = m_records[index];
    return true;
}

std::vector<KeyRecord> ConsoleKeySet::records() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
}

}  // namespace ExtConsole
