/* Frame tool texts: module and number arguments, payload building, frame lines and the
 * configuration item codec. */
#ifndef FRAME_TEXT_H
#define FRAME_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "phone/config_codec.h"

/* A module id (0-15) or group (0x80-0xFF) by number ("5", "0x81") or short name ("voip").
 * Returns 0 and sets *id, or -1. */
int frame_parse_target(const char *text, uint8_t *id);

/* A number in decimal or 0x hex within [lo, hi]. Returns 0 or -1. */
int frame_parse_number(const char *text, long long lo, long long hi, long long *out);

/* The device socket path of a module id ("/var/run/voip.sock"), or "" for none. */
std::string frame_socket_path(uint8_t module_id);

/* Appends the bytes of hex text (pairs of digits; blanks, ':' and '-' between pairs allowed).
 * Returns 0 or -1. */
int frame_append_hex(std::vector<uint8_t> &out, const char *hex);

/* Appends a little-endian integer of n bytes. */
void frame_append_le(std::vector<uint8_t> &out, unsigned long long v, int n);

/* Bytes as lowercase hex without blanks ("50010203"). */
std::string frame_hex(const uint8_t *bytes, size_t len);

/* "src=5 dst=6 seq=1 len=4 cmd=80 hex=50010203 # VOIP module -> Phone module: eKeyPhone" */
std::string frame_line(const uint8_t *frame);

/* The items of a configuration answer (payload from its command byte) for printing: as
 * config_codec_decode, but the item count must be there and every item must name a node.
 * Returns 0, or -1 when malformed. */
int frame_decode_config_answer(const uint8_t *payload, size_t len, std::vector<config_item> *items);

/* One output line per item: "node<TAB>param<TAB>value", or "node" alone for a node without
 * parameters; "(none)" for a missing value; each field escaped as in the tree file
 * (config_text_escape: \\ \t \n \r, \xNN for other control bytes and blanks at the ends). */
std::string config_item_line(const config_item &item);

#endif
