// A call history entry.
#include "history/HistoryCall.h"

#include "history/Clock.h"
#include "log/Log.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Holds one history row as plain values and adjusts two of them on reading: the account is capped,
// and the clear reason is looked up as localised text. The stored values stay as they came from
// the database.
const char kLogSource[] = "history/HistoryCall";
const unsigned kMaxAccount = 8;
}  // namespace

HistoryCall::HistoryCall() : m_timeCreate(Clock::currentDateTime()) {}

HistoryCall::HistoryCall(int id, const QString &name, const QString &number, const QDateTime &timeCreate,
                         unsigned account, unsigned reason, const QString &extendedReason, unsigned type,
                         const QTime &duration)
    : m_id(id),
      m_name(name),
      m_number(number),
      m_extendedReason(extendedReason),
      m_timeCreate(timeCreate),
      m_duration(duration),
      m_account(account),
      m_reason(reason),
      m_type(type)
{
}

unsigned HistoryCall::getAccount() const
{
    // Only the upper end is limited: 9 is returned as 8, while 0 passes unchanged.
    if (m_account > kMaxAccount) {
        ULOG_WARNING("The account received from the DB(%d) is greater than the maximum(%d)", m_account, kMaxAccount);
        return kMaxAccount;
    }
    return m_account;
}

QString HistoryCall::getClearReasonText() const
{
    // The key is made from the number, so reason 16 looks up "loc.clear_reason_16"; a null result
    // means there is no such text.
    const std::string *text = Localization::instance().value("loc.clear_reason_" + std::to_string(m_reason));
    return text ? QString::fromStdString(*text) : QStringLiteral("---");
}
