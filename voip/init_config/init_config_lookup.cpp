/* Lookup rule of the configuration readers and the value conversions. */
#include <stdlib.h>
#include <string.h>

#include "init_config/init_config.h"
#include "phone/cloak.h"

// Looks parameters up in a configuration tree and turns their text into flags, numbers or bounded
// strings. The readers leave the caller's variable untouched and return 0 when a parameter is
// absent, so stored settings survive a partial tree.
#define LOG_SRC "init_config"
#include "core/voip_log.h"

static const char CONFIG_PREFIX[] = "config.";

// The path is tried as given, then without its 7-character head, so "config.VoIP.X" also finds
// "VoIP.X". Only NULL counts as a miss; an empty string is a hit.
const char *cfg_value(config_object *obj, const char *node, const char *param)
{
    if (!obj || !node)
        return NULL;
    const char *v = obj->getValue(obj, node, param);
    if (!v && strncmp(node, CONFIG_PREFIX, sizeof CONFIG_PREFIX - 1) == 0)
        v = obj->getValue(obj, node + sizeof CONFIG_PREFIX - 1, param);
    return v;
}

int cfg_has_node(config_object *obj, const char *node)
{
    if (!obj || !node)
        return 0;
    if (obj->hasNode(obj, node))
        return 1;
    return strncmp(node, CONFIG_PREFIX, sizeof CONFIG_PREFIX - 1) == 0 &&
           obj->hasNode(obj, node + sizeof CONFIG_PREFIX - 1);
}

// Only the exact text "true" gives 1. "True" or "1" stores 0 and still returns 1, since the
// parameter was present.
int cfg_read_bool(config_object *obj, const char *node, const char *param, int *out)
{
    const char *v = cfg_value(obj, node, param);
    if (!v)
        return 0;
    *out = strcmp(v, "true") == 0;
    return 1;
}

int cfg_read_int(config_object *obj, const char *node, const char *param, int *out)
{
    const char *v = cfg_value(obj, node, param);
    if (!v)
        return 0;
    *out = atoi(v);
    return 1;
}

int cfg_read_text(config_object *obj, const char *node, const char *param, char *out, size_t size)
{
    const char *v = cfg_value(obj, node, param);
    if (!v || size == 0)
        return 0;
    strncpy(out, v, size - 1);
    // strncpy leaves no terminator when the value fills the space.
    out[size - 1] = '\0';
    return 1;
}

void cfg_decrypt_secret(char *field, size_t size)
{
    if (field[0] == '\0')
        return;
    // Works in place on the field; a failure is only logged.
    int rc = decryptConfigurationParameter(0, field, size);
    if (rc != 0)
        LOG_E("%s", getCryptoAPIError(rc));
}

size_t safe_strlen(const char *s)
{
    return s ? strlen(s) : 0;
}
