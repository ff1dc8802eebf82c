#!/bin/sh
# capped-log.sh FILE BYTES [append]: copies standard input into FILE. When FILE reaches BYTES it
# moves to FILE.1 (replacing the one before) and FILE starts again, so the log of a long run stays
# within twice BYTES. With "append" what FILE holds is kept (a program started again writes on
# after its earlier output); without, FILE starts empty.
# It reads on whatever happens to FILE: a program whose log writer ended would die of SIGPIPE at
# its next line. What cannot be written (a full disk) is dropped whole lines at a time, and once
# FILE takes lines again one line says how many were dropped.
# Ctrl-C reaches the whole process group: the writer ends when its program has, at end of input.
trap '' INT
exec perl -e '
use strict;
my ($file, $max, $mode) = @ARGV;
$SIG{PIPE} = "IGNORE";
my $out;
my $size = 0;
# Whether FILE ends inside a line, and the lines dropped since the last that was written.
my ($midline, $dropped, $skipping) = (0, 0, 0);
sub reopen {
    my ($how) = @_;
    undef $out;
    open($out, $how, $file) or undef $out;
    $size = $out ? -s $out : 0;
}
# put DATA: writes what it can; returns the bytes written.
sub put {
    my ($data) = @_;
    return 0 unless $out;
    my $done = 0;
    while ($done < length $data) {
        if ($size >= $max) {
            rename($file, "$file.1");
            reopen(">>");
            return $done unless $out;
        }
        my $room = $max - $size;
        my $n = syswrite($out, $data, $room < length($data) - $done ? $room : length($data) - $done, $done);
        return $done unless $n;
        $done += $n;
        $size += $n;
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
        my $note = ($midline ? "\n" : "") . "[log writer: $dropped lines dropped, no room to write them]\n";
        my $done = put($note);
        if ($done == length $note) {
            ($dropped, $midline) = (0, 0);
        } else {
            $midline = 1 if $done;
            drop($data);
            next;
        }
    }
    my $done = put($data);
    if ($done == length $data) {
        $midline = substr($data, -1) ne "\n";
        next;
    }
    $midline = substr($data, $done - 1, 1) ne "\n" if $done;
    drop(substr($data, $done));
}
' "$@"
