/* BLF key settings of the phone and its consoles, and the pickup notification list. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "init_config/init_config.h"

// Keeps the table of BLF entries and the list of pickup numbers in step with the configuration.
// Phone keys and console keys share one table, the phone keys first, and both go through
// parseBlfButton, which raises REINIT_BLF when a subscription has to change. The pickup list is
// heap memory that is replaced as a whole under config_mutex, and readers get a copy of one number
// at a time. voip_cfg.console_count must be set before processConsole runs, since it decides which
// consoles count as active.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

#define PHONE_KEYS 10
#define CONSOLES 6
#define CONSOLE_KEYS 22
#define CONSOLE_PAGES 3

// Function decides whether the key is a BLF key, Params which account and number it watches.
// Either one may be absent and then leaves its part of the entry unchanged. An entry outside the
// table is ignored.
void parseBlfButton(config_object *obj, int active, int entry, const char *node)
{
    if (entry < 0 || entry >= BLF_ENTRY_COUNT)
        return;
    struct blf_entry *e = &blf_entries[entry];
    e->changed = 0;
    const char *function = cfg_value(obj, node, "Function");
    if (function) {
        // An inactive key is never a BLF key, whatever its Function says, so the keys of a console
        // beyond the running count lose their BLF role here.
        int wants_blf = active && strcmp(function, "BLF") == 0;
        if (!e->is_blf && wants_blf) {
            e->is_blf = 1;
            set_reinit_flag(REINIT_BLF, 1);
        } else if (e->is_blf && !wants_blf) {
            e->is_blf = 0;
            set_reinit_flag(REINIT_BLF, 1);
        }
    }
    const char *params = cfg_value(obj, node, "Params");
    if (!params)
        return;
    int old_account = e->account;
    char old_number[sizeof e->number];
    memcpy(old_number, e->number, sizeof old_number);
    // Params replaces account and number together: "Account=2,Number=105" gives account 1 and
    // number 105, while "Number=105" alone leaves account -1. The old values were saved above for
    // the comparison below.
    e->number[0] = '\0';
    e->account = -1;
    const char *item = params;
    while (item) {
        const char *end = strchr(item, ',');
        size_t len = end ? (size_t)(end - item) : strlen(item);
        // The length must exceed the prefix, so an empty "Account=" is skipped and does not turn
        // into a number.
        if (len > 8 && strncmp(item, "Account=", 8) == 0)
            e->account = atoi(item + 8) - 1;
        else if (len > 7 && strncmp(item, "Number=", 7) == 0)
            snprintf(e->number, sizeof e->number, "%.*s", (int)(len - 7), item + 7);
        item = end ? end + 1 : NULL;
    }
    if (e->is_blf && (e->account != old_account || strcmp(e->number, old_number) != 0)) {
        e->changed = 1;
        set_reinit_flag(REINIT_BLF, 1);
    }
}

void processButtons(config_object *obj)
{
    char node[96];
    for (int e = 0; e < PHONE_KEYS; e++) {
        // Keys F5 to F14 fill entries 0 to 9.
        snprintf(node, sizeof node, "config.UserInterface.Buttons.F%d", e + 5);
        if (cfg_has_node(obj, node))
            parseBlfButton(obj, 1, e, node);
    }
}

void processConsole(config_object *obj)
{
    if (!cfg_has_node(obj, "config.Console"))
        return;
    char node[96];
    pthread_mutex_lock(&config_mutex);
    for (int c = 1; c <= CONSOLES; c++) {
        // A console the answer leaves out has none of its keys: 66 lookups spared per console.
        snprintf(node, sizeof node, "config.Console.Console%d", c);
        int present = cfg_has_node(obj, node);
        for (int k = 1; k <= CONSOLE_KEYS; k++)
            for (int p = 1; p <= CONSOLE_PAGES; p++) {
                // Pages vary fastest, then keys, then consoles. Console 2, key 3, page 1 gives 10
                // + (22 + 2) * 3 + 0 = 82; the last entry is 405.
                int entry = PHONE_KEYS + ((c - 1) * CONSOLE_KEYS + (k - 1)) * CONSOLE_PAGES + (p - 1);
                snprintf(node, sizeof node, "config.Console.Console%d.Buttons.F%d.Page%d", c, k, p);
                if (present && cfg_has_node(obj, node))
                    parseBlfButton(obj, c <= voip_cfg.console_count, entry, node);
                else
                    LOG_E("%s() Cannot add subscription for %d button", "processConsole", entry);
            }
    }
    pthread_mutex_unlock(&config_mutex);
}

// The caller must hold config_mutex, since readers use these pointers under it. An empty list is
// fine, because free accepts NULL.
static void drop_pickup_list(void)
{
    for (int i = 0; i < voip_cfg.pickup_notification.count; i++)
        free(voip_cfg.pickup_notification.numbers[i]);
    free(voip_cfg.pickup_notification.numbers);
    voip_cfg.pickup_notification.numbers = NULL;
    voip_cfg.pickup_notification.count = 0;
}

void processNotification(config_object *obj, int reason)
{
    const char *node = "config.Features.Pickup.Notification";
    if (!cfg_has_node(obj, node))
        return;
    char list[950] = "";
    pthread_mutex_lock(&config_mutex);
    cfg_read_bool(obj, node, "Enable", &voip_cfg.pickup_notification.enabled);
    int has_list = cfg_read_text(obj, node, "List", list, sizeof list);
    // The list is rebuilt under the mutex: the SIP engine reads it from its own threads.
    if (has_list) {
        drop_pickup_list();
        // Commas plus one is an upper limit, as strtok_r skips empty items: "101,,102" reserves
        // three slots and fills two. The count grows only with stored copies, so a failed strdup
        // leaves a shorter but valid list.
        int items = list[0] ? 1 : 0;
        for (const char *c = list; *c; c++)
            items += *c == ',';
        if (items) {
            voip_cfg.pickup_notification.numbers = (char **)calloc((size_t)items, sizeof(char *));
            char *save = NULL;
            char copy[sizeof list];
            memcpy(copy, list, sizeof copy);
            for (char *tok = strtok_r(copy, ",", &save); tok && voip_cfg.pickup_notification.numbers;
                 tok = strtok_r(NULL, ",", &save)) {
                char *dup = strdup(tok);
                if (!dup)
                    break;
                voip_cfg.pickup_notification.numbers[voip_cfg.pickup_notification.count++] = dup;
            }
        }
    }
    int enabled = voip_cfg.pickup_notification.enabled;
    pthread_mutex_unlock(&config_mutex);
    // Reason 6 comes from processNotify and asks for new subscriptions; the full read passes 5 and
    // needs none.
    if (reason == 6)
        set_reinit_flag(REINIT_BLF, 1);
    LOG_I("%s() Pickup notification settings was changed: Enable: %d, List: %s", "processNotification",
          enabled, list[0] ? list : "No parameter data");
}

// Copies the number out because a rebuild may free the stored string once the mutex is released.
// On -1 the buffer is not written.
int pickup_notification_number(int index, char *buf, size_t size)
{
    int r = -1;
    pthread_mutex_lock(&config_mutex);
    if (index >= 0 && index < voip_cfg.pickup_notification.count) {
        snprintf(buf, size, "%s", voip_cfg.pickup_notification.numbers[index]);
        r = 0;
    }
    pthread_mutex_unlock(&config_mutex);
    return r;
}
