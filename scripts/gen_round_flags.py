#!/usr/bin/env python3
"""Writes the round country flags of the exit-IP views (src/assets/images/round_flags/).

Each flag is drawn inside a circle (the vector renderer has no clip paths): the first stripe
fills the circle, every later stripe is the circle's segment beyond its chord. Run it again after
changing the table; the output is committed.
"""
import math
import pathlib

SIZE = 512
R = SIZE / 2

# code: (direction, colours from top or left, optional emblem)
FLAGS = {
    "am": ("h", ["#D90012", "#0033A0", "#F2A800"]),
    "at": ("h", ["#C8102E", "#FFFFFF", "#C8102E"]),
    "be": ("v", ["#000000", "#FDDA24", "#EF3340"]),
    "bg": ("h", ["#FFFFFF", "#00966E", "#D62612"]),
    "de": ("h", ["#000000", "#DD0000", "#FFCE00"]),
    "ee": ("h", ["#0072CE", "#000000", "#FFFFFF"]),
    "fr": ("v", ["#002395", "#FFFFFF", "#ED2939"]),
    "hu": ("h", ["#CE2939", "#FFFFFF", "#477050"]),
    "id": ("h", ["#CE1126", "#FFFFFF"]),
    "ie": ("v", ["#169B62", "#FFFFFF", "#FF883E"]),
    "it": ("v", ["#009246", "#FFFFFF", "#CE2B37"]),
    "lt": ("h", ["#FDB913", "#006A44", "#C1272D"]),
    "lu": ("h", ["#ED2939", "#FFFFFF", "#00A1DE"]),
    "mc": ("h", ["#CE1126", "#FFFFFF"]),
    "nl": ("h", ["#AE1C28", "#FFFFFF", "#21468B"]),
    "pl": ("h", ["#FFFFFF", "#DC143C"]),
    "ro": ("v", ["#002B7F", "#FCD116", "#CE1126"]),
    "ru": ("h", ["#FFFFFF", "#0039A6", "#D52B1E"]),
    "td": ("v", ["#002664", "#FECB00", "#C60C30"]),
    "ua": ("h", ["#0057B7", "#FFD700"]),
    "ir": ("h", ["#239F40", "#FFFFFF", "#DA0000"], "emblem"),
    "ir-shir": ("h", ["#239F40", "#FFFFFF", "#DA0000"], "sun"),
}


def segment(direction, at):
    """The part of the circle below (h) or right of (v) the chord at `at`."""
    d = math.sqrt(max(R * R - (at - R) ** 2, 0.0))
    large = 1 if at < R else 0
    if direction == "h":
        return f"M{R - d:.2f},{at:.2f} A{R},{R} 0 {large} 0 {R + d:.2f},{at:.2f} Z"
    return f"M{at:.2f},{R - d:.2f} A{R},{R} 0 {large} 1 {at:.2f},{R + d:.2f} Z"


def emblem(kind):
    if kind == "emblem":  # a stylised red emblem in the white stripe
        return (f'<circle cx="{R}" cy="{R}" r="44" fill="none" stroke="#DA0000" stroke-width="14"/>'
                f'<rect x="{R - 7}" y="{R - 62}" width="14" height="124" fill="#DA0000"/>')
    # the sun of the lion-and-sun flag
    rays = "".join(
        f'<rect x="{R - 5}" y="{R - 70}" width="10" height="34" fill="#F2A800" '
        f'transform="rotate({a} {R} {R})"/>' for a in range(0, 360, 30))
    return rays + f'<circle cx="{R}" cy="{R}" r="34" fill="#F2A800"/>'


def flag(direction, colours, extra=None):
    parts = [f'<circle cx="{R}" cy="{R}" r="{R}" fill="{colours[0]}"/>']
    for i, colour in enumerate(colours[1:], start=1):
        parts.append(f'<path d="{segment(direction, SIZE * i / len(colours))}" fill="{colour}"/>')
    if extra:
        parts.append(emblem(extra))
    parts.append(f'<circle cx="{R}" cy="{R}" r="{R - 4}" fill="none" stroke="#000000" '
                 f'stroke-opacity="0.12" stroke-width="8"/>')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {SIZE} {SIZE}" '
            f'width="{SIZE}" height="{SIZE}">' + "".join(parts) + "</svg>\n")


def unknown():
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {SIZE} {SIZE}" '
            f'width="{SIZE}" height="{SIZE}"><circle cx="{R}" cy="{R}" r="{R}" fill="#9AA0A6"/>'
            f'<circle cx="{R}" cy="{R}" r="150" fill="none" stroke="#FFFFFF" stroke-width="24"/>'
            f'<path d="M{R - 150},{R} H{R + 150} M{R},{R - 150} V{R + 150}" stroke="#FFFFFF" '
            f'stroke-width="24"/><ellipse cx="{R}" cy="{R}" rx="70" ry="150" fill="none" '
            f'stroke="#FFFFFF" stroke-width="24"/></svg>\n')


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "src/assets/images/round_flags"
    out.mkdir(parents=True, exist_ok=True)
    for code, spec in FLAGS.items():
        (out / f"{code}.svg").write_text(flag(*spec))
    (out / "unknown.svg").write_text(unknown())


if __name__ == "__main__":
    main()
