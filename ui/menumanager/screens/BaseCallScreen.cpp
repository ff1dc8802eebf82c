// One call's screen.
#include "menumanager/screens/BaseCallScreen.h"

#include <QLabel>
#include <QStringList>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "calls/RemoteConference.h"
#include "log/Log.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "phonebook/PhoneBookManager.h"

namespace {
const char kLogSource[] = "menumanager/screens/BaseCallScreen";

const char *typeName(int type)
{
    switch (type) {
    case BaseScreen::incomingCall:
        return "IncomingCall";
    case BaseScreen::answeredCall:
        return "AnsweredCall";
    case BaseScreen::outcomingCall:
        return "OutcomingCall";
    case BaseScreen::localConference:
        return "LocalConference";
    default:
        return "unknown";
    }
}
}  // namespace

BaseCallScreen::BaseCallScreen(int callId, int type, QWidget *window)
    : m_callId(callId),
      m_type(type),
      m_state(addLine("callState")),
      m_name(addLine("callName")),
      m_number(addLine("callNumber")),
      m_counter(new QLabel)
{
    auto *top = new CustomQWidget;
    top->setFixedHeight(50);
    m_counter->setParent(top);
    setTopWidget(top);
    ScreenFactory::placeWidgets(this, window);
    m_counter->setObjectName("callCounter");
    m_counter->setGeometry(700, 10, 90, 40);
    m_counter->hide();
    PhoneBookManager &books = PhoneBookManager::instance();
    connect(&books, &PhoneBookManager::updatedLDAPName, this, &BaseCallScreen::changeLDAPName);
    if (type == incomingCall)
        connect(&books, &PhoneBookManager::updatedLDAPDiversion, this, &BaseCallScreen::changeLDAPDiversion);
    refresh();
}

QString BaseCallScreen::getName() const
{
    return typeName(m_type);
}

void BaseCallScreen::setType(int type)
{
    m_type = type;
    refresh();
}

void BaseCallScreen::show(ScreenMsg *message)
{
    refresh();
    BaseScreen::show(message);
}

void BaseCallScreen::setCallCounter(int position, int total)
{
    m_counter->setText(QString("%1/%2").arg(position).arg(total));
    m_counter->setVisible(total >= 2);
}

void BaseCallScreen::refresh()
{
    CallsManager &calls = CallsManager::getInstance();
    if (m_type == localConference) {
        QStringList numbers;
        for (int id : LocalConference::getInstance().getCallIds())
            numbers << calls.getCallNumber(id);
        m_state->setText("conference");
        m_number->setText(numbers.join(", "));
        return;
    }
    CallEntity call = calls.getCall(m_callId);
    if (call.getCallId() < 0)
        return;
    call.setLookupNumber(m_ldapName);
    QString name = call.getContactName();
    if (name.isEmpty())
        name = calls.getContactName(call);
    m_name->setText(name);
    m_number->setText(call.getNumber());
    m_state->setText(call.getStatus());
}

bool BaseCallScreen::answer()
{
    if (m_type != incomingCall)
        return false;
    Audio::getInstance().stopTone();
    CallsManager &calls = CallsManager::getInstance();
    if (calls.getHiddenCallType(m_callId) == HiddenCallType::returned) {
        ULOG_INFO("%s(): Call (callId: %d) is \"returned\", change HiddenCallType (\"returned\" -> \"notHidden\")",
                  __func__, m_callId);
        calls.setHiddenCallType(m_callId, HiddenCallType::notHidden);
    }
    return CallsManager::answerCall(m_callId);
}

bool BaseCallScreen::actionAnswerCall()
{
    return answer();
}

bool BaseCallScreen::actionOffhook(BaseScreen *)
{
    return answer();
}

bool BaseCallScreen::actionOnhook()
{
    if (m_type == localConference) {
        LocalConference::getInstance().destroy();
        return true;
    }
    return CallsManager::getInstance().endCall(m_callId);
}

void BaseCallScreen::actionHold()
{
    if (m_type == localConference) {
        LocalConference::getInstance().holdUnhold();
        return;
    }
    if (m_type != answeredCall) {
        ignore(__func__);
        return;
    }
    CallsManager::getInstance().holdCall(m_callId);
}

void BaseCallScreen::actionConference()
{
    if (m_type == localConference) {
        if (LocalConference::getInstance().isCreated())
            LocalConference::getInstance().destroy();
        return;
    }
    if (m_type != answeredCall) {
        BaseScreen::actionConference();
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    if (calls.getTransferCallId() != -1) {
        ULOG_INFO("Transfer progress, cancel conference");
        return;
    }
    const int account = calls.getCallAccount(m_callId);
    RemoteConference &remote = RemoteConference::getInstance();
    if (remote.isEnabled(account))
        remote.conferenceButtonPressed(account, m_callId);
    else if (LocalConference::getInstance().isEnabled(account))
        joinLocalConference(account);
    else
        ULOG_ERROR("Conference error!");
}

void BaseCallScreen::actionTransfer()
{
    if (m_type != incomingCall) {
        BaseScreen::actionTransfer();
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    calls.stopTransfer();
    calls.setTransferCallId(m_callId);
    if (BaseScreen *forward = ScreenFactory::instance().create("Forward"))
        ScreenStack::instance().showScreen(forward, nullptr);
}

void BaseCallScreen::joinLocalConference(int account)
{
    CallsManager &calls = CallsManager::getInstance();
    LocalConference &conference = LocalConference::getInstance();
    conference.joinCall(m_callId);
    const bool ownHeld = calls.getCallStatus(m_callId) == CallStatus::holded;
    int talking = -1;
    int held = 0;
    QList<int> others;
    for (const CallEntity &call : calls.getCallsByAccount(account)) {
        const int id = call.getCallId();
        const int status = calls.getCallStatus(id);
        if (status == CallStatus::talking && talking < 0)
            talking = id;
        if (status == CallStatus::holded)
            held++;
        if (id != m_callId && (status == CallStatus::talking || status == CallStatus::holded))
            others << id;
    }
    if (ownHeld && talking >= 0 && talking != m_callId) {
        conference.addCall(talking);
        conference.setCreated();
    } else if (others.size() == 1) {
        conference.addCall(others.first());
        conference.setCreated();
    } else if (held > 1 && (talking == m_callId || (talking < 0 && held > 2))) {
        // The held-calls list picks the second call.
        if (BaseScreen *list = ScreenFactory::instance().create("HoldCallsList"))
            ScreenStack::instance().showScreen(list, nullptr);
    } else {
        conference.setStateNewCallProcess();
        ScreenStack::instance().enterDialNumber(nullptr);
    }
}

void BaseCallScreen::changeLDAPName(const Contact &contact)
{
    if (contact.getName().isEmpty() || contact.getNumber(0) != CallsManager::getInstance().getCallNumber(m_callId))
        return;
    m_ldapName = contact.getName();
    updateName();
}

void BaseCallScreen::changeLDAPDiversion(const Contact &contact)
{
    m_ldapDiversionName = contact.getName();
}

void BaseCallScreen::updateName()
{
    CallsManager &calls = CallsManager::getInstance();
    CallEntity call = calls.getCall(m_callId);
    if (call.getCallId() < 0) {
        ULOG_WARNING("%s: Call %d not found, can't update contact name", "updateName", m_callId);
        return;
    }
    call.setLookupNumber(m_ldapName);
    QString name = calls.getContactName(call);
    if (name.isEmpty())
        name = call.getNumber();
    calls.setContactName(m_callId, name);
    m_name->setText(name.remove('"'));
}
