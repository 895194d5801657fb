#!/usr/bin/env python3
"""Reads screenshots of the wizard for the end-to-end tests.

    screen.py text SHOT.png           prints the text it shows (OCR)
    screen.py progress SHOT.png...    checks shots taken while the update runs,
                                      in the order they were taken

For progress, each shot must show the progress page as the install leaves it
between two steps: the status line of the step that the overall gauge stands
at (read by OCR), both gauges drawn (the overall one at a whole number of
sixths, the step one filled while files are written) and the three buttons
greyed. Taken one after the other, the gauges never go back, and they move.
Prints one line per shot; exits 1 at the first one that is not so.
"""

import os
import subprocess
import sys
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

WORKERS = 3  # the shots are read side by side (the work is in convert and tesseract)

# The default GTK 3 theme (Adwaita) draws a gauge as a 4-pixel bar: the
# trough's colour, and the fill's colour up to the value.
TROUGH = (225, 222, 219)
FILL = (53, 132, 228)
RULE = (127, 127, 127)       # the upper row of the "Line" separator
DISABLED_TEXT_MAX_LUMA = 110  # enabled labels are near black, greyed ones lighter
OVERALL_STEPS = 6
PIXEL_SLACK = 3              # a gauge's fill may be rounded by a pixel or so

# The status line for each value of the overall gauge (the install sets the
# label before the gauge at each step).
STATUS = {
    0: "Realizando copias de seguridad.",
    1: "Copiando ",
    2: "Copiando ",
    3: "Actualizando recursos",
    4: "Actualizando registro",
    5: "Eliminando copias de seguridad.",
    6: "Eliminando copias de seguridad.",
}


class Image:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                              capture_output=True).stdout
        fields, pos = [], 0
        while len(fields) < 4:  # P6 width height maxval, then one whitespace byte
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

        # Each row as the number of pixels of each colour in it.
        stride = self.width * 3
        self.rows = [Counter(self.pixels[y * stride + x:y * stride + x + 3] for x in range(0, stride, 3))
                     for y in range(self.height)]

    def count(self, y, colour, slack=6):
        """Pixels of row y within slack of colour in every channel."""
        return sum(n for c, n in self.rows[y].items() if all(abs(a - b) <= slack for a, b in zip(c, colour)))

    def darkest(self, top):
        """The lowest mean of the channels of any pixel from row top down."""
        return min(sum(c) // 3 for y in range(top, self.height) for c in self.rows[y])


def gauges(image):
    """(fill, trough) pixel counts of each gauge, top to bottom."""
    found, current = [], None
    for y in range(image.height):
        fill, trough = image.count(y, FILL), image.count(y, TROUGH)
        if fill + trough >= image.width // 2:
            if current is None:
                current = {"top": y, "fill": fill, "trough": trough}
                found.append(current)
            elif fill + trough > current["fill"] + current["trough"]:
                current.update(fill=fill, trough=trough)
        else:
            current = None
    return found


def read_text(path, crop=None):
    """The text of the screenshot (or of its crop, "WxH+X+Y"), one line each."""
    args = ["convert", path] + (["-crop", crop, "+repage"] if crop else [])
    # Enlarged smoothly and in true colour: tesseract misreads small palette
    # images.
    image = subprocess.run(args + ["-resize", "200%", "-type", "TrueColor", "png:-"], check=True,
                           capture_output=True).stdout
    ocr = subprocess.run(["tesseract", "-", "-", "-l", "spa", "--psm", "6"], input=image,
                         capture_output=True, env={**os.environ, "OMP_THREAD_LIMIT": "1"})
    return ocr.stdout.decode("utf-8", "replace")


def check(path):
    """(overall, step fraction, status text) of one screenshot; raises on a fault."""
    image = Image(path)
    found = gauges(image)
    if len(found) != 2:
        raise AssertionError(f"{len(found)} gauges drawn, not 2 (a blank page?)")
    step, overall = found
    step_fraction = step["fill"] / (step["fill"] + step["trough"])
    width = overall["fill"] + overall["trough"]
    sixths = round(overall["fill"] * OVERALL_STEPS / width)
    if abs(overall["fill"] - sixths * width / OVERALL_STEPS) > PIXEL_SLACK:
        raise AssertionError(f"overall gauge at {overall['fill']} of {width} pixels: no whole step")
    if step["fill"] == 0 and sixths in (1, 2):
        raise AssertionError("the step gauge is empty while files are written")

    rules = [y for y in range(image.height) if image.count(y, RULE, 2) == image.width]
    if len(rules) < 2:
        raise AssertionError("the banner's and the dialog's separator lines are not both there")
    darkest = image.darkest(rules[-1] + 2)
    if darkest < DISABLED_TEXT_MAX_LUMA:
        raise AssertionError(f"a button is not greyed (text as dark as {darkest})")

    lines = read_text(path, f"{image.width}x{step['top'] - rules[0] - 2}+0+{rules[0] + 2}")
    text = " ".join(lines.split())
    if STATUS[sixths] not in text:
        raise AssertionError(f"status line {text!r} at step {sixths}, not {STATUS[sixths]!r}...")
    return sixths, step_fraction, text


def checked(path):
    try:
        return check(path), None
    except AssertionError as fault:
        return None, str(fault)


def check_progress(paths):
    with ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(checked, paths))
    states = []
    for path, (state, fault) in zip(paths, results):
        if fault is not None:
            print(f"FAIL: {path}: {fault}")
            return 1
        print(f"ok: {path}: overall {state[0]}/{OVERALL_STEPS}, step gauge {state[1]:.0%}, {state[2]!r}")
        if states and state[:2] < states[-1][:2]:
            print(f"FAIL: {path}: the gauges went back")
            return 1
        states.append(state)
    if len({s[:2] for s in states}) < 2:
        print("FAIL: the gauges did not move")
        return 1
    return 0


def main(args):
    if len(args) >= 2 and args[0] == "text":
        print(read_text(args[1]), end="")
        return 0
    if len(args) >= 2 and args[0] == "progress":
        return check_progress(args[1:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
