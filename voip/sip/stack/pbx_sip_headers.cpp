/* Extra header classes of the default SIP parser: P-Asserted-Identity, Remote-Party-ID, Mac. */
#include <stdlib.h>

#include <sofia-sip/msg_mclass.h>
#include <sofia-sip/msg_parser.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_parser.h>

#include "sip/pbx_sip.h"

#define LOG_SRC "pbx_sip"
#include "core/voip_log.h"

/* "Mac" is a header of our own: a generic (text-valued) class. The hash is the parser's hash
 * of the name (msg_header_name_hash("Mac")), which the parsing table looks headers up by. */
typedef msg_generic_t sip_mac_t;
#define sip_mac_d msg_generic_d
#define sip_mac_e msg_generic_e
enum { sip_mac_hash = 17185 };
// The stock macro leaves the critical flag to its default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
msg_hclass_t sip_mac_class[] = SIP_HEADER_CLASS_G(mac, "Mac", "", single);
#pragma GCC diagnostic pop

struct extra_class {
    msg_hclass_t *hc;
    const char *ok;
    const char *insert_failed;
    const char *update_failed;
};

static const struct extra_class extra_classes[] = {
    {sip_p_asserted_identity_class, "SIP parser can parse P-Asserted-Identity headers",
     "SIP parser are unable to parse P-Asserted-Idenftity headers (can't insert new header)",
     "SIP parser are unable to parse P-Asserted-Identity headers (can't update default parser)"},
    {sip_remote_party_id_class, "SIP parser can parse Remote-Party-Id headers",
     "SIP parser are unable to parse Remote-Party-Id headers (can't insert new header)",
     "SIP parser are unable to parse Remote-Party-Id headers (can't update default parser)"},
    {sip_mac_class, "SIP parser can parse Mac headers",
     "SIP parser are unable to parse Mac headers (can't insert new header)",
     "SIP parser are unable to parse Mac headers (can't update default parser)"},
};

int sip_register_header_classes(void)
{
    int failed = 0;
    for (size_t i = 0; i < sizeof extra_classes / sizeof extra_classes[0]; i++) {
        const struct extra_class *x = &extra_classes[i];
        // The default parser outlives a stack restart: a class added before stays.
        if (msg_hclass_offset(sip_default_mclass(), NULL, x->hc)) {
            LOG_I("%s", x->ok);
            continue;
        }
        msg_mclass_t *mc = msg_mclass_clone(sip_default_mclass(), 0, 0);
        if (!mc || msg_mclass_insert_header(mc, x->hc, 0) < 0) {
            free(mc);
            LOG_E("%s", x->insert_failed);
            failed++;
            continue;
        }
        if (sip_update_default_mclass(mc) < 0) {
            free(mc);
            LOG_E("%s", x->update_failed);
            failed++;
            continue;
        }
        LOG_I("%s", x->ok);
    }
    return failed;
}
