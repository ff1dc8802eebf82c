/* DataModel slots over the navigator: path handling, values, counts. */
#include "dm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cwmp.h"
#include "datamodel.h"
#include "dm_navigator/navigator.h"
#include "trace.h"
#include "virtual_cfg.h"

/* Copies and cuts a path, checks its root and asks the navigator: its result. */
static int navigate(const char *path, int action, char **result)
{
    char copy[NAV_PATH_MAX + 1];
    // Longer paths are refused here, so the copy below is never cut short.
    if (!path || strlen(path) > NAV_PATH_MAX)
        return -1;
    snprintf(copy, sizeof copy, "%s", path);
    char *segments[NAV_SEGMENTS_MAX];
    int n = split_path(copy, segments);
    if (n < 1 || strcmp(segments[0], "InternetGatewayDevice") != 0) {
        ERROR("Root is not InternetGatewayDevice\n");
        return -1;
    }
    // The navigator gets the path without its root, so a path of three segments arrives as two. No
    // value is passed, as this file only reads.
    return ProcessIGD(n - 1, segments + 1, nullptr, 0, result, action);
}

static int get_value(DataModel *dm, const char *path, unsigned line, char **value)
{
    char *text = nullptr;
    int r = navigate(path, NAV_GET, &text);
    if (r != 0) {
        ERROR("GetParam Error\n");
        // The return value stays 0 on failure; the caller learns of it from the fault in the
        // context and gets an empty text.
        cwmp_set_fault(dm->context, 9005, "Invalid parametr", 0);
        free(text);
        text = nullptr;
    }
    *value = cwmp_temp_strdup(dm->context, text ? text : "");
    free(text);
    DEBUG("GetParamValue:%s@line:%d,value:'%s'\n", path, (int)line, *value ? *value : "");
    return 0;
}

static int count_objects(DataModel *, const char *path, unsigned)
{
    char count_path[NAV_PATH_MAX + 1];
    size_t len = path ? strlen(path) : 0;
    // The name is joined without the last dot: InternetGatewayDevice.LANDevice. asks for
    // InternetGatewayDevice.LANDeviceNumberOfEntries.
    if (len && path[len - 1] == '.')
        len--;
    if (len + strlen("NumberOfEntries") > NAV_PATH_MAX)
        return 0;
    snprintf(count_path, sizeof count_path, "%.*sNumberOfEntries", (int)len, path);
    DEBUG("GetCount query: [%s]\n", count_path);
    char cut[NAV_PATH_MAX + 1];
    // A second copy is cut, since count_path has to stay whole for navigate.
    snprintf(cut, sizeof cut, "%s", count_path);
    char *seg[NAV_SEGMENTS_MAX];
    int n = split_path(cut, seg);
    // Pre-shared keys always count 10, without asking the navigator:
    // InternetGatewayDevice.LANDevice.1.WLANConfiguration.1.PreSharedKey. gives these six
    // segments.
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

static int object_exists(DataModel *, const char *, unsigned)
{
    // Every path is reported as existing, so a wrong one shows only when it is read or counted.
    return 1;
}

static void no_op(DataModel *) {}

DataModel *datamodel_new(void)
{
    DataModel *dm = (DataModel *)calloc(1, sizeof *dm);
    if (!dm)
        return nullptr;
    dm->getParameterValue = get_value;
    dm->objectExists = object_exists;
    dm->countObjects = count_objects;
    // The count doubles as the last id, which holds as long as instances are numbered from 1
    // without gaps.
    dm->lastObjectId = count_objects;
    dm->start_params = no_op;
    dm->stop_params = no_op;
    dm->indicateDownload = dm_indicate_download_file;
    dm->indicateUpload = dm_indicate_upload_file;
    return dm;
}
