// Message base: configuration answers and change notices.
#include "service/Message.h"

#include "service/Configuration.h"

namespace SERVICE_NAMESPACE {

Message::Message() : m_config(Configuration::getInstance()) {}

void Message::processConfig()
{
    if (!m_frame)
        return;
    config_object *object = create_config_object(0);
    if (!object)
        return;
    // Only a frame that loads reaches applyConfig; after a failed load the settings stay as they
    // were. The object is freed either way.
    if (object->load(object, m_frame->payload, m_frame->len) == 0) {
        object->postLoad(object);
        m_config->applyConfig(object);
    }
    Configuration::freeConfigObject(object);
}

}  // namespace SERVICE_NAMESPACE
