# The firmware banks' partitions as the board's kernel publishes them, to be sourced (POSIX sh):
#   banks_layout ROOT   writes each bank's size (bank 1 mtd5, bank 2 mtd8) where sysfs has it,
#                       ROOT/sys/class/mtd/mtdN/size, in bytes as the kernel writes it
# A bank holds 32 MiB on the board. The run's bank files (ROOT/dev/mtd5, mtd8) keep only a
# header and some erased flash; the size is what an image to install is bounded by.
banks_bytes=33554432

banks_layout() {
  for banks_part in mtd5 mtd8; do
    mkdir -p "$1/sys/class/mtd/$banks_part" || return 1
    printf '%s\n' "$banks_bytes" >"$1/sys/class/mtd/$banks_part/size" || return 1
  done
}
