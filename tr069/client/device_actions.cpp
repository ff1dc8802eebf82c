/* Device actions: reboot, factory reset, applying a download, preparing an upload, the
 * update-state file, and the handlers run around every session. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/config_store.h"
#include "cwmp/cwmp.h"
#include "model/diagnostics.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "phone/run_root.h"
#include "client/status_file.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

// Carries out what the ACS orders on the device and guards updates with a small state file. A
// download is accepted only while update_allowed finds "can update"; a firmware update that
// succeeds writes "need reboot", which refuses further downloads until client_main resets the
// state at the next start. Reboot and factory reset change the status file first, because
// startup_events reads it at the next start to choose its events. Device paths go through
// device_path, which gives an empty string when run_root_path fails.
static std::string device_path(const char *device)
{
    char path[512];
    return run_root_path(path, sizeof path, device) == 0 ? path : "";
}

int set_update_state(const char *state)
{
    std::string path = device_path(UPDATE_STATE_FILE);
    unlink(path.c_str());
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return -1;
    fputs(state, f);
    // Buffered text may reach the file only at fclose, so a full file system can show up here as
    // -1.
    return fclose(f) == 0 ? 0 : -1;
}

int update_allowed(void)
{
    FILE *f = fopen(device_path(UPDATE_STATE_FILE).c_str(), "r");
    if (!f)
        return 0;
    char line[64] = "";
    // The match is exact: set_update_state writes no newline, and a file with one after the text,
    // or no file at all, counts as not allowed.
    bool ok = fgets(line, sizeof line, f) && strcmp(line, "can update") == 0;
    fclose(f);
    return ok;
}

// Returns 0 or a nonzero code: 8 when updates are not allowed, 7 when the configuration archive
// cannot be moved or imported. For firmware the result of the command is passed on. A null type is
// handled as firmware.
int dm_indicate_download_file(DataModel *, const char *file, const char *type)
{
    INFO("Downloaded file %s of type '%s'\n", file, type);
    if (!update_allowed())
        return 8;
    if (!type || !strstr(type, "Vendor Configuration File")) {
        INFO("START UPGRADE\n");
        int code = CLIENT_EXEC("control", "firmware", "update", file);
        INFO("FINISH UPGRADE with code %d\n", code);
        if (code == 0)
            set_update_state("need reboot");
        return code;
    }
    std::string archive = device_path("/tmp/config.tar.gz");
    if (rename(file, archive.c_str()) != 0)
        return 7;
    INFO("Download stored in %s\n", "/tmp/config.tar.gz");
    int imported = CLIENT_EXEC("control", "configuration", "import", archive.c_str());
    /* Applied or refused, the archive has done its work: it may hold SIP passwords, and /tmp
     * is RAM. */
    if (unlink(archive.c_str()) != 0)
        ERROR("Can't remove storage file %s\n", "/tmp/config.tar.gz");
    if (imported != 0)
        return 7;
    set_update_state("can update");
    return 0;
}

int dm_indicate_upload_file(DataModel *, const char *file, const char *type)
{
    if (type && strstr(type, "Vendor Configuration File")) {
        /* The members a shell glob of the folder would give: entries not starting with ".". */
        std::string dir = device_path("/etc/config");
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (struct dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        // readdir gives no fixed order; sorting makes the member order the same for the same set
        // of names.
        std::sort(names.begin(), names.end());
        std::vector<const char *> argv = {"tar", "-czf", file, "-C", dir.c_str(), "--"};
        // argv points into the strings of names, so names must not change until client_exec has
        // returned. The "--" before them keeps a name that starts with a dash from being read as
        // an option.
        for (const std::string &n : names)
            argv.push_back(n.c_str());
        argv.push_back(nullptr);
        std::string cmd;
        for (size_t i = 0; argv[i]; i++)
            cmd += (i ? " " : "") + std::string(argv[i]);
        printf("CMD = %s\n", cmd.c_str());
        fflush(stdout);
        return client_exec(argv.data(), __func__, __LINE__) == 0 ? 0 : -1;
    }
    if (type && strstr(type, "Vendor Log File"))
        return 0;
    return -1;
}

int rebootHandler(CwmpContext *ctx, void *)
{
    INFO("** REBOOT DEVICE [command from ACS]! **\n");
    // The command key is stored before the save and the reboot, since the next start reads it to
    // report the reboot to the ACS.
    status_file_write(1, ctx->reboot_command_key, nullptr);
    pthread_mutex_lock(&config_mutex);
    CLIENT_EXEC("save");
    CLIENT_EXEC("save_tessaly.sh");
    CLIENT_EXEC("reboot");
    pthread_mutex_unlock(&config_mutex);
    return 0;
}

int factoryResetHandler(CwmpContext *, void *)
{
    pthread_mutex_lock(&config_mutex);
    INFO("** FACTORY RESET [command from ACS] **\n");
    /* A reset phone is new to the ACS: without the status file the next start sends
     * BOOTSTRAP, whatever URL it is given then. Saved first, so the flash copy follows. */
    if (status_file_remove() == 0)
        CLIENT_EXEC("save_tessaly.sh");
    // The reset runs even if the status file could not be removed.
    std::string script = device_path("/usr/bin/reset_config.sh");
    CLIENT_EXEC(script.c_str());
    INFO("** FACTORY RESET done **\n");
    pthread_mutex_unlock(&config_mutex);
    return 0;
}

void before_session_handler(CwmpContext *ctx, void *)
{
    static const char *const inform_parameters[] = {
        "InternetGatewayDevice.DeviceSummary",
        "InternetGatewayDevice.DeviceInfo.SpecVersion",
        "InternetGatewayDevice.DeviceInfo.HardwareVersion",
        "InternetGatewayDevice.DeviceInfo.SoftwareVersion",
        "InternetGatewayDevice.DeviceInfo.ProvisioningCode",
        "InternetGatewayDevice.ManagementServer.ConnectionRequestURL",
        "InternetGatewayDevice.ManagementServer.ParameterKey",
        "InternetGatewayDevice.WANDevice.1.WANConnectionDevice.1.WANIPConnection.1.ExternalIPAddress",
    };
    for (const char *p : inform_parameters)
        cwmp_add_inform_parameter(ctx, p);
    virtual_cfg_UpdateCalls();
}

void after_session_handler(CwmpContext *, void *)
{
    /* No diagnostic can be requested in this build (nothing writes DiagnosticsState). */
    if (diagnostics_requested())
        ERROR("Diagnostics requested, but none can run\n");
}
