/* SIP-T ISUP bodies (ITU-T Q.763): the builders of IAM, ACM, REL, CPG and ANM, and the Q.850
 * release cause of a clear reason with its text. Callers send the bytes as
 * ISUP_CONTENT_TYPE next to the SDP. */
#ifndef VOIP_PBX_ISUP_H
#define VOIP_PBX_ISUP_H

#include <stddef.h>
#include <stdint.h>

#define ISUP_CONTENT_TYPE "application/ISUP;version=itu-t92+"
#define ISUP_BUFFER_SIZE 270

/* Input of Make_IAM; numbers are digit texts (NULL reads as empty). */
struct isup_iam {
    const char *calling;
    const char *called;
    int calling_noa;   /* 3 with a caller prefix, else 1 */
    int called_noa;    /* 2 */
    int category;      /* calling party's category */
    int restricted;    /* presentation restricted: 0 or 1 */
};

/* A redirection number: decimal digits and nature of address (2 unknown, 3 national,
 * 4 international). */
struct isup_number {
    const char *digits;
    int noa;
};

/* Each builder writes into buf (size bytes) and returns the bytes written; 0, with nothing
 * written, when the message would not fit. */
size_t Make_IAM(uint8_t *buf, size_t size, const struct isup_iam *in);
/* cause 0: none. number NULL: none (cause and flag are then ignored when there is one). */
size_t Make_ACM(uint8_t *buf, size_t size, int cause, const struct isup_number *number, int backward_flag,
                uint8_t diversion);
size_t Make_REL(uint8_t *buf, size_t size, int cause);
size_t Make_CPG(uint8_t *buf, size_t size, const struct isup_number *number, uint8_t event, uint8_t notification);
size_t Make_ANM(uint8_t *buf, size_t size);

/* Q.850 cause of a clear reason of a call record (16 for reasons outside 3..21). */
int release_cause_of(int clear_reason);
const char *release_cause_text(int clear_reason);
/* Text of a cause by its low seven bits; "?%02X" for one the table lacks (a per-thread buffer). */
const char *q850_cause_text(int cause);

#endif
