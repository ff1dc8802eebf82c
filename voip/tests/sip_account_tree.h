// Configuration trees of the SIP tests against real peers: account 1 registering at a
// registrar, every account on one local SIP port.
#ifndef VOIP_SIP_ACCOUNT_TREE_H
#define VOIP_SIP_ACCOUNT_TREE_H

#include "glue_fixture.h"

#include "phone/cloak.h"

namespace glue {

inline std::string encrypted(const std::string &secret)
{
    char buf[512];
    snprintf(buf, sizeof buf, "%s", secret.c_str());
    if (encryptConfigurationParameter(0, buf, sizeof buf) != 0)
        return "";
    return buf;
}

// Account 1 (number and user 1001) registering at registrar; every account on one local port.
inline std::string register_tree(int port, const std::string &transport, const std::string &registrar,
                                 const std::string &password, int interval = 60)
{
    std::string tree = default_tree();
    for (int a = 1; a <= 8; a++)
        tree = tree_set(tree, "config.VoIP.Accounts.Account" + std::to_string(a) + ".SIP.Common UserAgentPort",
                        std::to_string(port));
    const std::string acc = "config.VoIP.Accounts.Account1.SIP.";
    tree = tree_set(tree, acc + "Common Transport", transport);
    tree = tree_set(tree, acc + "Common AuthUsername", "1001");
    tree = tree_set(tree, acc + "Common AuthPassword", encrypted(password));
    tree = tree_set(tree, acc + "Proxy.Common ProxyServerMode", "parking");
    tree = tree_set(tree, acc + "Proxy.ProxyList.Proxy1 ProxyServer", registrar);
    tree = tree_set(tree, acc + "Proxy.ProxyList.Proxy1 RegistrationServer", registrar);
    tree = tree_set(tree, acc + "Proxy.Registration Enable", "true");
    tree = tree_set(tree, acc + "Proxy.Registration Interval", std::to_string(interval));
    tree = tree_set(tree, acc + "Proxy.Registration ReRegisterInterval", "2");
    return tree_set(tree, "config.Trace.Common Mode", "voip.trace");
}

}  // namespace glue

#endif
