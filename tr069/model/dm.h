/* The data-model binding (the DataModel slots over the navigator) and the device actions that
 * ACS requests end in. */
#ifndef TR069_DM_H
#define TR069_DM_H

struct CwmpContext;
struct DataModel;

#define UPDATE_STATE_FILE "/tmp/.zd57.status"

/* A table filled with the navigator slots, or NULL. The caller binds it with
 * cwmp_set_data_model and frees it with free(). */
DataModel *datamodel_new(void);

/* Update-state file: "can update" or "need reboot". */
int set_update_state(const char *state);
int update_allowed(void);

/* Device actions (slots and handlers; session thread). */
int dm_indicate_download_file(DataModel *dm, const char *file, const char *type);
int dm_indicate_upload_file(DataModel *dm, const char *file, const char *type);
int rebootHandler(CwmpContext *ctx, void *request);
int factoryResetHandler(CwmpContext *ctx, void *request);
void before_session_handler(CwmpContext *ctx, void *user);
void after_session_handler(CwmpContext *ctx, void *user);

#endif
