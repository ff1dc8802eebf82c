// The event handler's chain and loop.
#include "eventhandler/EventHandler.h"

#include "eventhandler/DefaultHandler.h"
#include "eventhandler/FerrowHandler.h"
#include "eventhandler/MenuManagerHandler.h"
#include "eventhandler/MirthHandler.h"
#include "eventhandler/PellamHandler.h"
#include "eventhandler/VoipHandler.h"
#include "eventhandler/WendleHandler.h"
#include "log/Log.h"

namespace {
// Runs a receive loop that offers each package to a linked chain of handlers. The constructor
// builds and links the chain, run() repeats handleOne() until stop() is called, and m_stop carries
// that request between threads.
const char kLogSource[] = "eventhandler/EventHandler";
}

EventHandler::EventHandler()
{
    m_handlers.emplace_back(new VoipHandler(m_queue));
    m_handlers.emplace_back(new MenuManagerHandler(m_queue));
    m_handlers.emplace_back(new FerrowHandler(m_queue));
    m_handlers.emplace_back(new WendleHandler(m_queue));
    m_handlers.emplace_back(new PellamHandler(m_queue));
    m_handlers.emplace_back(new MirthHandler(m_queue));
    // Has to stay last: it passes nothing on, so a handler after it would get no packages.
    m_handlers.emplace_back(new DefaultHandler(m_queue));
    for (size_t i = 0; i + 1 < m_handlers.size(); i++)
        m_handlers[i]->setNext(m_handlers[i + 1].get());
    m_queue.clear();
    // m_handlers keeps ownership; the head and the links are plain pointers into it.
    m_head = m_handlers.front().get();
}

void EventHandler::run()
{
    ULOG_INFO("Event Handler started");
    m_stop.begin();
    while (!m_stop.stopping())
        handleOne();
    m_stop.end();
}

void EventHandler::stop()
{
    m_stop.stop();
}

void EventHandler::handleOne()
{
    size_t size = m_queue.receive(mqEventManager);
    // Checked again after the wait, so a package received once stopping has begun is not handled.
    if (size == 0 || m_stop.stopping())
        return;
    m_head->handle(m_queue.data(), size);
}
