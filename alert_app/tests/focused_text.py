#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the text of the focused text element of the desktop's active window, as its toolkit
# holds it, for tests that must know that typed keys arrived; exits 1 when no text element has
# the focus. With --answers NAME, asks the application of that name something instead and exits 0
# once it answered: a toolkit answers on its main thread, so the application is then idle. Run as
# the desktop's user, on its accessibility bus. With --set TEXT, sets the focused text element's text
# to TEXT and puts the caret at its end, as a spelling service corrects from outside.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def focused_below(node, depth=0):
    if depth > 40:
        return None
    states = node.get_state_set()
    if states.contains(Atspi.StateType.FOCUSED) and "Text" in node.get_interfaces():
        return node
    for i in range(min(node.get_child_count(), 200)):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        cs = child.get_state_set()
        if not (cs.contains(Atspi.StateType.SHOWING) or cs.contains(Atspi.StateType.VISIBLE)):
            continue
        found = focused_below(child, depth + 1)
        if found is not None:
            return found
    return None


def answers(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            # Not a cached property: the child count is asked of the application.
            app.clear_cache()
            app.get_child_count()
            return 0
    return 1


def main():
    Atspi.set_timeout(2000, 4000)
    if len(sys.argv) == 3 and sys.argv[1] == "--answers":
        return answers(sys.argv[2])
    replacement = sys.argv[2] if len(sys.argv) == 3 and sys.argv[1] == "--set" else None
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is None or not window.get_state_set().contains(Atspi.StateType.ACTIVE):
                continue
            element = focused_below(window)
            if element is not None and replacement is not None:
                Atspi.EditableText.set_text_contents(element, replacement)
                Atspi.Text.set_caret_offset(element, len(replacement))
                return 0
            if element is not None:
                count = Atspi.Text.get_character_count(element)
                sys.stdout.write(Atspi.Text.get_text(element, 0, count))
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
