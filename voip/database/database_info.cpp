/* Tables this program only reads: board information, DHCP options, LLDP policy, consoles. */
#include "database/database_internal.h"

#include <string.h>

#include "core/voip_log.h"

// Runs fixed SELECTs on the monitoring databases and hands the results to callers as structs, text
// or a count. sql_exec passes rows to a handler, which writes into the object given as its
// argument. The sql_get functions put defaults in that object first, because an empty table never
// reaches the handler. When a query gives several rows, later ones overwrite earlier ones.
#define LOG_SRC "database"

// Columns are matched by name, so their order in the SELECT does not matter; a NULL value is
// stored as empty text.
static int row_board(void *arg, int ncol, char **values, char **names)
{
    board_info *info = (board_info *)arg;
    for (int c = 0; c < ncol; c++) {
        const char *v = values[c] ? values[c] : "";
        if (strcmp(names[c], "BoardType") == 0)
            copy_text(info->BoardType, sizeof info->BoardType, v);
        else if (strcmp(names[c], "ActiveImageVersion") == 0)
            copy_text(info->ActiveImageVersion, sizeof info->ActiveImageVersion, v);
        else if (strcmp(names[c], "FactoryBaseMac") == 0)
            copy_text(info->FactoryBaseMac, sizeof info->FactoryBaseMac, v);
    }
    return 0;
}

// The lengths are those of the database's texts before copy_text cuts them to fit, in the order
// type, version, MAC.
struct board_raw {
    board_info info;
    size_t lengths[3];
};

static int row_board_raw(void *arg, int ncol, char **values, char **names)
{
    board_raw *raw = (board_raw *)arg;
    row_board(&raw->info, ncol, values, names);
    for (int c = 0; c < ncol; c++) {
        size_t n = values[c] ? strlen(values[c]) : 0;
        if (strcmp(names[c], "BoardType") == 0)
            raw->lengths[0] = n;
        else if (strcmp(names[c], "ActiveImageVersion") == 0)
            raw->lengths[1] = n;
        else if (strcmp(names[c], "FactoryBaseMac") == 0)
            raw->lengths[2] = n;
    }
    return 0;
}

// Fills info even when the query fails: a field left empty gets its fallback text, and the nonzero
// rc is still returned.
int sql_get_factory_info(board_info *info)
{
    if (!info) {
        LOG_E("%s: wrong data recieving buffer\n", "sql_get_factory_info");
        return -1;
    }
    board_raw raw;
    memset(&raw, 0, sizeof raw);
    int rc = sql_exec(DB_MONITORING, "SELECT BoardType, ActiveImageVersion, FactoryBaseMac FROM Information;",
                      NULL, 0, row_board_raw, &raw);
    if (rc != 0)
        LOG_E("%s()", "sql_get_factory_info");
    static const char *const fallback[3] = {"Unknown board name", "Unknown version", "Unknown MAC"};
    char *fields[3] = {raw.info.BoardType, raw.info.ActiveImageVersion, raw.info.FactoryBaseMac};
    // A value that does not fit in 128 bytes with its terminator counts as missing: 127 characters
    // are kept, 128 give the fallback instead of a cut text.
    for (int i = 0; i < 3; i++)
        if (fields[i][0] == '\0' || raw.lengths[i] >= 128)
            copy_text(fields[i], 128, fallback[i]);
    *info = raw.info;
    return rc;
}

struct text_out {
    char *buf;
    size_t size;
};

static int row_text(void *arg, int ncol, char **values, char **names)
{
    text_out *out = (text_out *)arg;
    if (ncol > 0)
        copy_text(out->buf, out->size, values[0]);
    return 0;
}

// An option without a row is a success with an empty buf, so callers must look at the text as well
// as the 0.
int sql_get_dhcp_option(int option_id, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    text_out out = {buf, size};
    sql_param params[] = {p_int(":opt", option_id)};
    if (sql_exec(DB_MONITORING, "SELECT Value FROM DHCPOptions WHERE optId = :opt;", params, 1, row_text, &out) !=
        0) {
        LOG_E("%s()", "sql_get_dhcp_option");
        return -1;
    }
    return 0;
}

static int row_lldp(void *arg, int ncol, char **values, char **names)
{
    lldp_voice_policy *p = (lldp_voice_policy *)arg;
    for (int c = 0; c < ncol; c++) {
        // A NULL column keeps the 0 set before the query.
        if (!values[c])
            continue;
        if (strcmp(names[c], "Defined") == 0)
            p->Defined = (int32_t)strtol(values[c], NULL, 10);
        else if (strcmp(names[c], "DSCP") == 0)
            p->DSCP = (int32_t)strtol(values[c], NULL, 10);
    }
    return 0;
}

int sql_get_lldp_dscp(lldp_voice_policy *policy)
{
    if (!policy)
        return -1;
    // An empty table leaves no row to read: no policy is defined.
    policy->Defined = 0;
    policy->DSCP = 0;
    if (sql_exec(DB_MONITORING, "SELECT Defined, DSCP FROM LLDP;", NULL, 0, row_lldp, policy) != 0) {
        LOG_E("%s()", "sql_get_lldp_dscp");
        return -1;
    }
    return 0;
}

int sql_get_count_run_console(void)
{
    // row_int leaves count alone when it gets no value, so a count still at -1 means nothing was
    // read and is treated as a failure; no matching console gives 0.
    int64_t count = -1;
    sql_param params[] = {p_text(":state", "App runing")};
    if (sql_exec(DB_MONITORING_CONSOLE, "SELECT count(*) FROM Consoles WHERE state = :state;", params, 1, row_int,
                 &count) != 0 ||
        count < 0) {
        LOG_E("%s()", "sql_get_count_run_console");
        return -1;
    }
    return (int)count;
}
