// The call history the SIP program writes (history.db, table HistoryCalls): pages, counts,
// search and deletes. The UI never inserts rows. One mutex of the class serialises every
// query of every History object, including the open and close of the file.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

#include "database/BaseDatabase.h"
#include "database/FileVersion.h"
#include "history/HistoryCall.h"

// The kind of call as the SIP program records it; All means no filter.
enum HistoryType : int {
    InitState = -1,
    All = 0,
    Missed = 1,
    Dialed = 2,
    Answered = 3,
    Forwarded = 4,
};
// "InitState" ... "Forwarded"; "Unknown" for any other value.
const char *HistoryTypeToString(int type);

class History : public QObject {
public:
    History();
    ~History() override;

    // The type of the last page read; InitState before the first.
    HistoryType getType() const { return m_type; }
    // Newest first (time_create); stores type. Empty after "Can't show contacts ...".
    QList<HistoryCall> getPage(unsigned offset, unsigned count, HistoryType type);
    // Rows of type (All: any) with an id above afterCallId; 0 on failure.
    int getCount(HistoryType type, int afterCallId);
    // Id of the newest row of type; -1 when there is none or on failure. A result is given
    // again without a query while the file keeps the version it was read at.
    int getLastId(HistoryType type);
    // True with out filled when the row exists; out is untouched otherwise.
    bool getById(int id, HistoryCall &out);
    // Rows whose number or name contains text (LIKE: '%' and '_' typed by the user keep
    // their meaning), by name, nameless rows last.
    QList<HistoryCall> search(const QString &text);
    void deleteByType(HistoryType type);
    void deleteById(int id);

private:
    static std::mutex s_lock;  // the class-wide history mutex
    struct LastId {
        FileVersion version;
        int id;
    };
    HistoryType m_type = InitState;
    std::unique_ptr<BaseDatabase> m_database;
    std::map<int, LastId> m_lastIds;
};
