#!/bin/sh
# capped-log.sh FILE BYTES [append]: copies standard input into FILE. When the next line would
# take FILE past BYTES, FILE moves to FILE.1 (replacing the one before) and starts again with
# that line, so each file holds whole lines and the log of a long run stays within twice BYTES.
# A line too long for a file of BYTES is cut there, marked, and its rest dropped. With "append"
# what FILE holds is kept (a program started again writes on after its earlier output);
# without, FILE starts empty.
# Output arrives in pieces that may end inside a line: such a piece is written at once, and
# its line is kept in memory until its end, to move it whole when the file turns over.
# It reads on whatever happens to FILE: a program whose log writer ended would die of SIGPIPE at
# its next line. What cannot be written (a full disk) is dropped whole lines at a time, and once
# FILE takes lines again one line says how many were dropped.
# Ctrl-C reaches the whole process group: the writer ends when its program has, at end of input.
# The script was checked under "use strict", which is left out: loading it costs each of the
# run's twenty-odd writers some 50 KiB.
trap '' INT
exec perl -e '
my ($file, $max, $mode) = @ARGV;
$SIG{PIPE} = "IGNORE";
my $mark = " [line cut: longer than the log file may be]\n";
# The longest line a file takes whole, its newline included.
my $longest = $max > length($mark) ? $max - length($mark) : 1;
my $out;
my $size = 0;
# The line FILE ends inside (what of it FILE holds), and whether the rest of a cut line is
# being dropped.
my ($held, $cutting) = ("", 0);
# The lines dropped since the last that was written, and whether the rest of the line begun
# when the disk filled is being dropped.
my ($dropped, $skipping) = (0, 0);
sub reopen {
    my ($how) = @_;
    undef $out;
    open($out, $how, $file) or undef $out;
    $size = $out ? -s $out : 0;
    $held = "";
}
# emit TEXT: writes TEXT at the end of FILE; returns the bytes written.
sub emit {
    my ($text) = @_;
    my $done = 0;
    while ($done < length $text) {
        my $n = syswrite($out, $text, length($text) - $done, $done);
        last unless $n;
        $done += $n;
    }
    $size += $done;
    return $done;
}
# turn: FILE moves to FILE.1 without the line it ends inside, which starts the new FILE.
sub turn {
    # Unless another writer (the earlier one of the same program, still draining) wrote after it.
    my $line = -s $out == $size ? $held : "";
    truncate($out, $size - length $line) if length $line;
    rename($file, "$file.1");
    reopen(">>");
    return 0 unless $out;
    my $n = emit($line);
    $held = substr($line, 0, $n);
    return $n == length $line;
}
# put DATA: writes what it can; returns the bytes of DATA written (or passed over as the rest
# of a cut line).
sub put {
    my ($data) = @_;
    return 0 unless $out;
    my $done = 0;
    while ($done < length $data) {
        my $nl = index($data, "\n", $done);
        my $end = $nl < 0 ? length $data : $nl + 1;
        if ($cutting) {
            $done = $end;
            $cutting = 0 if $nl >= 0;
            next;
        }
        my $piece = substr($data, $done, $end - $done);
        if (length($held) + length($piece) > $longest) {
            # Too long for any file: what fits from the start of a file, then the mark.
            return $done if $size > length $held && !turn();
            my $take = $longest - length $held;
            my $n = emit(substr($piece, 0, $take));
            $held .= substr($piece, 0, $n);
            return $done + $n if $n < $take;
            return $done + $n if emit($mark) < length $mark;
            ($held, $cutting) = ("", 1);
            $done += $take;
            next;
        }
        return $done if $size + length($piece) > $max && !turn();
        my $n = emit($piece);
        $held = $nl < 0 ? $held . $piece : "" if $n == length $piece;
        $held .= substr($piece, 0, $n) if $n < length $piece;
        return $done + $n if $n < length $piece;
        $done = $end;
    }
    return $done;
}
# drop DATA: counts its lines as dropped; the rest of a line begun is dropped with it.
sub drop {
    my ($data) = @_;
    $dropped += ($data =~ tr/\n//);
    $skipping = substr($data, -1) ne "\n";
    $dropped++ if $skipping;
}
reopen($mode eq "append" ? ">>" : ">");
# A FILE left ending inside a line (its writer was killed) gets its line end.
if ($out && $size) {
    my ($in, $last) = (undef, "");
    open($in, "<", $file) and seek($in, -1, 2) and read($in, $last, 1);
    emit("\n") if $last ne "\n";
}
my $data;
while (1) {
    my $n = sysread(STDIN, $data, 65536);
    last unless $n;
    if ($skipping) {
        my $end = index($data, "\n");
        next if $end < 0;
        $data = substr($data, $end + 1);
        $skipping = 0;
        next if $data eq "";
    }
    reopen(">>") unless $out;
    if ($dropped) {
        my $note = ($held ne "" ? "\n" : "") . "[log writer: $dropped lines dropped, no room to write them]\n";
        my $done = put($note);
        if ($done == length $note) {
            $dropped = 0;
        } else {
            drop($data);
            next;
        }
    }
    my $done = put($data);
    drop(substr($data, $done)) if $done < length $data;
}
' "$@"
