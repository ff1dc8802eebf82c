/* DataModel slots over the navigator: path handling, values, counts, instances. */
#include "model/dm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "model/dm_navigator/navigator.h"
#include "model/pattern.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

/* Copies and cuts a path, checks its root and asks the navigator: its result. */
static int navigate(const char *path, int action, char **result)
{
    // split_path overwrites the dots in its input, so the caller's path is copied first. The
    // segments point into this buffer and are valid only until navigate returns.
    char copy[NAV_PATH_MAX + 1];
    // A path that is too long is refused rather than shortened, since a shortened one could name a
    // different parameter.
    if (!path || strlen(path) > NAV_PATH_MAX)
        return -1;
    snprintf(copy, sizeof copy, "%s", path);
    char *segments[NAV_SEGMENTS_MAX];
    int n = split_path(copy, segments);
    if (n < 1 || strcmp(segments[0], "InternetGatewayDevice") != 0) {
        ERROR("Root is not InternetGatewayDevice\n");
        return -1;
    }
    // The root name is dropped, so a bare "InternetGatewayDevice." passes a count of 0 and gets
    // -1, the answer for an object.
    return ProcessIGD(n - 1, segments + 1, nullptr, 0, result, action);
}

static int get_value(DataModel *dm, const char *path, unsigned line, char **value)
{
    char *text = nullptr;
    int r = navigate(path, NAV_GET, &text);
    // A failed read still returns 0 with *value set to an empty text. The failure is carried by
    // the fault in the context, so the return value alone does not show it.
    if (r != 0) {
        ERROR("GetParam Error\n");
        cwmp_set_fault(dm->context, 9005, "Invalid parametr", 0);
        free(text);
        text = nullptr;
    }
    *value = cwmp_temp_strdup(dm->context, text ? text : "");
    free(text);
    DEBUG("GetParamValue:%s@line:%d,value:'%s'\n", path, (int)line, *value ? *value : "");
    return 0;
}

static int ask_count(const char *path)
{
    char count_path[NAV_PATH_MAX + 1];
    size_t len = path ? strlen(path) : 0;
    // The final dot goes so that the suffix joins the table name:
    // "InternetGatewayDevice.LANDevice." becomes "InternetGatewayDevice.LANDeviceNumberOfEntries".
    if (len && path[len - 1] == '.')
        len--;
    if (len + strlen("NumberOfEntries") > NAV_PATH_MAX)
        return 0;
    snprintf(count_path, sizeof count_path, "%.*sNumberOfEntries", (int)len, path);
    DEBUG("GetCount query: [%s]\n", count_path);
    // A second copy is needed because split_path cuts its input, while navigate below still needs
    // count_path whole.
    char cut[NAV_PATH_MAX + 1];
    snprintf(cut, sizeof cut, "%s", count_path);
    char *seg[NAV_SEGMENTS_MAX];
    int n = split_path(cut, seg);
    // Paths such as
    // InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.PreSharedKeyNumberOfEntries have six
    // segments and get the fixed count 10 without asking the navigator.
    if (n == 6 && strcmp(seg[1], "LANDevice") == 0 && strcmp(seg[3], "WLANConfiguration") == 0 &&
        strcmp(seg[5], "PreSharedKeyNumberOfEntries") == 0)
        return 10;
    char *text = nullptr;
    int r = navigate(count_path, NAV_GET, &text);
    int count = 0;
    if (r != 0)
        ERROR("GetParam Error\n");
    else if (text)
        count = atoi(text);
    free(text);
    return count;
}

/* Counts asked between start_params and stop_params, by table path: a walk checks every
 * instance against its table's count, and some counts are a configuration request each.
 * Session thread only (the session lock is held). */
static std::map<std::string, int> *held_counts;

static int count_objects(DataModel *, const char *path, unsigned)
{
    if (!held_counts)
        return ask_count(path);
    std::string table(path ? path : "");
    // With the dot added, both spellings of a table path share one held count.
    if (!table.empty() && table.back() != '.')
        table += '.';
    auto it = held_counts->find(table);
    // Whatever ask_count returns is held, including the 0 of a failed read, and stays until
    // stop_params or the next start_params.
    if (it == held_counts->end())
        it = held_counts->emplace(table, ask_count(path)).first;
    return it->second;
}

/* Instances are numbered 1 to the table's count: path ends in the instance segment and ".". */
static int object_exists(DataModel *dm, const char *path, unsigned line)
{
    size_t len = path ? strlen(path) : 0;
    if (len < 2 || path[len - 1] != '.')
        return 0;
    // Walks back to the start of the last segment. For "InternetGatewayDevice.WANDevice.2." the
    // number is 2 and the table "InternetGatewayDevice.WANDevice.", so the object exists when the
    // count is at least 2.
    size_t start = len - 1;
    while (start > 0 && path[start - 1] != '.')
        start--;
    int number;
    if (start == 0 || !pattern_instance_number(path + start, len - 1 - start, &number) || number < 1)
        return 0;
    std::string table(path, start);
    return number <= count_objects(dm, table.c_str(), line);
}

static void start_params(DataModel *)
{
    // A start without a stop before it drops the old counts here, so each walk begins empty.
    delete held_counts;
    held_counts = new std::map<std::string, int>;
}

static void stop_params(DataModel *)
{
    delete held_counts;
    held_counts = nullptr;
}

DataModel *datamodel_new(void)
{
    // The zeroed slots matter: those not filled below, such as setParameterValue and addObject,
    // stay NULL and are answered by the dispatch wrappers.
    DataModel *dm = (DataModel *)calloc(1, sizeof *dm);
    if (!dm)
        return nullptr;
    dm->getParameterValue = get_value;
    dm->objectExists = object_exists;
    dm->countObjects = count_objects;
    // Instances run from 1 without gaps, so the count is also the last instance number.
    dm->lastObjectId = count_objects;
    dm->start_params = start_params;
    dm->stop_params = stop_params;
    dm->indicateDownload = dm_indicate_download_file;
    dm->indicateUpload = dm_indicate_upload_file;
    return dm;
}
