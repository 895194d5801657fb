#!/usr/bin/env python3
"""Reads screenshots of the wizard for the end-to-end tests.

    screen.py text SHOT.png           prints the text it shows (OCR)
    screen.py progress SHOT.png...    checks shots taken while the update runs,
                                      in the order they were taken
    screen.py backups SHOT.png...     the same for shots taken while the backups
                                      run: each at step 0, the gauges still
    screen.py icon SHOT.png KIND      checks that a shot of a message box shows
                                      the icon of KIND: error, warning, question
                                      or information

For progress, each shot must show the progress page as the install leaves it
between two steps: the status line of the step that the overall gauge stands
at (read by OCR), both gauges drawn (the overall one at a whole number of
sixths, the step one filled while files are written) and the three buttons
greyed. Taken one after the other, the gauges never go back, and they move:
the overall gauge never falls, nor does the step gauge within one step, but
for the step gauge left full by the table before, which a step shows until
its first item begins (the install repaints as it sets the overall gauge,
before it sets the step gauge's new range and value).
A shot may be of the window alone or of the screen that shows it.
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
RULE = (127, 127, 127)       # the upper row of the "Line" separator, 512 pixels long
RULE_MIN_PIXELS = 500
BACKGROUND = (246, 245, 244)  # of the dialog
BACKGROUND_SHARE = 0.3        # of a row of the button row, between and beside the buttons
BUTTON_MIN_ROWS = 20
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
    """A screenshot's pixels: of the wizard's window, or of a screen that shows it."""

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
        stride = self.width * 3
        self.lines = [data[pos + 1 + y * stride:pos + 1 + (y + 1) * stride] for y in range(self.height)]

    def rule_rows(self):
        """(row, first column, last column) of every separator line drawn."""
        found = []
        for y, line in enumerate(self.lines):
            start = line.find(bytes(RULE) * RULE_MIN_PIXELS)
            while start >= 0 and start % 3:
                start = line.find(bytes(RULE) * RULE_MIN_PIXELS, start + 1)
            if start < 0:
                continue
            end = start
            while line[end:end + 3] == bytes(RULE):
                end += 3
            found.append((y, start // 3, end // 3 - 1))
        return found


class Dialog:
    """The wizard's client area in a screenshot: as wide as its separator
    lines; each row as the number of pixels of each colour in it."""

    def __init__(self, image):
        rules = image.rule_rows()
        if len(rules) < 2:
            raise AssertionError("the banner's and the dialog's separator lines are not both there")
        self.banner_rule, self.left, right = rules[0]
        self.dialog_rule = rules[-1][0]
        self.width = right - self.left + 1
        self.rows = [Counter(line[x:x + 3] for x in range(self.left * 3, (right + 1) * 3, 3))
                     for line in image.lines]

    def count(self, y, colour, slack=6):
        """Pixels of row y within slack of colour in every channel."""
        return sum(n for c, n in self.rows[y].items() if all(abs(a - b) <= slack for a, b in zip(c, colour)))

    def button_rows(self):
        """The rows of the button row, below the dialog's separator line."""
        y = self.dialog_rule + 2
        while y < len(self.rows) and self.count(y, BACKGROUND) >= self.width * BACKGROUND_SHARE:
            yield y
            y += 1

    def darkest(self, rows):
        """The lowest mean of the channels of any pixel in these rows."""
        return min(sum(c) // 3 for y in rows for c in self.rows[y])


def gauges(dialog):
    """(fill, trough) pixel counts of each gauge, top to bottom."""
    found, current = [], None
    for y in range(dialog.banner_rule, dialog.dialog_rule):
        fill, trough = dialog.count(y, FILL), dialog.count(y, TROUGH)
        if fill + trough >= dialog.width // 2:
            if current is None:
                current = {"top": y, "fill": fill, "trough": trough}
                found.append(current)
            elif fill + trough > current["fill"] + current["trough"]:
                current.update(fill=fill, trough=trough)
        else:
            current = None
    return found


# A message box's icon stands at its upper left, 48 pixels square at the
# default scale, beside the text; it is told by the mean colour of what is
# drawn there: the theme's red sign, orange triangle, blue question mark and
# light grey bulb (a box without an icon has dark text there instead).
ICON_AREA = (70, 80)        # columns and rows from the box's upper left corner
ICON_MIN_PIXELS = 200       # drawn, not background, in that area
ICON_DRAWN_DIFFERENCE = 30  # from the background, in some channel
ICON_HUE_MARGIN = 40        # by which the telling channel leads the others
ICON_GREY_SPREAD = 20       # the channels of a grey icon lie this close together
ICON_GREY_MIN_LUMA = 150    # and are this light on average


def icon_kind(image):
    """The kind of icon the box's shot shows, or None with no icon."""
    drawn = []
    for y in range(min(ICON_AREA[1], image.height)):
        line = image.lines[y]
        for x in range(min(ICON_AREA[0], image.width)):
            c = tuple(line[3 * x:3 * x + 3])
            if max(abs(a - b) for a, b in zip(c, BACKGROUND)) > ICON_DRAWN_DIFFERENCE:
                drawn.append(c)
    if len(drawn) < ICON_MIN_PIXELS:
        return None
    r, g, b = (sum(c[i] for c in drawn) / len(drawn) for i in range(3))
    if b > r + ICON_HUE_MARGIN:
        return "question"
    if r > b + ICON_HUE_MARGIN and r > g + ICON_HUE_MARGIN:
        return "error" if g < b + ICON_HUE_MARGIN else "warning"
    if max(r, g, b) - min(r, g, b) <= ICON_GREY_SPREAD and (r + g + b) / 3 >= ICON_GREY_MIN_LUMA:
        return "information"
    return f"unknown (mean colour {r:.0f},{g:.0f},{b:.0f})"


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
    dialog = Dialog(Image(path))
    found = gauges(dialog)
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

    buttons = list(dialog.button_rows())
    if len(buttons) < BUTTON_MIN_ROWS:
        raise AssertionError("no button row below the dialog's separator line")
    darkest = dialog.darkest(buttons)
    if darkest < DISABLED_TEXT_MAX_LUMA:
        raise AssertionError(f"a button is not greyed (text as dark as {darkest})")

    top = dialog.banner_rule + 2
    lines = read_text(path, f"{dialog.width}x{step['top'] - top}+{dialog.left}+{top}")
    text = " ".join(lines.split())
    if STATUS[sixths] not in text:
        raise AssertionError(f"status line {text!r} at step {sixths}, not {STATUS[sixths]!r}...")
    return sixths, step_fraction, text


def checked(path):
    try:
        return check(path), None
    except AssertionError as fault:
        return None, str(fault)


def went_back(before, after):
    """Whether the gauges of shot after stand behind those of shot before."""
    (overall_before, step_before), (overall_after, step_after) = before[:2], after[:2]
    if overall_after != overall_before:
        return overall_after < overall_before
    carried_over = step_before == 1
    return step_after < step_before and not carried_over


def check_progress(paths):
    with ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(checked, paths))
    states = []
    for path, (state, fault) in zip(paths, results):
        if fault is not None:
            print(f"FAIL: {path}: {fault}")
            return 1
        print(f"ok: {path}: overall {state[0]}/{OVERALL_STEPS}, step gauge {state[1]:.0%}, {state[2]!r}")
        if states and went_back(states[-1], state):
            print(f"FAIL: {path}: the gauges went back")
            return 1
        states.append(state)
    if len(states) > 1 and len({s[:2] for s in states}) < 2:
        print("FAIL: the gauges did not move")
        return 1
    return 0


def check_backups(paths):
    with ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(checked, paths))
    for path, (state, fault) in zip(paths, results):
        if fault is None and (state[0], state[1]) != (0, 0):
            fault = f"overall {state[0]}/{OVERALL_STEPS}, step gauge {state[1]:.0%}: past the backups"
        if fault is not None:
            print(f"FAIL: {path}: {fault}")
            return 1
        print(f"ok: {path}: {state[2]!r}")
    return 0


def main(args):
    if len(args) >= 2 and args[0] == "text":
        print(read_text(args[1]), end="")
        return 0
    if len(args) >= 2 and args[0] == "progress":
        return check_progress(args[1:])
    if len(args) >= 2 and args[0] == "backups":
        return check_backups(args[1:])
    if len(args) == 3 and args[0] == "icon":
        kind = icon_kind(Image(args[1]))
        print(f"{args[1]}: icon {kind}")
        return 0 if kind == args[2] else 1
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
