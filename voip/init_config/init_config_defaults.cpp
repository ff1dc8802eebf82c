/* The configuration block and its built-in defaults. */
#include <string.h>

#include "init_config/init_config.h"
#include "core/mapped_ports.h"

// Defines the configuration records with the mutexes that guard them, and fills them with built-in
// values. load_default_config clears everything and then writes the values that differ from zero,
// so a field not named here starts at 0 or as an empty text. Configuration readers later overwrite
// only what an answer contains.
pthread_mutex_t config_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t reinit_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t vas_mutex = PTHREAD_MUTEX_INITIALIZER;

struct account_config accounts[VOIP_ACCOUNTS];
struct sip_profile profiles[VOIP_ACCOUNTS];
struct codec_settings codecs[VOIP_ACCOUNTS];
struct call_features call_features_records[VOIP_ACCOUNTS];
struct voip_globals voip_cfg;
int current_account = 1;

// Expects a zeroed record. ProxyServerMode is merely the configured mode; proxy_mode, the one in
// force, stays 0 here.
static void default_profile(struct sip_profile *p)
{
    p->ProxyServerMode = 2;
    p->ProxyServerControlPeriod = 60000;
    p->DialTimeout = 10;
    p->Interval = 1800;
    strcpy(p->user_text, "ZD-57xx");
    p->KeepAliveInterval = 30;
    p->udp_mtu = 1500;
    p->ReRegisterInterval = 30;
    p->TimerT1 = 500;
    p->TimerT2 = 4000;
    // 32000 is 64 times TimerT1, the usual SIP ratio.
    p->TimerB = 32000;
    p->UseReplaces = 1;
    p->TimerEnable = 1;
    p->TimerMinSE = 120;
    p->TimerSessionExpires = 1800;
}

void load_default_config(void)
{
    pthread_mutex_lock(&sip_mutex);
    // Local port records outlive the defaults: the SIP engine may hold them.
    struct sip_iport *iports[VOIP_ACCOUNTS];
    for (int i = 0; i < VOIP_ACCOUNTS; i++)
        iports[i] = profiles[i].iport;
    memset(accounts, 0, sizeof accounts);
    memset(profiles, 0, sizeof profiles);
    memset(codecs, 0, sizeof codecs);
    memset(call_features_records, 0, sizeof call_features_records);
    memset(&voip_cfg, 0, sizeof voip_cfg);
    for (int i = 0; i < VOIP_ACCOUNTS; i++) {
        // Has to come after the memset, which wiped the pointer saved above.
        profiles[i].iport = iports[i];
        default_profile(&profiles[i]);
        accounts[i].call_features = &call_features_records[i];
        accounts[i].profile = i;
        accounts[i].user_agent_port = 5060;
        voip_cfg.rtp_range[i].min = 30000;
        voip_cfg.rtp_range[i].max = 39900;
    }
    // The second account gets its own port so that it does not share 5060 with the first.
    accounts[1].user_agent_port = 5061;
    current_account = 1;
    pthread_mutex_unlock(&sip_mutex);
    // Done after sip_mutex is released. processAccounts later registers a port for each account.
    register_sip_port(0, 5060);
    register_sip_port(1, 5061);
}

// Never returns NULL: index 8 or -1 yields record 0, so a caller cannot tell a bad index from
// profile 0.
struct sip_profile *get_profile(int index)
{
    if (index < 0 || index >= VOIP_ACCOUNTS)
        index = 0;
    return &profiles[index];
}

struct codec_settings *get_codec_settings(int index)
{
    if (index < 0 || index >= VOIP_ACCOUNTS)
        index = 0;
    return &codecs[index];
}
