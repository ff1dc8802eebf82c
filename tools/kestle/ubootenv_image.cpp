// U-Boot environment image: bank rules, parsing and serialising a bank's data area.
#include "ubootenv_image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "crc32.h"

namespace {

// Interprets and builds the two-bank environment image purely in memory, leaving flash access to
// its callers. Each bank starts with a little-endian CRC-32 over its data area, then a flag byte
// the CRC does not cover. For reading, CRCs and flags select the current bank and its data is
// parsed into a growing list; for writing, a list is serialised into the other bank with a fresh
// CRC and flag. Pointers from ubootenv_find point into the list's array and hold only until it
// grows or is freed.
uint32_t read_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void write_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int list_append(ubootenv_list *list, const char *name, size_t name_len, const char *value,
                size_t value_len)
{
    // Capacity goes 64, 128, 256 and so on. When realloc fails the old array stays in the list, so
    // the caller's ubootenv_list_free still releases it. The name and value lengths are not
    // checked here; ubootenv_parse does that first.
    if (list->count == list->cap) {
        size_t cap = list->cap ? list->cap * 2 : 64;
        void *p = realloc(list->vars, cap * sizeof(ubootenv_var));
        if (!p)
            return -1;
        list->vars = static_cast<ubootenv_var *>(p);
        list->cap = cap;
    }
    ubootenv_var *v = &list->vars[list->count++];
    memcpy(v->name, name, name_len);
    v->name[name_len] = '\0';
    memcpy(v->value, value, value_len);
    v->value[value_len] = '\0';
    return 0;
}

}  // namespace

uint8_t *ubootenv_bank(uint8_t *image, int bank)
{
    return image + (bank == 2 ? UBOOTENV_BANK_SIZE : 0);
}

uint8_t ubootenv_bank_flag(const uint8_t *image, int bank)
{
    return ubootenv_bank(const_cast<uint8_t *>(image), bank)[4];
}

uint8_t *ubootenv_bank_data(uint8_t *image, int bank)
{
    return ubootenv_bank(image, bank) + 5;
}

int ubootenv_bank_valid(const uint8_t *image, int bank)
{
    uint8_t *b = ubootenv_bank(const_cast<uint8_t *>(image), bank);
    return read_le32(b) == crc32_ieee(b + 5, UBOOTENV_DATA_SIZE);
}

int ubootenv_current_bank(const uint8_t *image)
{
    int valid1 = ubootenv_bank_valid(image, 1);
    int valid2 = ubootenv_bank_valid(image, 2);
    if (valid1 && valid2) {
        uint8_t f1 = ubootenv_bank_flag(image, 1);
        uint8_t f2 = ubootenv_bank_flag(image, 2);
        // The flag rises by one per change and wraps from 255 to 0, so in this pair 0 is the newer
        // bank although it is the smaller number.
        if (f1 == 255 && f2 == 0)
            return 2;
        if (f1 == 0 && f2 == 255)
            return 1;
        return f2 > f1 ? 2 : 1;
    }
    if (valid2)
        return 2;
    if (valid1)
        return 1;
    fprintf(stderr, "[ubootenv] Fatal error! CRC in both u-boot-env banks are broken!\n");
    return -1;
}

int ubootenv_target_bank(int current)
{
    return current == 1 ? 2 : 1;
}

int ubootenv_store(uint8_t *image, int bank, const ubootenv_list *list, uint8_t flag)
{
    uint8_t *data = ubootenv_bank_data(image, bank);
    size_t at = 0;
    for (size_t i = 0; i < list->count; i++) {
        const ubootenv_var *v = &list->vars[i];
        size_t n = strlen(v->name), m = strlen(v->value);
        // The text, its NUL, and room for the closing empty text.
        if (at + n + 1 + m + 1 + 1 > UBOOTENV_DATA_SIZE)
            return -1;
        memcpy(data + at, v->name, n);
        data[at + n] = '=';
        memcpy(data + at + n + 1, v->value, m);
        data[at + n + 1 + m] = '\0';
        at += n + 1 + m + 1;
    }
    data[at++] = '\0';
    // The check above kept a byte for the closing NUL, so at is at most the area size and the fill
    // length may be 0 but never negative.
    memset(data + at, 0xFF, UBOOTENV_DATA_SIZE - at);
    uint8_t *b = ubootenv_bank(image, bank);
    // The CRC covers the fill as well, so it has to be computed after the memset.
    write_le32(b, crc32_ieee(data, UBOOTENV_DATA_SIZE));
    b[4] = flag;
    return 0;
}

int ubootenv_parse(const uint8_t *data, ubootenv_list *list)
{
    // The array and its capacity are kept, so a list can be parsed into again without a new
    // allocation.
    list->count = 0;
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + UBOOTENV_DATA_SIZE;
    while (p < end && *p) {
        const char *nul = static_cast<const char *>(memchr(p, '\0', static_cast<size_t>(end - p)));
        if (!nul)
            break; // a text running off the area is not a variable
        const char *eq = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(nul - p)));
        // A text without '=' ends the parse with success, keeping the variables found so far. The
        // first '=' splits the text, so "a=b=c" gives the name "a" and the value "b=c".
        if (!eq)
            break;
        size_t name_len = static_cast<size_t>(eq - p);
        size_t value_len = static_cast<size_t>(nul - eq - 1);
        // The lengths exclude the NUL, hence >=: the longest name is 127 characters and the
        // longest value 2047.
        if (name_len >= UBOOTENV_NAME_SIZE || value_len >= UBOOTENV_VALUE_SIZE) {
            fprintf(stderr,
                    "[ubootenv] Parsing error: this name or value size don't supported, "
                    "PARAM_NAME_SIZE max = %d, PARAM_VALUE_SIZE = %d\n",
                    UBOOTENV_NAME_SIZE, UBOOTENV_VALUE_SIZE);
            return -1;
        }
        if (list_append(list, p, name_len, eq + 1, value_len) != 0)
            return -1;
        p = nul + 1;
    }
    return 0;
}

ubootenv_var *ubootenv_find(ubootenv_list *list, const char *name)
{
    // With duplicate names the first one wins, for reading as well as for setting.
    for (size_t i = 0; i < list->count; i++) {
        if (strcmp(list->vars[i].name, name) == 0)
            return &list->vars[i];
    }
    return nullptr;
}

void ubootenv_list_free(ubootenv_list *list)
{
    free(list->vars);
    // Clearing the fields makes a second call harmless and leaves the list ready for use.
    list->vars = nullptr;
    list->count = list->cap = 0;
}
