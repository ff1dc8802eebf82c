// The configuration writes the screens hand to the main window, recorded before the window
// sends them on: one entry per ConfigEvent, its lines "node param value" in order.
#pragma once

#include <QObject>

#include <sstream>
#include <string>
#include <vector>

#include "menumanager/ConfigEvent.h"
#include "menumanager/CustomEvent.h"

namespace ui_test {

class ConfigWrites : public QObject {
public:
    // Watches target (the main window) until destroyed; the events still reach it.
    explicit ConfigWrites(QObject *target) { target->installEventFilter(this); }

    // The events since the last take, each as its lines joined by "\n".
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != CustomEventType::Config)
            return false;
        if (auto *config = dynamic_cast<ConfigEvent *>(event)) {
            std::string text = config->getData().getText();
            while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
                text.pop_back();
            for (char &c : text)
                if (c == '\t')
                    c = ' ';
            m_events.push_back(text);
        }
        return false;
    }

private:
    std::vector<std::string> m_events;
};

}  // namespace ui_test
