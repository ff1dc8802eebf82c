/* The text form of a configuration tree: the daemon's tree file and test fixtures.
 *
 * One line per item: "node param value", or "node param" (empty value), or "node" alone
 * (a node without parameters). Node and parameter are runs of printable characters without
 * blanks; the value is the rest of the line, blanks inside it kept, unescaped blanks at
 * its ends dropped. Escapes in values: \n newline, \t tab, \r carriage return, \\ backslash,
 * \xHH any byte (written for other control bytes and for blanks at the ends of a value).
 * Lines whose first non-blank character is '#' and blank lines are ignored. */
#ifndef PHONE_CONFIG_TEXT_H
#define PHONE_CONFIG_TEXT_H

#include "phone/config_codec.h"

/* 1 when text may serve as a node path or parameter name in the tree file: not empty, no
 * blanks, no control bytes, no backslash, no leading '#'; node paths also have no empty
 * component (no leading, trailing or doubled '.'). */
int config_text_valid_node(const std::string &text);
int config_text_valid_param(const std::string &text);

std::string config_text_escape(const std::string &value);
/* Returns 0, or -1 for a broken escape. */
int config_text_unescape(const std::string &text, std::string *value);

/* Parses one line (without its newline). Returns 1 with *item filled, 0 for a blank or
 * comment line, -1 for a malformed line. */
int config_text_parse_line(const std::string &line, config_item *item);
/* The line of an item (without newline); node must be set. */
std::string config_text_format_line(const config_item &item);

/* Parses a whole text. Returns 0, or -1 with *bad_line (1-based) set. */
int config_text_parse(const std::string &text, std::vector<config_item> *items, int *bad_line);

/* A payload of command cmd carrying the items of text, for loading fixtures into a
 * config_object; empty when the text is malformed. */
std::vector<uint8_t> config_text_to_payload(uint8_t cmd, const std::string &text);

#endif
