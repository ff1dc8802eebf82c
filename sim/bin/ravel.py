# The phonebook converter's work for the ravel stand-in: python3 ravel.py [-s DELIMITER] [-H]
# -i FILE -o DATABASE. Checks the whole file first, then writes DATABASE in one transaction.
# Refusals: exit status 1, the reason on standard error, DATABASE untouched.
import csv
import io
import os
import re
import sqlite3
import sys

# A text file holds no control character but tab, LF and CR (bytes 0x80-0xff are text).
NOT_TEXT = re.compile(rb"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]")
# Stands for a delimiter of several characters while the reader splits: a text file never
# holds it, so every one of them is a delimiter and is given back inside quoted fields.
UNIT_SEPARATOR = "\x1f"


def usage():
    print("ravel: -i FILE -o DATABASE", file=sys.stderr)
    sys.exit(2)


def options(argv):
    delimiter, header, source, output = None, False, None, None
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-s", "-i", "-o"):
            value = argv[i + 1] if i + 1 < len(argv) else ""
            i += 1
            if arg == "-s":
                delimiter = value
            elif arg == "-i":
                source = value
            else:
                output = value
        elif arg == "-H":
            header = True
        else:
            print("ravel: unknown option " + arg, file=sys.stderr)
            sys.exit(2)
        i += 1
    if not source or not output or not os.path.isfile(source):
        usage()
    return delimiter, header, source, output


def refuse(source, reason):
    print("ravel: %s refused: %s" % (source, reason), file=sys.stderr)
    sys.exit(1)


# The contacts (name, number) of a CSV text: the first two fields of each line, after the
# header when there is one. Latin-1 keeps every byte as one character, and back.
def contacts(source, text, delimiter, header):
    if delimiter not in text:
        refuse(source, "no line holds the delimiter '%s'" % delimiter)
    if len(delimiter) > 1:
        text = text.replace(delimiter, UNIT_SEPARATOR)
    split = delimiter if len(delimiter) == 1 else UNIT_SEPARATOR
    csv.field_size_limit(len(text) + 1)
    # Lines end at LF, CR or CR LF only (not at the other breaks Python knows, such as 0x85).
    reader = csv.reader(io.StringIO(text, newline=""), delimiter=split)
    rows = []
    first = True
    line = 1
    for fields in reader:
        start, line = line, reader.line_num + 1
        if first and header:
            first = False
            continue
        first = False
        if not fields:
            continue
        if split != delimiter:
            fields = [f.replace(UNIT_SEPARATOR, delimiter) for f in fields]
        name = fields[0]
        number = fields[1] if len(fields) > 1 else ""
        if not re.search("[0-9]", number):
            refuse(source, "line %d has no number in its number column" % start)
        rows.append((name.encode("latin-1"), number.encode("latin-1")))
    return rows


def main():
    delimiter, header, source, output = options(sys.argv[1:])
    with open(source, "rb") as f:
        data = f.read()
    if NOT_TEXT.search(data):
        refuse(source, "not a text file")
    rows = []
    # An empty delimiter reads no contacts: the book is emptied.
    if delimiter:
        delimiter = os.fsencode(delimiter).decode("latin-1")
        rows = contacts(source, data.decode("latin-1"), delimiter, header)
    here = os.path.dirname(os.path.realpath(__file__))
    with open(os.path.join(here, "..", "db", "remotebook.sql")) as f:
        schema = f.read()
    try:
        db = sqlite3.connect(output, isolation_level=None)
        db.executescript("BEGIN;\n" + schema + "\nDELETE FROM Contacts; DELETE FROM Groups;")
        # The bytes as the file holds them, stored as text.
        db.executemany("INSERT INTO Contacts (name, number) VALUES (CAST(? AS TEXT), CAST(? AS TEXT))", rows)
        db.execute("COMMIT")
        db.close()
    except sqlite3.Error as e:
        print("ravel: %s not written: %s" % (output, e), file=sys.stderr)
        sys.exit(1)


main()
