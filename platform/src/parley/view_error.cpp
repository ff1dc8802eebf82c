// Readable log line for the broker's error notices.
#include "phone/parley.h"
#include "phone/sundry.h"

namespace {

// Turns the payload of a broker error notice into one error-level log line: the first byte is
// looked up as a code, the second is printed as its argument, and a code without its own text
// reads "error".
const char *error_text(uint8_t code)
{
    switch (code) {
    case BROKER_ERR_UNKNOWN_GROUP:
        return "unknown group";
    case BROKER_ERR_UNKNOWN_DST:
        return "unknown destination";
    case BROKER_ERR_BAD_HEADER:
        return "bad header";
    default:
        return "error";
    }
}

}  // namespace

extern "C" void ViewError(const uint8_t *payload, uint32_t len)
{
    if (!payload || len == 0) {
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "parley", __LINE__, "error notice without a code");
        return;
    }
    if (len == 1) {
        logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "parley", __LINE__, "error notice: %s (code 0x%02X)",
                 error_text(payload[0]), payload[0]);
        return;
    }
    // Reached only with two or more bytes, so payload[1] exists; a second byte of 10 prints as
    // "argument 10 = 0x0A", and later bytes are ignored.
    logWrite(LOG_SINK_DEFAULT, LOG_FLAG_ERROR, "parley", __LINE__,
             "error notice: %s (code 0x%02X, argument %u = 0x%02X)", error_text(payload[0]), payload[0],
             payload[1], payload[1]);
}
