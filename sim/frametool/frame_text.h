/* Frame tool texts: module and number arguments, payload building, frame lines and the
 * configuration item codec. */
#ifndef FRAME_TEXT_H
#define FRAME_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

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

/* "src=5 dst=6 seq=1 len=4 cmd=80 hex=50010203 # VOIP module -> Phone module: eKeyPhone" */
std::string frame_line(const uint8_t *frame);

/* Configuration items as the configuration client encodes them: after the command byte,
 * u32 count, then count items of three fields (node, parameter, value); a field is a u32
 * length and its bytes, or the length 0xFFFFFFFF for none. */
struct config_item {
    std::string node, param, value;
    bool has_param = false, has_value = false;
};

void config_encode(std::vector<uint8_t> &out, const std::vector<config_item> &items);
/* Decodes items from p (just after the command byte). Returns 0, or -1 when malformed. */
int config_decode(const uint8_t *p, size_t len, std::vector<config_item> &items);

/* One output line per item: "node<TAB>param<TAB>value", or "node" alone for a node without
 * parameters; "(none)" for a missing value; bytes that would break the line are escaped
 * (\\ \t \n \r, \xNN for other control bytes). */
std::string config_item_line(const config_item &item);

#endif
