/* The U-Boot environment partition image: two banks of CRC-32, flag and data, the rules
 * that pick the bank to read and the bank to write, and the variable list of a bank. */
#ifndef KESTLE_UBOOTENV_IMAGE_H
#define KESTLE_UBOOTENV_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#define UBOOTENV_IMAGE_SIZE 0x80000u
#define UBOOTENV_BANK_SIZE 0x40000u
#define UBOOTENV_DATA_SIZE (UBOOTENV_BANK_SIZE - 5u) /* after CRC-32 (4) and flag (1) */
#define UBOOTENV_NAME_SIZE 128   /* field sizes, terminating NUL included */
#define UBOOTENV_VALUE_SIZE 2048

struct ubootenv_var {
    char name[UBOOTENV_NAME_SIZE];
    char value[UBOOTENV_VALUE_SIZE];
};

/* Variables in the order of the data area. Owned by the caller: ubootenv_list_free. */
struct ubootenv_list {
    struct ubootenv_var *vars;
    size_t count;
    size_t cap;
};

/* Bank 1 or 2 of image: its first byte (the CRC-32), its flag, its data area. */
uint8_t *ubootenv_bank(uint8_t *image, int bank);
uint8_t ubootenv_bank_flag(const uint8_t *image, int bank);
uint8_t *ubootenv_bank_data(uint8_t *image, int bank);
/* 1 when the bank's stored CRC-32 matches its data. */
int ubootenv_bank_valid(const uint8_t *image, int bank);

/* The bank to read: 1 or 2; -1 (with the fatal line on standard error) when neither bank is
 * valid. Both valid: flags 255/0 wrap, else the greater flag, bank 1 on a tie. */
int ubootenv_current_bank(const uint8_t *image);

/* The bank that receives a change: always the bank that is not current, so the bank read
 * stays untouched until the other is complete (a damaged bank is the one rewritten). */
int ubootenv_target_bank(int current);

/* Fills bank's data area with the list (name=value texts, an empty text, 0xFF fill) and
 * stores its CRC-32 and flag. Returns 0, or -1 when the list does not fit. */
int ubootenv_store(uint8_t *image, int bank, const struct ubootenv_list *list, uint8_t flag);

/* Parses a data area of UBOOTENV_DATA_SIZE bytes into list (emptied first). Returns 0, or -1
 * (with the parsing-error line) for a name or value too long for its field. */
int ubootenv_parse(const uint8_t *data, struct ubootenv_list *list);

/* The variable named name, or NULL. */
struct ubootenv_var *ubootenv_find(struct ubootenv_list *list, const char *name);
void ubootenv_list_free(struct ubootenv_list *list);

#endif
