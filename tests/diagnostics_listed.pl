#!/usr/bin/perl
# Every reason the Linux command can give for a list that failed is listed in
# the manual page's DIAGNOSTICS, and every reason listed there is one the
# command gives: the reasons are the string literals the run code passes as
# a failure (a literal followed by more text, as "could not write the batch
# list: " + the system's reason, counts by its literal part).
# Usage: perl tests/diagnostics_listed.pl SOURCE_ROOT
use strict;
use warnings;

my $root = shift or die "usage: $0 SOURCE_ROOT\n";
# The files whose reasons the Linux command gives.
my @sources = map { "$root/run/$_" } qw(capture_list_conversion.cpp capture_list_text.cpp
  folder_walk.cpp locale_text_linux.cpp platform_linux.cpp);
# Reasons the shared code gives only on Windows, whose program reports none:
# a name the ANSI code page cannot hold. Linux takes every name as bytes.
my %windows_only = ("the code page cannot hold its name" => 1);

sub slurp {
  my ($path) = @_;
  open(my $file, '<', $path) or die "$path: $!\n";
  local $/;
  return <$file>;
}

# The reasons in the code.
my %reasons;
for my $source (@sources) {
  my $code = slurp($source);
  $code =~ s{//[^\n]*}{}g;
  # Adjacent literals are one.
  1 while $code =~ s/"((?:[^"\\]|\\.)*)"\s*\n\s*"((?:[^"\\]|\\.)*)"/"$1$2"/;
  my %constants;
  while ($code =~ /constexpr const char\* (k\w+) =\s*"((?:[^"\\]|\\.)*)"/g) {
    $constants{$1} = $2;
  }
  my $literal = qr/"((?:[^"\\]|\\.)*)"/;
  my @found;
  push @found, $code =~ /RunFailure\(\s*$literal/g;
  push @found, map { "$_: " } $code =~ /reasonFor\(\s*$literal/g;
  push @found, $code =~ /countFailure\([^;]*?,\s*$literal\)/g;
  push @found, $code =~ /\.reason = $literal, \.bySystem = false/g;
  push @found, $code =~ /failure_ = $literal/g;
  push @found, $code =~ /\.refusal = $literal/g;
  push @found, map { $constants{$_} } grep { exists $constants{$_} } $code =~ /RunFailure\((k\w+)\)/g;
  for my $reason (@found) {
    $reason =~ s/:? *$//;
    $reasons{$reason} = $source unless $windows_only{$reason};
  }
}
die "no reason found in the code\n" if keys %reasons < 10;

# The reasons in the manual page: each tagged paragraph of DIAGNOSTICS, its
# words without the roff markup, and the words after REASON in one.
my $page = slurp("$root/packaging/cap2batch.1.in");
my ($diagnostics) = $page =~ /^\.SH DIAGNOSTICS\n(.*?)^\.SH /ms or die "no DIAGNOSTICS\n";
sub plain {
  my ($text) = @_;
  $text =~ s/^\.[A-Z]+ ?//mg;
  $text =~ s/\\f[IBRP]//g;
  $text =~ s/\\-/-/g;
  $text =~ s/"//g;
  $text =~ s/\s+/ /g;
  $text =~ s/^ | $//g;
  return $text;
}
my @listed = map { plain($_) } $diagnostics =~ /^\.TP\n(\.B[I]? [^\n]*)\n/mg;
my $words = plain($diagnostics);

my $faults = 0;
for my $reason (sort keys %reasons) {
  next if index($words, $reason) >= 0;
  # Or as one of the REASONs an entry names.
  my ($prefix, $rest) = $reason =~ /^(.*?): (.+)$/;
  next if defined $prefix && index($words, "$prefix: REASON") >= 0 && index($words, $rest) >= 0;
  print "DIAGNOSTICS lacks \"$reason\" ($reasons{$reason})\n";
  $faults++;
}
for my $entry (@listed) {
  (my $fixed = $entry) =~ s/ (REASON|NAME)\b.*//;
  next if grep { index($_, $fixed) == 0 || index($fixed, $_) == 0 } keys %reasons;
  print "DIAGNOSTICS lists \"$entry\", which the command never gives\n";
  $faults++;
}
exit($faults ? 1 : 0) if $faults;
print "$_\n" for sort keys %reasons;
printf "%d reasons, each listed in DIAGNOSTICS, which lists no other\n", scalar keys %reasons;
