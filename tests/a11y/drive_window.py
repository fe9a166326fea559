#!/usr/bin/env python3
"""Drives the running window over the accessibility bus, by role and name only.

Started by scripts/a11y-test inside a private D-Bus session on a virtual display:
    drive_window.py HAZEWRIGHT_EXECUTABLE WORK_FOLDER
"""
import os
import struct
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 30.0


def step(message):
    print("a11y-test: " + message, flush=True)


def fail(message):
    raise SystemExit("a11y-test: FAILED: " + message)


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe until it answers something true; fails naming what after timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        # Event listeners are called from the main loop's queue, which nothing else runs here.
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        try:
            found = probe()
        except Exception:  # a window going away mid-walk answers with errors for a moment
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def write_bmp(path, width, height, colour):
    """A 24-bit bitmap of one colour, written by hand so the test needs no image library."""
    row = bytes(colour) * width
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


def find(root, role, name=None):
    def matches(node):
        return node is not None and node.getRole() == role and (name is None or node.name == name)

    return pyatspi.findDescendant(root, matches)


def find_all(root, role):
    return pyatspi.findAllDescendants(root, lambda node: node is not None and node.getRole() == role)


def press(node):
    """The control's own press action, as a screen reader's activation uses it."""
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "activate"):
            actions.doAction(i)
            return
    fail("%s %r offers no press action" % (node.getRoleName(), node.name))


def key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    time.sleep(0.2)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def window_named(app, title):
    return next((w for w in app if w is not None and w.name == title), None)


def x_window_titles():
    """The titles the window manager gets: what a title bar would show."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return [line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2]


def main():
    executable, work = sys.argv[1], sys.argv[2]
    home = os.environ["HOME"]
    inputs = os.path.join(work, "in")
    os.makedirs(inputs)
    files = []
    for name, colour in (("a.bmp", (200, 40, 10)), ("b.bmp", (10, 200, 40)), ("c.bmp", (0, 0, 0))):
        files.append(os.path.join(inputs, name))
        write_bmp(files[-1], 16, 12, colour)

    log_path = os.path.join(work, "app.log")
    app_process = subprocess.Popen([executable] + files, stderr=open(log_path, "w"))
    try:
        drive(app_process, home, files)
    except SystemExit:
        # What the program said is the first clue to a failure; the work folder goes with the run.
        with open(log_path, errors="replace") as log:
            sys.stderr.write("a11y-test: the program's messages:\n" + log.read())
        raise
    finally:
        if app_process.poll() is None:
            app_process.terminate()
            try:
                app_process.wait(10)
            except subprocess.TimeoutExpired:
                app_process.kill()
    print("a11y-test: passed")


def drive(app_process, home, files):
    desktop = pyatspi.Registry.getDesktop(0)

    def application():
        if app_process.poll() is not None:
            fail("the program ended early with status %d" % app_process.returncode)
        return next((a for a in desktop if a is not None and a.name == "hazewright"), None)

    app = wait_for("the program on the accessibility bus", application)
    frame = wait_for("the main window", lambda: window_named(app, "QUORVEL - Hazewright"))

    # The list holds the three files given as arguments, one row each.
    table = wait_for("the file list", lambda: next(
        (t for role in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TABLE)
         for t in [find(frame, role, "Image Files")] if t is not None), None))
    rows = wait_for("three rows", lambda: table.queryTable().nRows == 3 and table.queryTable())
    listed = sorted(rows.getAccessibleAt(r, 0).name for r in range(rows.nRows))
    if listed != sorted(files):
        fail("the list shows %r" % listed)

    slider = find(frame, pyatspi.ROLE_SLIDER, "Blur Intensity")
    if slider is None:
        fail("no slider named Blur Intensity")
    value = slider.queryValue()
    value.currentValue = 5
    wait_for("the intensity 5", lambda: int(slider.queryValue().currentValue) == 5)

    for role, name in ((pyatspi.ROLE_TEXT, "Save Location"), (pyatspi.ROLE_LINK, "quorvel.com"),
                       (pyatspi.ROLE_PUSH_BUTTON, "Browse...")):
        if find(frame, role, name) is None:
            fail("no control of role %s named %r" % (role, name))

    step("list of 3, intensity 5, named controls found; pressing Blur Images")
    press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Blur Images"))
    box = wait_for("the summary box", lambda: window_named(app, "Success"), timeout=60)
    texts = [label.name for label in find_all(box, pyatspi.ROLE_LABEL)]
    if "Operation complete for 3 image(s)." not in texts:
        fail("the summary box says %r" % texts)
    outputs = sorted(os.listdir(os.path.join(home, "Desktop")))
    if outputs != ["a.bmp", "b.bmp", "c.bmp"]:
        fail("the save folder holds %r" % outputs)
    step("summary %r, outputs %r" % (texts, outputs))
    press(find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_for("the summary box to close", lambda: window_named(app, "Success") is None)

    # Feedback: the choice is made with the keyboard alone.
    press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Send Feedback..."))
    dialog = wait_for("the feedback dialog", lambda: window_named(app, "Hazewright feedback"))
    like = find(dialog, pyatspi.ROLE_RADIO_BUTTON, "I like it!")
    dislike = find(dialog, pyatspi.ROLE_RADIO_BUTTON, "I dislike it!")
    if like is None or dislike is None:
        fail("the feedback choices are not radio buttons named by their captions")
    for role, name in ((pyatspi.ROLE_TEXT, "What did you like or dislike?"),
                       (pyatspi.ROLE_TEXT, "Include my e-mail")):
        if find(dialog, role, name) is None:
            fail("the feedback dialog has no text box named %r" % name)
    if checked(like) or checked(dislike):
        fail("a choice is made before the user made one")
    dislike.queryComponent().grabFocus()
    wait_for("the focus on I dislike it!", lambda: dislike.getState().contains(pyatspi.STATE_FOCUSED))
    key(0x20)  # Space chooses
    wait_for("I dislike it! chosen by Space", lambda: checked(dislike))
    key(0xFF51)  # Left moves to the other choice and chooses it
    wait_for("I like it! chosen by the arrow key", lambda: checked(like) and not checked(dislike))

    step("feedback choice made with Space and Left")
    titles = x_window_titles()
    if "Hazewright feedback" not in titles or any("\u2014" in t for t in titles):
        fail("window titles %r" % titles)
    key(0xFF1B)  # Escape closes the dialog unsent
    wait_for("the feedback dialog to close",
             lambda: window_named(app, "Hazewright feedback") is None)

    # The preview, from the list's context menu opened with the keyboard on the first row.
    # Tab until the list has the focus, as a keyboard user reaches it (a table offers no focus
    # action of its own).
    for _ in range(20):
        if table.getState().contains(pyatspi.STATE_FOCUSED):
            break
        key(0xFF09)
    if not table.getState().contains(pyatspi.STATE_FOCUSED):
        fail("Tab never reaches the file list")
    table.queryTable().addRowSelection(0)
    first = os.path.basename(table.queryTable().getAccessibleAt(0, 0).name)
    # Popup menus are not among an application's windows on the bus; a screen reader learns of
    # one from the focus moving onto its items, so the test listens for that too.
    focused = []

    def on_focus(event):
        if event.detail1 and event.source is not None:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    key(0xFF67)  # the Menu key opens the list's context menu at the current row
    key(0xFF54)  # Down puts the focus on its first item

    def preview_item():
        for node in focused:
            if node.getRole() == pyatspi.ROLE_MENU_ITEM:
                return find(node.parent, pyatspi.ROLE_MENU_ITEM, "Preview...")
        return None

    item = wait_for("the context menu's Preview item", preview_item)
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    press(item)
    preview = wait_for("the preview window", lambda: window_named(app, "Preview - " + first))

    def rendered():
        """The pictures' accessible name once the blurred copy is on screen."""
        pane = pyatspi.findDescendant(
            preview, lambda n: n is not None and n.name.startswith("Original / Blurred, "))
        return pane is not None and "working" not in pane.name and pane.name

    shown = wait_for("the blurred picture", rendered)
    if shown != "Original / Blurred, Internal 5":
        fail("the preview says %r" % shown)
    step("preview of %s from the context menu: %r" % (first, shown))
    key(0xFF1B)  # Escape closes the preview
    wait_for("the preview to close", lambda: window_named(app, "Preview - " + first) is None)


if __name__ == "__main__":
    main()
