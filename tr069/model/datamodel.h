/* The slot table through which the session engine reaches the parameter tree. */
#ifndef TR069_DATAMODEL_H
#define TR069_DATAMODEL_H

struct CwmpContext;
struct DataModel;

/* Slots take the table; the context is reached through dm->context. Values given out by
 * getParameterValue live in the session temporaries (cwmp_temp_*). */
struct DataModel {
    int (*beginSettingValuesTransaction)(DataModel *dm);
    int (*commitSettingValuesTransaction)(DataModel *dm);
    int (*rollbackSettingValuesTransaction)(DataModel *dm);
    int (*setParameterValue)(DataModel *dm, const char *path, unsigned line, const char *value);
    int (*getParameterValue)(DataModel *dm, const char *path, unsigned line, char **value);
    int (*addObject)(DataModel *dm, const char *path, unsigned line, unsigned *instance);
    int (*deleteObject)(DataModel *dm, const char *path, unsigned line);
    int (*objectExists)(DataModel *dm, const char *path, unsigned line);
    int (*countObjects)(DataModel *dm, const char *path, unsigned line);
    int (*lastObjectId)(DataModel *dm, const char *path, unsigned line);
    void (*init_nat_firewall_reconfig)(DataModel *dm);
    void (*finish_nat_firewall_reconfig)(DataModel *dm);
    void (*start_params)(DataModel *dm);
    void (*stop_params)(DataModel *dm);
    int (*indicateDownload)(DataModel *dm, const char *file, const char *type);
    int (*indicateUpload)(DataModel *dm, const char *file, const char *type);
    CwmpContext *context;
    void *spare;
};

/* Dispatch wrappers: call the slot when set; otherwise log "DataModel-><slot> function is not
 * set" and answer -1 (value, object and transfer slots), 0 (exists, counts, transactions) or
 * nothing. A NULL table counts as every slot unset. */
int dm_begin_transaction(DataModel *dm);
int dm_commit_transaction(DataModel *dm);
int dm_rollback_transaction(DataModel *dm);
int dm_set_value(DataModel *dm, const char *path, unsigned line, const char *value);
int dm_get_value(DataModel *dm, const char *path, unsigned line, char **value);
int dm_add_object(DataModel *dm, const char *path, unsigned line, unsigned *instance);
int dm_delete_object(DataModel *dm, const char *path, unsigned line);
int dm_object_exists(DataModel *dm, const char *path, unsigned line);
int dm_count_objects(DataModel *dm, const char *path, unsigned line);
int dm_last_object_id(DataModel *dm, const char *path, unsigned line);
void dm_init_nat_firewall_reconfig(DataModel *dm);
void dm_finish_nat_firewall_reconfig(DataModel *dm);
void dm_start_params(DataModel *dm);
void dm_stop_params(DataModel *dm);
int dm_indicate_download(DataModel *dm, const char *file, const char *type);
int dm_indicate_upload(DataModel *dm, const char *file, const char *type);

#endif
