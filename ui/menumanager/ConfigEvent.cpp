// Building the text of a configuration event.
#include "menumanager/ConfigEvent.h"

#include "configmanager/ConfigData.h"
#include "menumanager/EventSender.h"

namespace {
const char kSeparator = '\t';
}

ConfigEvent::ConfigEvent(int type, int32_t flag) : CustomEvent(type), m_data(flag, kSeparator) {}

void ConfigEvent::add(const std::string &node, const std::string &param, const std::string &value)
{
    // Each field is escaped on its own, before the separators go in, so the bare TABs and the line
    // feed are the only ones in the line.
    m_builder << ConfigData::escape(node) << kSeparator << ConfigData::escape(param) << kSeparator
              << ConfigData::escape(value) << '\n';
}

// The NUL becomes part of the string, so getSize counts it: fields a, b and c give 7 bytes.
void ConfigEvent::finish()
{
    m_builder << '\0';
    m_data.setText(m_builder.str());
}

void ConfigEvent::sendOne(const std::string &node, const std::string &param, const std::string &value)
{
    ConfigEvent event(1000, 0);
    event.add(node, param, value);
    event.finish();
    EventSender::instance().sendEvent(&event);
}
