#!/usr/bin/perl
# Checks that a PNG shows the picture of a 16-colour .ico, each of the icon's
# pixels drawn as a square of (PNG width / icon width) pixels: same colour
# where the icon is opaque, fully transparent where its mask is set. Reads
# the PNG as any viewer does (every filter), so it also checks the file.
# Usage: perl tools/png_matches_icon.pl ICON.ico IMAGE.png
use strict;
use warnings;
use Compress::Zlib qw(uncompress crc32);

sub slurp {
  my ($path) = @_;
  open(my $file, '<:raw', $path) or die "$path: $!\n";
  local $/;
  return scalar <$file>;
}

my ($ico_path, $png_path) = @ARGV;
die "usage: $0 ICON.ico IMAGE.png\n" unless defined $png_path;

# The icon's first image: a bitmap of 4 bits a pixel, then its mask, both
# stored bottom row first, each row padded to 4 bytes.
my $ico = slurp($ico_path);
my ($offset) = unpack('V', substr($ico, 6 + 12, 4));
my ($header_size, $size, $double_height, undef, $bits) = unpack('VVVvv', substr($ico, $offset, 16));
die "$ico_path: not a 16-colour square icon\n" unless $bits == 4 && $double_height == 2 * $size;
my @palette = map { [unpack('CCC', substr($ico, $offset + $header_size + 4 * $_, 3))] } 0 .. 15;
my $colours = $offset + $header_size + 64;
my $colour_row = int(($size * 4 + 31) / 32) * 4;
my $masks = $colours + $colour_row * $size;
my $mask_row = int(($size + 31) / 32) * 4;
my @icon;    # [y][x] = [red, green, blue, alpha], top row first
for my $y (0 .. $size - 1) {
  my $stored = $size - 1 - $y;
  for my $x (0 .. $size - 1) {
    my $byte = ord(substr($ico, $colours + $stored * $colour_row + int($x / 2), 1));
    my $index = $x % 2 ? $byte & 0x0F : $byte >> 4;
    my $mask = ord(substr($ico, $masks + $stored * $mask_row + int($x / 8), 1));
    my ($blue, $green, $red) = @{$palette[$index]};
    $icon[$y][$x] = ($mask >> (7 - $x % 8)) & 1 ? [0, 0, 0, 0] : [$red, $green, $blue, 255];
  }
}

# The PNG: its chunks, with their checksums, then the image.
my $png = slurp($png_path);
die "$png_path: no PNG signature\n" unless substr($png, 0, 8) eq "\x89PNG\r\n\x1A\n";
my ($width, $height, $depth, $type, $plte, $trns, $idat) = (0, 0, 0, 0, '', '', '');
for (my $at = 8; $at < length $png;) {
  my ($length, $name) = unpack('Na4', substr($png, $at, 8));
  my $data = substr($png, $at + 8, $length);
  my ($crc) = unpack('N', substr($png, $at + 8 + $length, 4));
  die "$png_path: chunk $name has a wrong checksum\n" unless crc32($name . $data) == $crc;
  ($width, $height, $depth, $type) = unpack('NNCC', $data) if $name eq 'IHDR';
  $plte = $data if $name eq 'PLTE';
  $trns = $data if $name eq 'tRNS';
  $idat .= $data if $name eq 'IDAT';
  $at += 12 + $length;
}
die "$png_path: not 8-bit palette indices\n" unless $depth == 8 && $type == 3;
die "$png_path: $width x $height is no multiple of the icon's $size\n"
  unless $width == $height && $width % $size == 0;
my $rows = uncompress($idat);
die "$png_path: the image data does not decompress\n" unless defined $rows;
die "$png_path: the image data has the wrong length\n" unless length $rows == ($width + 1) * $height;

my $scale = $width / $size;
my @above = (0) x $width;
for my $y (0 .. $height - 1) {
  my $filter = ord(substr($rows, $y * ($width + 1), 1));
  my @row = unpack('C*', substr($rows, $y * ($width + 1) + 1, $width));
  for my $x (0 .. $width - 1) {
    my $left = $x > 0 ? $row[$x - 1] : 0;
    my $up = $above[$x];
    my $up_left = $x > 0 ? $above[$x - 1] : 0;
    my $prediction = 0;
    if ($filter == 1) { $prediction = $left }
    elsif ($filter == 2) { $prediction = $up }
    elsif ($filter == 3) { $prediction = int(($left + $up) / 2) }
    elsif ($filter == 4) {
      my $p = $left + $up - $up_left;
      my ($pa, $pb, $pc) = (abs($p - $left), abs($p - $up), abs($p - $up_left));
      $prediction = $pa <= $pb && $pa <= $pc ? $left : $pb <= $pc ? $up : $up_left;
    } elsif ($filter != 0) { die "$png_path: row $y has the unknown filter $filter\n" }
    $row[$x] = ($row[$x] + $prediction) & 0xFF;
    my $index = $row[$x];
    die "$png_path: index $index outside the palette\n" if 3 * $index + 3 > length $plte;
    my @pixel = (unpack('CCC', substr($plte, 3 * $index, 3)),
      $index < length $trns ? ord(substr($trns, $index, 1)) : 255);
    my @expected = @{$icon[int($y / $scale)][int($x / $scale)]};
    @pixel = (0, 0, 0, 0) if $pixel[3] == 0;
    die "$png_path: pixel ($x, $y) is (@pixel), the icon's is (@expected)\n"
      unless "@pixel" eq "@expected";
  }
  @above = @row;
}
