// Feature-event reports (as-feature-event NOTIFYs), single documents and multipart bodies: the
// request made by the stack's parser, then the body handed to the report parser as the NOTIFY
// handler hands it over, whole with its Content-Type or, for a multipart body, split into its
// parts by the stack. What a report names must be usable: numbers ended inside their fields,
// and the active services among those named. Input: two records, the Content-Type and the body.
#include <sofia-sip/msg_mime.h>

#include "fuzz_input.h"
#include "sip/ras/pbx_sip_ras.h"
#include "voip_sip_fuzz_support.h"

namespace {

void check(int rc, const ras_notify_data &data)
{
    if (rc != 0 && (data.active || data.present))
        abort();
    if (data.active & ~data.present)
        abort();
    for (const auto &number : data.number)
        if (!memchr(number, 0, sizeof number))
            abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    voip_fuzz::start_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t *type = nullptr, *body = nullptr;
    size_t type_len = 0, body_len = 0;
    if (!in.record(&type, &type_len) || !in.record(&body, &body_len))
        return 0;
    std::string content_type(reinterpret_cast<const char *>(type), type_len);
    if (content_type.find_first_of("\r\n") != std::string::npos)
        return 0;
    voip_fuzz::Request request(voip_fuzz::notify_head(RAS_EVENT), content_type,
                               std::string(reinterpret_cast<const char *>(body), body_len));
    sip_t const *sip = request.sip();
    if (!sip || !sip->sip_payload)
        return 0;

    su_home_t home[1] = {SU_HOME_INIT(home)};
    ras_notify_data whole = {};
    char *type_text =
        sip->sip_content_type ? sip_header_as_string(home, (sip_header_t const *)sip->sip_content_type) : nullptr;
    check(parse_ras_notify_xml_payload(sip->sip_payload->pl_data, sip->sip_payload->pl_len, type_text, &whole), whole);
    // Split as the stack splits it before the handler gets the message (the program's own
    // splitter refuses a body the stack's would mishandle).
    msg_multipart_t *parts =
        msg_multipart_parse(home, sip->sip_content_type, const_cast<sip_payload_t *>(sip->sip_payload));
    if (parts) {
        ras_notify_data split = {};
        check(parse_ras_notify_parts(parts, &split), split);
    }
    su_home_deinit(home);
    return 0;
}
