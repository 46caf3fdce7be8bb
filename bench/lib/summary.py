"""Reads the output of every benchmark (sections headed "== NAME") and prints one table of every
figure line (LABEL | ours ... | peer ... | ratio R) with the one-minute load average its section
started under, marking the ratios below 1, where ours falls short of its peer, and the
benchmarks that failed.
Usage: summary.py LOG [FAILED_NAME...]"""
import sys


def figures(lines):
    section, load = "", "?"
    for line in lines:
        if line.startswith("== "):
            # "== NAME (load 1.0 2.0 3.0)": the one-minute load goes beside each figure.
            head = line[3:].strip()
            section, _, rest = head.partition(" (load ")
            load = rest.split(" ")[0] if rest else "?"
            continue
        parts = [p.strip() for p in line.strip().split(" | ")]
        if len(parts) != 4 or not parts[1].startswith("ours ") or not parts[2].startswith("peer ") \
                or not parts[3].startswith("ratio "):
            continue
        ours = parts[1][len("ours "):]
        peer_words = parts[2][len("peer "):].split(" ")
        peer = f"{' '.join(peer_words[:-2])}: {' '.join(peer_words[-2:])}"
        yield section, parts[0], ours, peer, parts[3][len("ratio "):], load


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
        rows = list(figures(log))
    failed = sys.argv[2:]
    print()
    print("== summary: ratio > 1 means ours is better; ! marks what falls short of its peer")
    if rows:
        widths = [max(len(r[i]) for r in rows) for i in range(4)]
        for section, label, ours, peer, ratio, load in rows:
            short = ratio != "inf" and float(ratio) < 1
            print(f"{'!' if short else ' '} {section:<{widths[0]}}  {label:<{widths[1]}}  {ours:>{widths[2]}}  "
                  f"{peer:<{widths[3]}}  {ratio:>6}  load {load}")
        below = sum(1 for r in rows if r[4] != "inf" and float(r[4]) < 1)
        print(f"{len(rows)} figures, {below} below their peer")
    else:
        print("no figures")
    for name in failed:
        print(f"! {name}: the benchmark failed, no figures")


if __name__ == "__main__":
    main()
