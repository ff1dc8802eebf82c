/* DataModel dispatch: one wrapper per slot with its "not set" line. */
#include "model/datamodel.h"

#include "client/trace.h"

// Forwards each request on the parameter tree to a function pointer in the table the caller
// passes, with the table itself as first argument. The wrappers keep no state, so results, faults
// and out parameters come from the slot. Without a slot they log its name and return a fixed
// result, leaving out parameters such as *value or *instance unwritten. Both branches of this
// macro return, so nothing placed after it in a wrapper would run.
#define SLOT_CALL(slot, unset_level, unset_result, ...)                        \
    do {                                                                       \
        if (dm && dm->slot)                                                    \
            return dm->slot(dm, ##__VA_ARGS__);                                \
        unset_level("DataModel->" #slot " function is not set\n");            \
        return unset_result;                                                   \
    } while (0)

// The early return keeps the error line from being logged after a successful call. The #slot
// operator turns the member name into text, so a renamed member changes the log line too.
#define SLOT_CALL_VOID(slot)                                                   \
    do {                                                                       \
        if (dm && dm->slot) {                                                  \
            dm->slot(dm);                                                      \
            return;                                                            \
        }                                                                      \
        ERROR("DataModel->" #slot " function is not set\n");                  \
    } while (0)

// The three transaction wrappers log at INFO and return 0, so a table without transactions looks
// like success and the caller carries on with its values. A 0 here is therefore no proof that a
// transaction was opened.
int dm_begin_transaction(DataModel *dm) { SLOT_CALL(beginSettingValuesTransaction, INFO, 0); }
int dm_commit_transaction(DataModel *dm) { SLOT_CALL(commitSettingValuesTransaction, INFO, 0); }
int dm_rollback_transaction(DataModel *dm) { SLOT_CALL(rollbackSettingValuesTransaction, INFO, 0); }
int dm_set_value(DataModel *dm, const char *path, unsigned line, const char *value)
{
    SLOT_CALL(setParameterValue, ERROR, -1, path, line, value);
}
int dm_get_value(DataModel *dm, const char *path, unsigned line, char **value)
{
    SLOT_CALL(getParameterValue, ERROR, -1, path, line, value);
}
int dm_add_object(DataModel *dm, const char *path, unsigned line, unsigned *instance)
{
    SLOT_CALL(addObject, ERROR, -1, path, line, instance);
}
int dm_delete_object(DataModel *dm, const char *path, unsigned line) { SLOT_CALL(deleteObject, ERROR, -1, path, line); }
// An unset slot reads as "no such object", and the count below as an empty table, while
// dm_last_object_id keeps -1 apart from a real count of 0.
int dm_object_exists(DataModel *dm, const char *path, unsigned line) { SLOT_CALL(objectExists, ERROR, 0, path, line); }
int dm_count_objects(DataModel *dm, const char *path, unsigned line) { SLOT_CALL(countObjects, ERROR, 0, path, line); }
int dm_last_object_id(DataModel *dm, const char *path, unsigned line) { SLOT_CALL(lastObjectId, ERROR, -1, path, line); }
void dm_init_nat_firewall_reconfig(DataModel *dm) { SLOT_CALL_VOID(init_nat_firewall_reconfig); }
void dm_finish_nat_firewall_reconfig(DataModel *dm) { SLOT_CALL_VOID(finish_nat_firewall_reconfig); }
void dm_start_params(DataModel *dm) { SLOT_CALL_VOID(start_params); }
void dm_stop_params(DataModel *dm) { SLOT_CALL_VOID(stop_params); }
int dm_indicate_download(DataModel *dm, const char *file, const char *type)
{
    SLOT_CALL(indicateDownload, ERROR, -1, file, type);
}
int dm_indicate_upload(DataModel *dm, const char *file, const char *type)
{
    SLOT_CALL(indicateUpload, ERROR, -1, file, type);
}
