#!/usr/bin/python3
"""What a screen reader finds in the Activities list, read through AT-SPI itself: each ride a
list item whose children are its "View" and "Re-upload" push buttons, named, with a press
action that works. Run under a session bus and an X server (dbus-run-session, xvfb-run);
exits 77 (skipped) when pyatspi is missing."""
import os
import queue
import subprocess
import sys
import threading
import time

try:
    import pyatspi
except ImportError:
    print("skipped: python3-pyatspi is not installed")
    sys.exit(77)

helper = sys.argv[1]
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
program = subprocess.Popen([helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                           env=env)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(l.strip()) for l in program.stdout],
                 daemon=True).start()
failures = []


def expect(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)


def wait_line(wanted, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            line = lines.get(timeout=0.2)
        except queue.Empty:
            continue
        if line == wanted:
            return True
    return False


def find(node, test, depth=0):
    if node is None or depth > 40:
        return None
    if test(node):
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), test, depth + 1)
        if found is not None:
            return found
    return None


def app_of(pid, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application leaving the bus meanwhile
                pass
        time.sleep(0.2)
    return None


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    expect("Press" in names, "%s offers no Press action (%s)" % (button.name, names))
    if "Press" in names:
        action.doAction(names.index("Press"))


try:
    if not wait_line("ready"):
        print("FAIL: the program did not show its rides")
        sys.exit(1)
    app = app_of(program.pid)
    if app is None:
        print("FAIL: the program is not on the accessibility bus")
        sys.exit(1)
    rides = find(app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name == "Activities")
    expect(rides is not None, "no list named Activities")
    rows = [rides.getChildAtIndex(i) for i in range(rides.childCount)] if rides else []
    expect(len(rows) == 3, "%d rows, not 3" % len(rows))
    found = 0
    for row in rows:
        expect(row.getRole() == pyatspi.ROLE_LIST_ITEM, "%s is a %s" % (row.name, row.getRoleName()))
        buttons = [row.getChildAtIndex(i) for i in range(row.childCount)]
        named = [(b.name, b.getRole()) for b in buttons]
        if named == [("View", pyatspi.ROLE_PUSH_BUTTON), ("Re-upload", pyatspi.ROLE_PUSH_BUTTON)]:
            found += 1
        else:
            expect(False, "row %s has %s" % (row.name, named))
    print("%d of %d rides' View and Re-upload found" % (found, len(rows)))
    by_ride = {r.name.split(",")[0]: r for r in rows}
    failed = by_ride.get("ride-2")
    expect(failed is not None and "failed" in failed.name and "not a FIT file" in failed.name,
           "the failed ride's row does not say its status and reason: %s"
           % (failed.name if failed else None))
    if "ride-1" in by_ride:
        press(by_ride["ride-1"].getChildAtIndex(0))
        expect(wait_line("opened https://ardvik.com/activities/R-1"),
               "View of ride-1 opened no page")
    if "ride-3" in by_ride:
        press(by_ride["ride-3"].getChildAtIndex(1))
        expect(wait_line("uploaded ride-3"), "Re-upload of ride-3 sent nothing")
finally:
    program.stdin.close()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()

sys.exit(1 if failures else 0)
