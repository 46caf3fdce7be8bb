"""One benchmark figure beside its peer's, in the line every benchmark prints (see figure.sh):
LABEL | ours VALUE UNIT | peer NAME VALUE UNIT | ratio R, where R > 1 always means ours is better."""


def shown(value):
    value = float(value)
    if value == int(value) and (abs(value) >= 100 or value == 0):
        return f"{int(value)}"
    if abs(value) >= 100:
        return f"{value:.1f}"
    if abs(value) >= 1:
        return f"{value:.2f}"
    return f"{value:.3g}"


def ratio(ours, peer, better):
    if better not in ("lower", "higher"):
        raise ValueError(f"lower or higher, not {better}")
    num, den = (peer, ours) if better == "lower" else (ours, peer)
    if den == 0:
        return "1.00" if num == 0 else "inf"
    return f"{num / den:.2f}"


def figure(label, unit, ours, peer_name, peer, better):
    print(f"  {label} | ours {shown(ours)} {unit} | peer {peer_name} {shown(peer)} {unit} | ratio {ratio(ours, peer, better)}",
          flush=True)
