// Shared pieces of the key and input-line tests: every log level of this process on, and a
// recording function-key command that the tests enter in the command registry's table.
#pragma once

#include <phone/sundry.h>

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QThread>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "LastSubscriber.h"
#include "UiChain.h"
#include "configmanager/RConfiguration.h"
#include "log/QuillonLog.h"
#include "menumanager/EventReceiver.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/ICommand.h"
#include "menumanager/customwidgets/BaseFuncButton.h"
#include "menumanager/led/Led.h"

namespace ui_test {

inline void logEveryLevel()
{
    const int ext = QuillonLog::instance().getExtSubmodule();
    logSetEnableSubmodule(ext, 1);
    logSetLevelSubmodule(ext, LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
}

// The configuration as the program has it, once per test binary: the real broker,
// sim-configd serving the default tree with overrides, the configuration manager, and a
// main window that hands the daemon's notices to their observers on this thread. The log
// goes to logFile of the run root.
class ConfiguredWindow {
public:
    static MenuWindow *start(const std::string &logFile, const std::string &overrides)
    {
        static std::unique_ptr<ConfigDaemon> daemon;
        // Never destroyed: the application ends before the statics.
        static MenuWindow *window = nullptr;
        if (window)
            return window;
        if (!UiChain::start())
            return nullptr;
        daemon.reset(new ConfigDaemon);
        if (!daemon->start(configTree("config.Trace.Common Mode " + logFile + "\nconfig.Trace.Quillon Debug true\n" +
                                      overrides)) ||
            !UiChain::startConfigManager())
            return nullptr;
        window = new MenuWindow(nullptr);
        auto *receiver = new EventReceiver(window);
        auto *thread = new QThread;  // runs until the process ends
        receiver->moveToThread(thread);
        QObject::connect(thread, &QThread::started, receiver, &EventReceiver::process);
        QObject::connect(receiver, &EventReceiver::newEvent, window, &MenuWindow::handleEvent);
        thread->start();
        return window;
    }

    // Sets a value through sim-configd and waits until the program's store has it. The keys
    // made with the window subscribe through the queue: the write waits until they have.
    static bool set(const std::string &node, const std::string &param, const std::string &value)
    {
        LastSubscriber subscribed(node, param);
        if (!subscribed.attached() || !configRequest(eSetAndSave, {{node.c_str(), param.c_str(), value.c_str()}}))
            return false;
        return QTest::qWaitFor([&] { return RConfiguration::optionalString(node, param) == value; }, 5000);
    }
};

// What a recording command writes into its keys.
struct CommandScript {
    QString text = "Key";
    QString number = "100";
    int account = 1;
    int ledColor = 0;
    int ledMode = 1;
    int imageNumber = 2;
    int colour = 0;
};

// What a real command writes into its key, from a fixed script, and what it was asked. The
// record of every command made outlives it (the keys give commands back at every change).
class RecordingCommand : public ICommand {
public:
    using Script = CommandScript;
    struct Record {
        int type = -1;
        bool alive = true;
        int pressed = 0;    // execute(1)
        int refreshed = 0;  // execute(0)
        int reloaded = 0;
        int removed = 0;
        int languages = 0;
        RecordingCommand *command = nullptr;  // null once deleted
    };

    RecordingCommand(int type, BaseFuncButton *button, const Script &script) : m_script(script)
    {
        records().emplace_back();
        m_record = &records().back();
        m_record->type = type;
        m_record->command = this;
        ICommand::type = type;
        m_buttons.push_back(button);
        fill();
    }
    ~RecordingCommand() override
    {
        m_record->alive = false;
        m_record->command = nullptr;
    }

    void execute(int action) override
    {
        (action == 1 ? m_record->pressed : m_record->refreshed)++;
        fill();
    }
    void reloadParams() override
    {
        m_record->reloaded++;
        fill();
    }
    int removeButton(BaseFuncButton *button) override
    {
        m_record->removed++;
        for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it)
            if (*it == button) {
                button->setText(QString());
                m_buttons.erase(it);
                break;
            }
        return int(m_buttons.size());
    }
    void updateLanguage() override
    {
        m_record->languages++;
        fill();
    }
    void update() override { execute(0); }
    void addButton(BaseFuncButton *button) override
    {
        m_buttons.push_back(button);
        fill();
    }
    // No hash: a recording command is never shared.
    void updateHash() override {}
    const Record &record() const { return *m_record; }

    // Every command made so far, in order (a deque: records keep their address).
    static std::deque<Record> &records()
    {
        static std::deque<Record> all;
        return all;
    }
    // The record of a key's command in a role, null without one.
    static const Record *of(const ICommand *command)
    {
        auto *recording = dynamic_cast<const RecordingCommand *>(command);
        return recording ? recording->m_record : nullptr;
    }
    // Enters the type's row: each key gets a new command running script.
    static void registerType(int type, const Script &script = Script())
    {
        CommandManager::instance().setCreator(
            type, [type, script](BaseFuncButton *button) { return new RecordingCommand(type, button, script); });
    }
    static void registerAll(const Script &script = Script())
    {
        for (int type = 0; type < BaseFuncButton::None; ++type)
            registerType(type, script);
    }
    static void unregisterAll()
    {
        for (int type = 0; type < BaseFuncButton::None; ++type)
            CommandManager::instance().setCreator(type, nullptr);
    }

private:
    void fill()
    {
        for (BaseFuncButton *button : m_buttons) {
            button->setText(m_script.text);
            button->setNumber(m_script.number);
            button->setAccount(m_script.account);
            if (button->led)
                button->led->on(m_script.ledColor, m_script.ledMode);
            button->imageNumber = m_script.imageNumber;
            button->updateImage(m_script.colour);
            button->updateView();
        }
    }

    Script m_script;
    Record *m_record;
    std::vector<BaseFuncButton *> m_buttons;
};

}  // namespace ui_test
