# One benchmark figure beside its peer's, in the line every benchmark prints:
#   LABEL | ours VALUE UNIT | peer NAME VALUE UNIT | ratio R
# where R > 1 always means ours is better: peer/ours when lower is better (times, memory,
# instructions), ours/peer when higher is better (throughput). scripts/run-benchmarks
# gathers these lines into its summary table. Source this file, then:
#   figure LABEL UNIT OURS PEER_NAME PEER lower|higher
figure() {
  awk -v label="$1" -v unit="$2" -v ours="$3" -v name="$4" -v peer="$5" -v better="$6" '
    function shown(v) {
      v += 0
      if (v == int(v) && (v >= 100 || v <= -100 || v == 0)) return sprintf("%d", v)
      if (v >= 100 || v <= -100) return sprintf("%.1f", v)
      if (v >= 1 || v <= -1) return sprintf("%.2f", v)
      return sprintf("%.3g", v)
    }
    BEGIN {
      if (better != "lower" && better != "higher") { print "figure: lower or higher, not " better > "/dev/stderr"; exit 2 }
      num = better == "lower" ? peer + 0 : ours + 0
      den = better == "lower" ? ours + 0 : peer + 0
      ratio = den != 0 ? sprintf("%.2f", num / den) : (num == 0 ? "1.00" : "inf")
      printf "  %s | ours %s %s | peer %s %s %s | ratio %s\n", label, shown(ours), unit, name, shown(peer), unit, ratio
    }'
}
