# Shared by the benchmark scripts: an S-record file of made-up bytes.
#   s19 FIRST LAST [PER_RECORD]
# writes S1 records of the addresses FIRST to LAST (hex), PER_RECORD bytes a
# record (32), each byte (address * 7 + 3) mod 255, and an S9 end.
s19() {
  awk -v FIRST=$((16#$1)) -v LAST=$((16#$2)) -v PER="${3:-32}" 'BEGIN {
    for (a = FIRST; a <= LAST; a += PER) {
      n = LAST - a + 1; if (n > PER) n = PER
      sum = n + 3 + int(a / 256) + a % 256
      rec = sprintf("S1%02X%04X", n + 3, a)
      for (i = 0; i < n; i++) { d = ((a + i) * 7 + 3) % 255; sum += d; rec = rec sprintf("%02X", d) }
      printf "%s%02X\n", rec, 255 - sum % 256
    }
    print "S9030000FC"
  }'
}
