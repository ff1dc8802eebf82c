/* Full read of credentials, services and media of the accounts, and program-wide settings. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "init_config/init_config.h"
#include "core/mapped_ports.h"

// Copies credentials, SIP ports, service modes and media settings from a configuration answer into
// the account, profile and program-wide records. Accounts count from 0 in memory and from 1 in
// node names. A parameter missing from the answer leaves its field as it was, unless the code
// resets that field first. processDefaultAccount and processUseCheckSync take config_mutex
// themselves, so a caller must not already hold it.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

#define ACC_NODE "config.VoIP.Accounts.Account%d"

void processAccounts(config_object *obj)
{
    char node[160];
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        struct account_config *a = &accounts[n];
        a->call_features = &call_features_records[n];
        a->profile = n;

        snprintf(node, sizeof node, ACC_NODE ".SIP.Common", n + 1);
        cfg_read_text(obj, node, "AuthUsername", a->AuthUsername, sizeof a->AuthUsername);
        // Decrypts only a value that was just read. The field holds plain text afterwards and must
        // not go through decryption a second time.
        if (cfg_read_text(obj, node, "AuthPassword", a->AuthPassword, sizeof a->AuthPassword))
            cfg_decrypt_secret(a->AuthPassword, sizeof a->AuthPassword);
        const char *v = cfg_value(obj, node, "UserAgentPort");
        long port = v ? strtol(v, NULL, 10) : 0;
        // A missing, non-numeric or out-of-range port falls back to 5060: "70000" gives 5060,
        // "5070" stays 5070.
        if (port < 1 || port > 65535)
            port = 5060;
        a->user_agent_port = (int)port;
        register_sip_port(n, (int)port);

        pthread_mutex_lock(&config_mutex);
        // Zeroing puts each service at VAS_DISABLED with no number or codes, so nothing from an
        // earlier read carries over.
        for (int s = 0; s < VOIP_SERVICES; s++)
            memset(&a->vas[s], 0, sizeof a->vas[s]);
        pthread_mutex_unlock(&config_mutex);
        clearVASRemoteActions(n);
        processSupplementaryServices(obj, n);

        processAccountSrtp(obj, a, n);
        processAccountRtp(obj, a, n);

        snprintf(node, sizeof node, ACC_NODE ".SIP.Proxy.Registration", n + 1);
        // Cleared first because cfg_read_bool leaves the field alone when Enable is absent; no
        // parameter therefore means no registration.
        a->registration_enabled = 0;
        cfg_read_bool(obj, node, "Enable", &a->registration_enabled);
    }
}

void processAccountStun(config_object *obj, int account)
{
    char node[128];
    snprintf(node, sizeof node, ACC_NODE ".STUN", account + 1);
    pthread_mutex_lock(&sip_mutex);
    cfg_read_bool(obj, node, "Enable", &profiles[account].stun_enabled);
    // Interval and server are shared by the whole program. processVoipCommon reads the accounts in
    // turn, so the last one carrying a value wins.
    cfg_read_int(obj, node, "Interval", &voip_cfg.stun_interval);
    cfg_read_text(obj, node, "Server", voip_cfg.stun_server, sizeof voip_cfg.stun_server);
    pthread_mutex_unlock(&sip_mutex);
}

void processVoipCommon(config_object *obj)
{
    for (int n = 0; n < VOIP_ACCOUNTS; n++) {
        processAccountStun(obj, n);
        processAccountDtmf(obj, n);
    }
    const char *node = "config.VoIP.Accounts.Common";
    if (!cfg_has_node(obj, node))
        return;
    LOG_I("%s() common settings was changed\n", "processVoipCommon");
    int def;
    // Kept 0-based here, while current_account keeps the number as configured: DefaultAccount 3
    // gives index 2 and current_account 3.
    if (cfg_read_int(obj, node, "DefaultAccount", &def))
        voip_cfg.default_account_index = def - 1;
}

void processDefaultAccount(config_object *obj)
{
    pthread_mutex_lock(&config_mutex);
    cfg_read_int(obj, "config.VoIP.Accounts.Common", "DefaultAccount", &current_account);
    pthread_mutex_unlock(&config_mutex);
}

void processUseCheckSync(config_object *obj)
{
    pthread_mutex_lock(&config_mutex);
    cfg_read_bool(obj, "config.System.Autoprovision.Common", "UseCheckSync", &voip_cfg.check_sync);
    pthread_mutex_unlock(&config_mutex);
}

void processQoS(config_object *obj)
{
    cfg_read_int(obj, "config.Network.QoS", "RTP", &voip_cfg.rtp_dscp);
    cfg_read_int(obj, "config.Network.QoS", "SIP", &voip_cfg.sip_dscp);
}
