# Shared by the database layouts, to be sourced (POSIX sh).
# db_aside FILE STAMP: moves the damaged database FILE with its journals to FILE.damaged-STAMP
# (-2, -3 ... when that name is taken) and sets $aside to the new name.
db_aside() {
    aside=$1.damaged-$2
    db_aside_n=1
    while [ -e "$aside" ]; do
        db_aside_n=$((db_aside_n + 1))
        aside=$1.damaged-$2-$db_aside_n
    done
    mv "$1" "$aside"
    for db_aside_journal in -journal -wal -shm; do
        [ ! -e "$1$db_aside_journal" ] || mv "$1$db_aside_journal" "$aside$db_aside_journal"
    done
}
