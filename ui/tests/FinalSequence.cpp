// The root shell and the device reset of the factory test.
#include "tests/FinalSequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <phone/run_root.h>

#include "history/History.h"
#include "history/HistoryManager.h"
#include "log/Log.h"
#include "menumanager/ConfigurationReset.h"
#include "phonebook/LocalPhoneBook.h"
#include "phonebook/PhoneBookManager.h"
#include "tests/CommandChain.h"
#include "tests/TestUnit.h"

namespace {
// Changes root's login shell with detached commands and builds the ordered chain that resets the
// device. build() only queues the work; the chain's owner starts it. timeLimitMs is shared by
// every command here, so setTimeLimit() has to be called before the commands are created.
const char kLogSource[] = "tests/FinalSequence";
const char kUsermod[] = "/usr/sbin/usermod";
const char kBtTest[] = "/bin/bt_test.sh";
int timeLimitMs = 30000;

QString device(const char *path)
{
    return QString::fromStdString(phone_path(path));
}

// Serves files and directories alike through flags; the mode 0644 matters only when O_CREAT
// creates the file.
bool syncPath(const std::string &path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}
}  // namespace

void FinalSequence::setTimeLimit(int ms)
{
    timeLimitMs = ms;
}

void FinalSequence::openRootShell()
{
    // The shell is stored in the account data, so it outlasts the program until another usermod
    // changes it.
    CommandChain::runDetached(device(kUsermod), {"-s", "/bin/sh", "root"}, timeLimitMs);
}

void FinalSequence::closeRootShell()
{
    CommandChain::runDetached(device(kUsermod), {"-s", "/usr/false", "root"}, timeLimitMs);
}

bool FinalSequence::createMarker()
{
    const std::string marker = phone_path(TestUnit::markerPath());
    // Without O_EXCL or O_TRUNC an existing marker is opened, left as it is and counted as
    // success.
    if (!syncPath(marker, O_WRONLY | O_CREAT)) {
        ULOG_ERROR("Can't create %s: %s", TestUnit::markerPath(), strerror(errno));
        return false;
    }
    // The new name is on storage only with its directory.
    syncPath(marker.substr(0, marker.rfind('/')), O_RDONLY | O_DIRECTORY);
    ULOG_INFO("Marker %s created", TestUnit::markerPath());
    return true;
}

CommandChain *FinalSequence::build(QObject *parent)
{
    auto *chain = new CommandChain(parent);
    chain->addCommand(device(kUsermod), {"-s", "/usr/false", "root"}, timeLimitMs);
    // Queued as a function so that the marker is made at its turn, not while the chain is being
    // built. The return value is dropped here; a failure shows only in the log.
    chain->addStep([] { createMarker(); });
    chain->addCommand("sync", {}, timeLimitMs);
    // Has to precede the save program, which would otherwise store the state from before the
    // removal.
    chain->addStep([] { ConfigurationReset::forgetAcs(); });
    chain->addCommand(ConfigurationReset::saveProgram(), {}, timeLimitMs);
    chain->addCommand("control", {"phone", "reset", "config"}, timeLimitMs);
    chain->addStep([] {
        HistoryManager::instance().getHistory().deleteByType(All);
        // Without a local phonebook only the call history is emptied.
        if (LocalPhoneBook *book = PhoneBookManager::instance().getLocalPhoneBook()) {
            book->deleteContacts(0);
            book->deleteAllGroups();
        }
        ULOG_INFO("Call history and local phonebook emptied");
    });
    chain->addCommand(device(kBtTest), {"enable"}, timeLimitMs);
    return chain;
}
