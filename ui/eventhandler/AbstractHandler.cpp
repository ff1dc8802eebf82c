// The chain's passing on.
#include "eventhandler/AbstractHandler.h"

// Each link calls the next, and setNext() returns its argument so calls can be chained.
void AbstractHandler::handle(const MQPackage *package, size_t size)
{
    if (m_next)
        m_next->handle(package, size);
}

IHandler *AbstractHandler::setNext(IHandler *next)
{
    m_next = next;
    return next;
}
