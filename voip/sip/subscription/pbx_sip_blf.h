/* BLF dialog state inside the engine: the dialogs the keys' NOTIFYs reported and the
 * dialog-info parser. Stack thread, config_mutex held. */
#ifndef VOIP_PBX_SIP_BLF_H
#define VOIP_PBX_SIP_BLF_H

#include <stddef.h>
#include <stdint.h>

enum blf_state { BLF_NONE = 0, BLF_TERMINATED, BLF_TRYING, BLF_PROCEEDING, BLF_EARLY, BLF_CONFIRMED };
enum blf_direction { BLF_DIR_NONE = 0, BLF_INITIATOR, BLF_RECIPIENT };

/* A dialog of a watched number, in report order in one list for all entries. */
struct blf_dialog {
    int row_id; /* SIPDialogs row, 0 before the insert */
    int entry;
    int account;
    char monitored_number[512];
    char local_name[512], local_number[512], remote_name[512], remote_number[512];
    char dialog_id[256];
    uint32_t state;
    uint32_t direction;
    char *replaces; /* "call-id;to-tag=..;from-tag=..", malloc'd, or NULL */
    struct blf_dialog *next;
};

extern struct blf_dialog *blf_dialog_list;

const char *blf_state_name(uint32_t state);
const char *blf_direction_name(uint32_t direction);

/* Parses a dialog-info body for entry (its account and the NOTIFY's From user) into the
 * dialog list; *ignore: the document was dropped, *restart: refresh the subscription now. */
void blf_parse_xml(int entry, int account, const char *monitored, const char *body, size_t len, int *ignore,
                   int *restart);
/* Deletes the record's SIPDialogs row and tells the UI it ended. */
void blf_dialog_drop_row(struct blf_dialog *d);
/* Frees every record without touching rows (stack teardown). */
void blf_dialogs_free_all(void);

/* Ends the entry's subscription and subscribes again: at once, or after a pause when the
 * server ended it already within the re-subscribe interval. */
void blf_entry_renew(int entry);
/* Cancels delayed renewals and frees the dialog list. */
void blf_stack_teardown(void);

#endif
