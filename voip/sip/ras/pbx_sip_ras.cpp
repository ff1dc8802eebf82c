/* Feature codes of the remote supplementary services: each pending server action is dialled as
 * a short service call ("RemoteOnCode" followed by the forward number, or "RemoteOffCode"). Runs
 * on the caller's thread: the main thread during re-initialisation, the stack thread after a
 * registration or a server report. */
#include <stdio.h>
#include <string.h>

#include "core/pbx_itc.h"
#include "core/pbx_ports.h"
#include "sip/pbx_sip.h"
#include "sip/ras/pbx_sip_ras.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* Codes, numbers and the dialled text keep the 127 characters of their settings. */
#define RAS_TEXT 128

static int valid_account(int account)
{
    return account >= 0 && account < SIP_ACCOUNTS;
}

void send_vas_remote_code_with(int account, int service, const char *number)
{
    if (!valid_account(account) || service < VAS_CFU || service > VAS_CLIR)
        return;
    int action = getVASRemoteAction(account, service);
    if (action == 0)
        return;
    char on[RAS_TEXT], off[RAS_TEXT];
    getVASRemoteOnCode(account, service, on, sizeof on);
    getVASRemoteOffCode(account, service, off, sizeof off);
    if (!on[0] || !off[0])
        return;
    char uri[RAS_TEXT];
    if (action == 1 && service <= VAS_CFNR) {
        char stored[RAS_TEXT];
        if (!number || !number[0]) {
            getVASNumber(account, service, stored, sizeof stored);
            number = stored;
        }
        int n = snprintf(uri, sizeof uri, "%s%s", on, number);
        if (n < 0 || (size_t)n >= sizeof uri) {
            // A cut number would forward calls somewhere else.
            LOG_E("%s(): account: %d, code and number longer than %d characters, not dialled", "sendVASRemoteCode",
                  account, RAS_TEXT - 1);
            return;
        }
    } else if (action == 1) {
        snprintf(uri, sizeof uri, "%s", on);
    } else {
        snprintf(uri, sizeof uri, "%s", off);
    }
    LOG_I("%s(): account: %d, URI: %s", "sendVASRemoteCode", account, uri);
    create_outgoing_call(account, uri, 1);
}

void sendVASRemoteCode(int account, int service)
{
    send_vas_remote_code_with(account, service, NULL);
}

void initVASRemote(int account)
{
    LOG_I("%s(): Account: %d", "initVASRemote", account);
    if (!valid_account(account))
        return;
    for (int s = VAS_CFU; s <= VAS_CLIR; s++)
        sendVASRemoteCode(account, s);
    struct itc_task task = ITC_TASK_INIT("ras");
    if (itc_task_init(&task) < 0) {
        LOG_E("%s(): account %d: no RAS event sent", "initVASRemote", account);
        return;
    }
    itc_send_ras_event(&task, "sip", account);
    itc_task_close(&task);
}

void initVASRemoteForLines(uint8_t line_flags)
{
    for (int a = 0; a < SIP_ACCOUNTS; a++) {
        if (!(line_flags & (1u << a)))
            continue;
        initVASRemote(a);
        line_flags &= (uint8_t)~(1u << a);
    }
    set_reinit_flag(REINIT_VAS, line_flags);
}

void switch_off_remote_services(int mark)
{
    for (int a = 0; a < SIP_ACCOUNTS; a++) {
        if (!accounts[a].enabled)
            continue;
        for (int s = VAS_CFU; s <= VAS_CLIR; s++) {
            if (getVASMode(a, s) != VAS_REMOTE)
                continue;
            char off[RAS_TEXT];
            getVASRemoteOffCode(a, s, off, sizeof off);
            if (off[0])
                create_outgoing_call(a, off, 1);
            if (mark == 0) {
                setVASRemoteAction(a, s, 1);
                set_line_flag(a);
            }
        }
    }
}
