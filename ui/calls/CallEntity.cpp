// Call entity and status texts.
#include "calls/CallEntity.h"

namespace {
// Converts call statuses between their stored texts and CallStatus values, and fills a CallEntity
// from one table row. The array is indexed by CallStatus value, so its order must match the enum.
const char *const kStatusTexts[] = {"none", "trying", "ringing", "ringback", "talking", "holded", "canceled", "hidden"};
}

int statusFromString(const QString &text)
{
    for (int i = CallStatus::trying; i <= CallStatus::hidden; i++)
        if (text == QLatin1String(kStatusTexts[i]))
            return i;
    // The loop starts at trying, so "none", an empty text and "Talking" all end here.
    return CallStatus::none;
}

QString statusToString(int status)
{
    // Checked before indexing: 4 gives "talking", while 9 or -1 gives "none".
    const bool known = status >= CallStatus::trying && status <= CallStatus::hidden;
    return QString::fromLatin1(kStatusTexts[known ? status : CallStatus::none]);
}

CallEntity::CallEntity() = default;

CallEntity::CallEntity(int callId, const QString &status, const QString &name, const QString &contactName,
                       const QString &number, int account, int direction, int hiddenCallType, bool inConference,
                       const QString &diversion, const QDateTime &timeStartTalking)
    : m_name(name), m_contactName(contactName), m_number(number), m_status(status), m_account(account),
      m_callId(callId), m_direction(direction), m_hiddenCallType(hiddenCallType), m_inConference(inConference),
      m_diversion(diversion), m_timeStartTalking(timeStartTalking)
{
}
