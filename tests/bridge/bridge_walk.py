"""Walks the running program through the accessibility bridge, as a screen
reader would: signs in as each role in turn, opens every page of the portal
(its navigation and its tabs), and reports what a screen-reader user would be
stuck on:
  - a control (button, check box, tab, menu item, link, combo box, text field)
    without a name, or a control a user acts on without an action;
  - two controls of one role and one name side by side (siblings, or the same
    place in neighbouring rows), which a listener cannot tell apart;
  - a combo box named by its chosen value instead of its label;
  - a check box or toggle whose action leaves its reported state unchanged;
  - a control that takes the focus inside a container reported as a window
    frame below the window (a screen reader takes it for an inactive window
    and says nothing of what is inside);
  - the avatar menu missing from the tree, or the program ending.
Run by run_bridge_walk.sh; exits 1 on any finding."""

import argparse
import sys
import time

import pyatspi

NAMED_ROLES = {
    "push button", "toggle button", "check box", "radio button", "page tab",
    "menu item", "check menu item", "radio menu item", "link", "combo box",
}
ACTION_ROLES = NAMED_ROLES - {"combo box"}
TEXT_ROLES = {"text", "password text", "entry"}
TOGGLE_ROLES = {"check box", "toggle button", "radio button"}

findings = []
page_label = ""


def report(message):
    entry = f"{page_label}: {message}"
    if entry not in findings:
        findings.append(entry)
        print("FINDING", entry, flush=True)


# ---- the tree ------------------------------------------------------------------

def states(node):
    try:
        return {pyatspi.stateToString(s) for s in node.getState().getStates()}
    except Exception:
        return set()


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


class Node:
    """One control or container on screen, read once from the bridge."""
    __slots__ = ("obj", "role", "name", "states", "parent", "children")

    def __init__(self, obj, parent):
        self.obj, self.parent, self.children = obj, parent, []
        self.role, self.name, self.states = role(obj), name(obj), states(obj)


def snapshot(root):
    """The shown tree under `root`, read in one pass (a hidden node hides its subtree)."""
    top = Node(root, None)
    stack = [top]
    out = [top]
    while stack:
        node = stack.pop()
        # A combo box's list of choices is reported as shown while it is closed.
        if node.role == "combo box":
            continue
        for child in children(node.obj):
            if child is None:
                continue
            st = states(child)
            if "showing" not in st or "visible" not in st:
                continue
            entry = Node(child, node)
            node.children.append(entry)
            out.append(entry)
            stack.append(entry)
    return out


def shown(root):
    for node in snapshot(root):
        yield node.obj, (node.parent.obj if node.parent else None)


def find(root, want_role=None, want_name=None, timeout=10.0):
    end = time.time() + timeout
    while True:
        for node in snapshot(root):
            if (want_role is None or node.role == want_role) and (want_name is None or node.name == want_name):
                return node.obj
        if time.time() >= end:
            return None
        time.sleep(0.2)


def actions(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except Exception:
        return []


def act(node, preferred=("Press", "press", "click", "Toggle", "toggle", "activate")):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in preferred:
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def extents(node):
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height
    except Exception:
        return 0, 0, 0, 0


def selected_text(combo):
    try:
        return combo.queryText().getText(0, -1)
    except Exception:
        pass
    for child in children(combo):
        try:
            chosen = child.querySelection()
            if chosen.nSelectedChildren:
                return name(chosen.getSelectedChild(0))
        except Exception:
            pass
    return None


def settle(root, timeout=8.0):
    """Waits until the shown tree stops growing or shrinking (a page finished
    building); gives the last reading of it."""
    end = time.time() + timeout
    time.sleep(0.4)
    last = snapshot(root)
    while time.time() < end:
        time.sleep(0.3)
        now = snapshot(root)
        if len(now) == len(last):
            return now
        last = now
    return last


# ---- the checks ----------------------------------------------------------------

def check_page(root, nodes=None):
    for attempt in range(3):
        try:
            return check_page_once(root, nodes)
        except Exception as error:  # the tree changed while it was read
            last = error
            nodes = settle(root)
    raise RuntimeError(f"the page could not be read: {last}")


def check_page_once(root, nodes):
    nodes = nodes if nodes is not None else snapshot(root)
    for node in nodes:
        r, n, st = node.role, node.name, node.states
        enabled = "enabled" in st or "sensitive" in st
        if r in NAMED_ROLES or (r in TEXT_ROLES and "editable" in st):
            if not n.strip():
                x, y, w, h = extents(node.obj)
                report(f"a {r} without a name at ({x},{y} {w}x{h})")
        if r in ACTION_ROLES and enabled and not actions(node.obj):
            report(f"the {r} {n!r} has no action")
        if "focusable" in st and r not in ("frame", "window", "dialog"):
            up = node.parent
            while up is not None and up.parent is not None and up.parent.parent is not None:
                # Below the window: the application's child is the window itself.
                if up.role == "frame":
                    report(f"the {r} {n!r} lies inside a container reported as a window frame")
                    break
                up = up.parent
        if r == "combo box" and n:
            chosen = selected_text(node.obj)
            if chosen and chosen == n:
                report(f"the combo box {n!r} is named by its value, not its label")
    for node in nodes:
        seen = {}
        for child in node.children:
            if child.role in NAMED_ROLES and child.name:
                seen[(child.role, child.name)] = seen.get((child.role, child.name), 0) + 1
        for (r, n), count in seen.items():
            if count > 1:
                report(f"{count} side-by-side {r}s named {n!r}")
        # Rows of one list: siblings of one role, each holding a control of one name.
        rows = {}
        for child in node.children:
            if child.role not in NAMED_ROLES:
                rows.setdefault(child.role, []).append(child)
        for same in rows.values():
            if len(same) < 2:
                continue
            inside = {}
            for row in same:
                for control in row.children:
                    if control.role in ACTION_ROLES and control.name:
                        inside[(control.role, control.name)] = inside.get((control.role, control.name), 0) + 1
            for (r, n), count in inside.items():
                if count > 1:
                    report(f"{count} rows each hold a {r} named {n!r}")
    return nodes


def check_toggles(nodes):
    for node in nodes:
        try:
            check_toggle(node)
        except Exception:
            pass  # the page was rebuilt around it: the node is gone


def check_toggle(node):
    if True:
        if node.role not in TOGGLE_ROLES or "enabled" not in node.states or not actions(node.obj):
            return
        before = "checked" in node.states or "pressed" in node.states
        if node.role == "radio button" and before:
            return  # choosing the chosen one changes nothing, rightly
        windows = root.childCount
        act(node.obj)
        time.sleep(0.4)
        if root.childCount != windows:
            close_windows(root, windows)  # it opened a window of its own: it did something
            return
        st = states(node.obj)
        if "showing" not in st:
            return  # the page was rebuilt around it
        after = "checked" in st or "pressed" in st
        if before == after:
            report(f"the action of the {node.role} {node.name!r} leaves it {'checked' if after else 'unchecked'}")
            return
        if node.role != "radio button":
            act(node.obj)  # put it back as it was
            time.sleep(0.4)


def close_windows(root, keep):
    """Closes what an action opened (a dialog, a picker) with its own Cancel or Close."""
    for _ in range(3):
        if root.childCount <= keep:
            return
        window = root.getChildAtIndex(root.childCount - 1)
        for label in ("Cancel", "Close", "OK"):
            node = find(window, "push button", label, timeout=1)
            if node is not None:
                act(node)
                break
        else:
            report("an action opened a window with no Cancel, Close or OK")
            return
        time.sleep(0.6)


# ---- getting around ------------------------------------------------------------

def application(pid, timeout=90):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            try:
                if candidate is not None and candidate.get_process_id() == pid:
                    return candidate
            except Exception:
                pass
        time.sleep(0.5)
    raise SystemExit("The program never appeared on the accessibility bus.")


def press(root, r, n, timeout=10):
    for attempt in range(3):
        node = find(root, r, n, timeout)
        if node is None:
            break
        try:
            act(node)
            return node
        except Exception:
            time.sleep(0.5)  # it was rebuilt between finding and pressing
    raise RuntimeError(f"no {r} named {n!r} to press")


def accept_terms(root):
    for label in ("Next", "Next", "Continue"):
        box = find(root, "check box", timeout=10)
        act(box)
        time.sleep(0.3)
        press(root, "push button", label)
        time.sleep(0.6)


def sign_in(root, email, password):
    press(root, "push button", "Sign In", timeout=40)
    field = find(root, "text", "ID Number", timeout=10)
    field.queryEditableText().setTextContents(email)
    secret = find(root, "password text", "Password", timeout=5) or find(root, "text", "Password", timeout=1)
    secret.queryEditableText().setTextContents(password)
    press(root, "push button", "Sign In")
    end = time.time() + 30
    while not any(n.role == "push button" and n.name in ("Account menu", "Sign Out") for n in snapshot(root)):
        if time.time() > end:
            raise RuntimeError(f"signing in as {email} did not reach a portal")
        time.sleep(0.3)
    return settle(root)


def avatar_menu(root):
    """Opens the avatar menu; the menu's items must be in the tree."""
    press(root, "push button", "Account menu")
    items = {}
    end = time.time() + 5
    while time.time() < end and len(items) < 3:
        for node, _ in shown(root):
            if role(node) == "menu item" and name(node) in ("Profile", "Settings", "Sign Out"):
                items[name(node)] = node
        time.sleep(0.2)
    return items


def navigation(root, nodes):
    """The portal's navigation: the buttons of the sidebar along the window's
    left edge, by name, in their order."""
    x0, _, _, _ = extents(root_window(root))
    out = {}
    for node in nodes:
        if node.role != "push button" or not node.name or node.name == "Sign Out":
            continue
        x, _, w, h = extents(node.obj)
        if x - x0 < 20 and w >= 150 and 36 <= h <= 64:
            out.setdefault(node.name, node.obj)
    return out


def root_window(root):
    for child in children(root):
        if "showing" in states(child):
            return child
    return root


def visit_tabs(root, where, nodes):
    """Opens every tab of the page whose reading is `nodes`, and checks each."""
    global page_label
    tabs = [(node.name, node.obj) for node in nodes if node.role == "page tab" and node.name]
    for tab, obj in tabs:
        try:
            act(obj)
        except Exception:
            try:
                press(root, "page tab", tab, timeout=3)
            except RuntimeError:
                continue
        page_label = f"{where} > {tab}"
        print("page", page_label, flush=True)
        check_toggles(check_page(root, settle(root)))


def open_item(root, item, known):
    """Presses a navigation entry through the node read before, else by finding it again."""
    try:
        act(known[item])
    except Exception:
        press(root, "push button", item)


def walk_role(root, role_name, email, password, pid):
    global page_label
    page_label = f"{role_name} sign-in"
    nodes = sign_in(root, email, password)
    home = navigation(root, nodes)
    if not home:
        report("no navigation found")
    for index, item in enumerate(home or [None]):
        if index > 0:
            open_item(root, item, home)
            nodes = settle(root)
        where = f"{role_name} / {item or 'home'}"
        page_label = where
        print("page", where, flush=True)
        nodes = check_page(root, nodes)
        check_toggles(nodes)
        visit_tabs(root, where, nodes)

    # The avatar menu, and Settings opened and closed through the bridge.
    page_label = f"{role_name} / avatar menu"
    if home:
        # From the first page (the dashboard), where a reader starts.
        open_item(root, next(iter(home)), home)
        settle(root)
    if find(root, "push button", "Account menu", timeout=1) is None:
        # A portal whose top bar has no avatar (the organisation's) signs out from its sidebar.
        press(root, "push button", "Sign Out")
        if find(root, "push button", "Sign In", timeout=20) is None:
            raise RuntimeError(f"signing out of {email} did not return to the welcome page")
        return
    items = avatar_menu(root)
    if set(items) != {"Profile", "Settings", "Sign Out"}:
        report(f"the avatar menu shows {sorted(items)} in the tree, not Profile, Settings and Sign Out")
    if "Settings" in items:
        act(items["Settings"])
        settle(root)
        page_label = f"{role_name} / Settings"
        check_page(root)
        back = find(root, "push button", "Back", timeout=3)
        if back is None:
            report("Settings has no Back button")
        else:
            act(back)
            settle(root)
    alive(pid)
    items = avatar_menu(root)
    if "Sign Out" in items:
        act(items["Sign Out"])
    else:
        press(root, "push button", "Sign Out")
    if find(root, "push button", "Sign In", timeout=20) is None:
        raise RuntimeError(f"signing out of {email} did not return to the welcome page")


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            if stat.read().split()[2] == "Z":
                raise OSError
    except OSError:
        print(f"The program ended during '{page_label}'.", flush=True)
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--accounts", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--roles", default="")
    args = parser.parse_args()
    accounts = [line.split() for line in open(args.accounts) if line.strip()]
    only = set(filter(None, args.roles.split(",")))

    root = application(args.pid)
    # The splash plays for 21 seconds before the terms or the welcome page.
    if find(root, "check box", timeout=60) is not None and find(root, "push button", "Next", timeout=2):
        accept_terms(root)
    for role_name, email in accounts:
        if only and role_name not in only:
            continue
        started = time.time()
        try:
            walk_role(root, role_name, email, args.password, args.pid)
        except RuntimeError as error:
            alive(args.pid)
            report(str(error))
            return 1
        print(f"{role_name}: walked in {time.time() - started:.0f} s", flush=True)
        alive(args.pid)
    print(f"{len(findings)} findings", flush=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
