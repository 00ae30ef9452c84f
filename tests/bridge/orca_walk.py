"""Drives the running program by keys alone while the desktop's screen reader
(Orca) runs, and checks what Orca says, as a blind user hears it:
  - each control the focus reaches: its name and its role;
  - a combo box: its value;
  - each message a step brings up, as it appears;
  - each page's title as the page opens.
The path: the terms pages, the sign-in page with a wrong then a right
password, a page of the portal, a sheet refused then saved, the avatar menu,
signing out. Run by run_orca_walk.sh; exits 1 on any finding."""

import argparse
import os
import re
import subprocess
import sys
import time

import pyatspi

findings = []
where = "start"

# What Orca says for a role, as a word or words of its speech.
ROLE_WORDS = {
    "push button": ("button",),
    "toggle button": ("button",),
    "check box": ("check box",),
    "radio button": ("radio button",),
    "page tab": ("page", "tab"),
    # Orca names no role for a menu item (its position, on request: "1 of 3").
    "menu item": (),
    "combo box": ("combo box",),
    "text": ("text", "entry"),
    "password text": ("password", "text"),
    "entry": ("text", "entry"),
    "link": ("link",),
}


def is_key_echo(text):
    """Orca's echo of a key pressed or a letter typed, which says nothing of
    the program: the key's name with a space after it, or the letter alone."""
    return text.endswith(" ") or len(text.strip()) <= 1 or text in ("selected", "unselected")


def report(message):
    entry = f"{where}: {message}"
    findings.append(entry)
    print("FINDING", entry, flush=True)


# ---- what Orca says ------------------------------------------------------------

class Speech:
    """The lines Orca speaks, read from its debug file as they come."""

    def __init__(self, path, orca_pid=None):
        self.path = path
        self.orca_pid = orca_pid
        self.offset = 0
        self.heard = []

    def _orca_alive(self):
        if self.orca_pid is None:
            return True
        try:
            os.kill(self.orca_pid, 0)
        except ProcessLookupError:
            return False
        except PermissionError:
            return True
        return True

    def _read(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                log.seek(self.offset)
                text = log.read()
                # A line is complete once its end is written.
                complete = text.rfind("\n") + 1
                self.offset += len(text[:complete].encode("utf-8", errors="replace"))
                text = text[:complete]
        except OSError:
            return []
        out = []
        for line in text.splitlines():
            found = re.search(r"SPEECH OUTPUT: '(.*?)'\s*(\{.*)?$", line)
            if found and not is_key_echo(found.group(1)):
                out.append(found.group(1))
        return out

    def clear(self):
        """Forgets what was said so far."""
        time.sleep(0.3)
        self._read()

    def after(self, act, until=None, quiet=0.6, timeout=30.0):
        """What Orca says after `act`: until `until` (a test of what was said
        so far) holds, else until it has been quiet for `quiet` s. A slow
        machine makes the walk slower, not different: a test is waited for
        up to `timeout` s (a machine loaded many times over kept Orca silent
        for over 12 s after a sheet opened, and over 8 s after the sign-in
        page opened): a step that waits for what it tests is given the whole
        default, which costs nothing where Orca is quick."""
        if not self._orca_alive():
            # Every later step would wait out its time in silence.
            raise RuntimeError("Orca ended during the walk")
        self._read()
        act()
        said = []
        end = time.time() + timeout
        last = time.time()
        while time.time() < end:
            time.sleep(0.15)
            new = self._read()
            if new:
                said += new
                last = time.time()
            if until is not None:
                if until(" ".join(said)):
                    time.sleep(0.3)  # the rest of the same utterance
                    said += self._read()
                    break
            elif said and time.time() - last >= quiet:
                break
        self.heard += said
        print("    said:", " | ".join(said), flush=True)
        return " ".join(said)


# ---- the program, through the bridge (only to know what has the focus) ---------

def application(pid, timeout=90):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.5)
    raise SystemExit("The program never appeared on the accessibility bus.")


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def really_focused(node):
    """The bus keeps an object's states as its events last told them: a cell
    the focus left may still say it has it, so it is asked afresh. Qt says a
    page tab is focused whenever it is the current one: only while its tab
    bar has the focus is it."""
    try:
        node.clear_cache()
        if not node.getState().contains(pyatspi.STATE_FOCUSED):
            return False
        if node.getRoleName() == "page tab":
            bar = node.parent
            bar.clear_cache()
            return bar.getState().contains(pyatspi.STATE_FOCUSED)
        return True
    except Exception:
        return True


def focused(root):
    """The deepest shown object with the focus. A table stands for its cells,
    which are many to ask."""
    found = None
    stack = [root]
    while stack:
        node = stack.pop()
        st = states(node)
        if st is None:
            continue
        if node is not root and not st.contains(pyatspi.STATE_SHOWING):
            continue
        if st.contains(pyatspi.STATE_FOCUSED) and really_focused(node):
            found = node
        try:
            if node.getRoleName() in ("combo box", "table", "tree table"):
                continue
            stack += [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            pass
    return found


def describe(node):
    try:
        return node.getRoleName(), node.name or ""
    except Exception:
        return "", ""


def value(node):
    try:
        return node.queryText().getText(0, -1)
    except Exception:
        return ""


def shown_names(root):
    out = set()
    stack = [root]
    while stack:
        node = stack.pop()
        st = states(node)
        if st is None or (node is not root and not st.contains(pyatspi.STATE_SHOWING)):
            continue
        try:
            out.add(node.name or "")
            if node.getRoleName() != "combo box":
                stack += [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            pass
    return out


def wait_shown(root, name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if name in shown_names(root):
            return True
        time.sleep(0.3)
    return False


# ---- keys ----------------------------------------------------------------------

# Typing and selecting text make Orca echo keys only, which the walk skips:
# such steps are given a short wait (timeout=1) instead of waiting for speech.
def key(*names):
    return lambda: subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=False)


def typed(text):
    return lambda: subprocess.run(["xdotool", "type", "--delay", "20", text], check=False)


# ---- the checks ----------------------------------------------------------------

def missing(node, said):
    """What Orca has not said yet of the focused control `node`: its name, its
    role, a combo box's value (empty when all was said)."""
    r, n = describe(node)
    words = ROLE_WORDS.get(r)
    if words is None:
        return []
    low = said.lower()
    out = []
    if n.strip() and n.strip().lower() not in low:
        out.append("name")
    elif words and not any(w in low for w in words):
        out.append("role")
    if r == "combo box":
        shown = value(node).strip()
        if shown and shown.lower() not in low:
            out.append("value")
    return out


def heard_focus(root):
    """A test of what was said: the focused control was presented in full."""
    def test(said):
        node = focused(root)
        return node is not None and said != "" and not missing(node, said)
    return test


def heard(text):
    return lambda said: text.lower() in said.lower()


def heard_title(root, title):
    """A test of what was said: a page's title, as the group the focus entered.
    The focused control's name is set aside, so that a sidebar entry of the
    same name holding the focus is no title."""
    def test(said):
        node = focused(root)
        name = describe(node)[1].strip().lower() if node is not None else ""
        rest = said.lower().replace(name, "", 1) if name else said.lower()
        return title.lower() in rest
    return test


def check_spoken(root, said):
    """The focused control's name and role, and a combo box's value, were said."""
    node = focused(root)
    if node is None:
        report(f"nothing has the focus (Orca said {said!r})")
        return "", ""
    r, n = describe(node)
    words = ROLE_WORDS.get(r)
    if words is None:
        return r, n  # a container: nothing a user acts on
    low = said.lower()
    if n.strip() and n.strip().lower() not in low:
        report(f"the {r} {n!r} took the focus and Orca did not say its name (it said {said!r})")
    elif words and not any(w in low for w in words):
        report(f"the {r} {n!r} took the focus and Orca did not say its role (it said {said!r})")
    if r == "combo box":
        shown = value(node).strip()
        if not shown:
            report(f"the combo box {n!r} offers no value on the bus")
        elif shown.lower() not in low:
            report(f"the combo box {n!r} took the focus and Orca did not say its value {shown!r} (it said {said!r})")
    return r, n


def step(speech, root, act):
    said = speech.after(act, until=heard_focus(root))
    return check_spoken(root, said), said


def tab_to(speech, root, want_role, want_name, limit=40, back=False):
    """Tabs (or shift+Tabs) until the control `want_role` `want_name` (a name,
    or a test of the name) has the focus, checking what is said at every stop."""
    wanted = want_name if callable(want_name) else (lambda n: n == want_name)
    for _ in range(limit):
        (r, n), said = step(speech, root, key("shift+Tab" if back else "Tab"))
        if r == want_role and wanted(n):
            return said
    report(f"the {want_role} {want_name!r} was not reached with the Tab key")
    raise RuntimeError("stuck")


def expect_said(said, text, what):
    if text.lower() not in said.lower():
        report(f"{what}: Orca did not say {text!r} (it said {said!r})")


# ---- the walk ------------------------------------------------------------------

def walk(root, speech, email, password):
    global where
    where = "terms"
    # The splash plays for a while before the terms.
    if not wait_shown(root, "Before you continue (1/3)", timeout=60):
        raise RuntimeError("the terms never appeared")
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Lorvane", "windowfocus"], check=False)
    speech.clear()
    for page, button in ((1, "Next"), (2, "Next"), (3, "Continue")):
        where = f"terms page {page}"
        node = focused(root)
        r, _ = describe(node) if node else ("", "")
        if r != "check box":
            tab_to(speech, root, "check box", None or describe_first_checkbox(root))
        said = speech.after(key("space"), until=heard("checked"))
        expect_said(said, "checked", "checking the agreement")
        tab_to(speech, root, "push button", button)
        said = speech.after(key("space"), until=heard(f"page {page + 1} of 3") if page < 3 else None)
        if page < 3:
            expect_said(said, f"page {page + 1} of 3", "the next terms page opening")

    where = "welcome"
    if not wait_shown(root, "Sign In", timeout=20):
        raise RuntimeError("the welcome page never appeared")
    tab_to(speech, root, "push button", "Sign In")
    where = "sign-in"
    # A page opening on a text field is heard at once: its field, not silence.
    said = speech.after(key("space"), until=heard("ID Number"), timeout=30)
    expect_said(said, "ID Number", "the sign-in page opening on its first field")
    if describe(focused(root)) != ("text", "ID Number"):
        said = tab_to(speech, root, "text", "ID Number")
    expect_said(said, "Required", "the ID Number field, which the form refuses empty")
    speech.after(typed(email), timeout=1)
    tab_to(speech, root, "password text", "Password")
    # A field holding text is read whole as the focus comes back to it.
    said = speech.after(key("shift+Tab"), until=lambda t: heard(email)(t) and heard_focus(root)(t), timeout=30)
    expect_said(said, email, "coming back to the ID Number field holding an address")
    tab_to(speech, root, "password text", "Password")
    speech.after(typed(password + "-wrong"), timeout=1)
    tab_to(speech, root, "push button", "Sign In")
    said = speech.after(key("space"), until=heard("The e-mail address or password is incorrect."), timeout=20)
    expect_said(said, "The e-mail address or password is incorrect.", "a wrong password")
    expect_said(said, "Sign In, working…", "the sign-in under way")
    check_spoken(root, said)
    node = focused(root)
    if describe(node)[0] != "password text":
        report(f"after a wrong password the focus is on {describe(node)}, not the password field")
        tab_to(speech, root, "password text", "Password", back=True)
    speech.after(key("ctrl+a"), timeout=1)
    speech.after(typed(password), timeout=1)
    tab_to(speech, root, "push button", "Sign In")
    said = speech.after(key("space"), until=lambda t: heard("Home")(t) and heard_focus(root)(t), timeout=40)
    if not wait_shown(root, "Account menu", timeout=30):
        raise RuntimeError("signing in did not reach the portal")
    expect_said(said, "Home", "the portal's first page opening")
    check_spoken(root, said)

    where = "Students"
    tab_to(speech, root, "push button", "Students", limit=60, back=True)
    said = speech.after(key("space"), until=lambda t: heard("Students panel")(t) and heard_focus(root)(t))
    expect_said(said, "Students panel", "the Students page opening")
    check_spoken(root, said)

    where = "student sheet"
    if describe(focused(root)) != ("push button", "Add Student"):
        tab_to(speech, root, "push button", "Add Student", limit=80)
    said = speech.after(key("space"), until=lambda t: heard("Add New Student")(t) and heard_focus(root)(t))
    expect_said(said, "Add New Student", "the student sheet opening")
    check_spoken(root, said)
    tab_to(speech, root, "push button", "Add Student", limit=60)
    said = speech.after(key("space"), until=heard("First and last name are required."))
    expect_said(said, "First and last name are required.", "adding a student without names")
    role_name = check_spoken(root, said)
    if role_name[0] != "text":
        raise RuntimeError(f"after the refusal the focus is on {role_name}, not a name field")
    speech.after(typed("Kofi"), timeout=1)
    said = tab_to(speech, root, "text", lambda n: n.lower().startswith("last"), limit=5)
    expect_said(said, "Required", "the last name, marked \"*\"")
    speech.after(typed("Mensah"), timeout=1)
    tab_to(speech, root, "push button", "Add Student", limit=60)
    said = speech.after(key("space"), until=heard("Student added."), timeout=20)
    expect_said(said, "Student added.", "adding a student")
    r, n = check_spoken(root, said)
    if n != "Add Student":
        report(f"after the sheet closed the focus is on the {r} {n!r}, not the button that opened it")

    refused_empty(root, speech)

    where = "avatar menu"
    tab_to(speech, root, "push button", "Account menu", limit=80)
    said = speech.after(key("space"), until=heard_focus(root))
    check_spoken(root, said)
    # Orca says a menu item's place ("1 of 3") only with position speaking on,
    # from the item's siblings on the bus: those must be the three entries.
    place = menu_place(focused(root))
    if place != (1, 3):
        report(f"the avatar menu's first item is at {place} of its menu, not 1 of 3")
    for item in ("Settings", "Sign Out"):
        said = speech.after(key("Down"), until=heard(item))
        check_spoken(root, said)
        expect_said(said, item, "moving down the avatar menu")
    said = speech.after(key("Return"), until=lambda t: heard("Welcome")(t) and heard_focus(root)(t), timeout=30)
    where = "signed out"
    if not wait_shown(root, "Sign In", timeout=20):
        raise RuntimeError("signing out did not return to the welcome page")
    expect_said(said, "Welcome", "the welcome page after signing out")
    check_spoken(root, said)


# Sheets submitted empty: (where, the portal's entry, the button that opens
# the sheet, its title, the button that submits it, the refusal). The sheet is
# heard as it opens (its title and its first field), the refusal is spoken and
# the focus is on a field; Escape closes the sheet.
SHEETS_SUBMITTED_EMPTY = [
    ("staff sheet", "Admin", "Enroll New Staff Member", "Enroll New Staff Member", "Continue",
     "First and last name are required."),
]


def refused_empty(root, speech):
    global where
    for place, entry, opener, title, submit, message in SHEETS_SUBMITTED_EMPTY:
        where = place
        tab_to(speech, root, "push button", entry, limit=80, back=True)
        speech.after(key("space"), until=heard_focus(root))
        tab_to(speech, root, "push button", opener, limit=80)
        said = speech.after(key("space"), until=lambda t: heard(title)(t) and heard_focus(root)(t))
        expect_said(said, title, f"the {place} opening")
        check_spoken(root, said)
        # The sheet keeps Tab inside: its submit button is one step back from
        # its first field.
        tab_to(speech, root, "push button", submit, limit=60, back=True)
        said = speech.after(key("space"), until=heard(message))
        expect_said(said, message, f"submitting the {place} empty")
        role_name = check_spoken(root, said)
        if role_name[0] not in ("text", "password text", "combo box"):
            report(f"after the refusal the focus is on {role_name}, not a field")
        speech.after(key("Escape"), until=heard_focus(root))


# The title a portal's first page is announced by, after signing in.
FIRST_PAGES = {
    "teacher": "Home",
    "accountant": "Home",
    "student": "Home",
    "parent": "Home",
    "central_admin": "Dashboard",
    "super_admin": "Overview",
}


def find_shown(root, want_role, want_name, timeout=10):
    end = time.time() + timeout
    while True:
        stack = [root]
        while stack:
            node = stack.pop()
            st = states(node)
            if st is None or (node is not root and not st.contains(pyatspi.STATE_SHOWING)):
                continue
            if describe(node) == (want_role, want_name):
                return node
            try:
                stack += [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:
                pass
        if time.time() >= end:
            return None
        time.sleep(0.3)


def press_through_bus(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "press", "click", "activate"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    return action.doAction(0)


def sign_out_through_bus(root):
    """Signs out by the bus's actions, not keys: the way out was walked by keys
    in the administrator's portal."""
    menu = find_shown(root, "push button", "Account menu", timeout=2)
    if menu is None:
        # A portal whose top bar has no avatar signs out from its sidebar.
        out = find_shown(root, "push button", "Sign Out", timeout=2)
    else:
        press_through_bus(menu)
        out = find_shown(root, "menu item", "Sign Out", timeout=5)
    if out is None:
        raise RuntimeError("no way to sign out was found")
    press_through_bus(out)
    if not wait_shown(root, "Sign In", timeout=20):
        raise RuntimeError("signing out did not return to the welcome page")


def portals(root, speech, accounts, password):
    """Each other portal's first page, signed into by keys: its title and its
    first focused control are spoken."""
    global where
    for role, email in accounts:
        if role == "admin":
            continue
        started = time.time()
        where = f"{role} sign-in"
        if describe(focused(root)) != ("push button", "Sign In"):
            tab_to(speech, root, "push button", "Sign In")
        speech.after(key("space"), timeout=2)
        if not wait_shown(root, "ID Number", timeout=20):
            raise RuntimeError("the sign-in page never appeared")
        if describe(focused(root)) != ("text", "ID Number"):
            tab_to(speech, root, "text", "ID Number")
        speech.after(key("ctrl+a"), timeout=1)
        speech.after(typed(email), timeout=1)
        tab_to(speech, root, "password text", "Password")
        speech.after(key("ctrl+a"), timeout=1)
        speech.after(typed(password), timeout=1)
        tab_to(speech, root, "push button", "Sign In")
        title = FIRST_PAGES.get(role, "")
        where = f"{role} portal"
        said = speech.after(key("space"), until=lambda t: heard_title(root, title)(t) and heard_focus(root)(t),
                            timeout=40)
        if not heard_title(root, title)(said):
            report(f"the portal's first page opening: Orca did not say the page's title {title!r} "
                   f"apart from the focused control's name (it said {said!r})")
        check_spoken(root, said)
        for page, figure in FIGURE_PAGES.get(role, ()):
            figures_heard(root, speech, page, figure)
        for page, choice, way_out in NO_TRAP.get(role, ()):
            no_trap(root, speech, page, choice, way_out)
        sign_out_through_bus(root)
        speech.clear()
        print(f"{role}: walked in {time.time() - started:.0f} s", flush=True)


# Pages a role opens to read a figure: (portal, [(the page's entry, the
# figure Orca says as the page opens, before any key inside it)]).
FIGURE_PAGES = {
    "parent": [("Fees", "outstanding balance: ₵450.00")],
}


def figures_heard(root, speech, page, figure):
    """Opens `page` from its entry: its key figure is spoken with the first
    control the page's focus lands on."""
    global where
    where = f"{page} page"
    tab_to(speech, root, "push button", page, limit=60, back=True)
    said = speech.after(key("space"), until=lambda t: heard(figure)(t) and heard_focus(root)(t), timeout=30)
    expect_said(said, figure, f"the {page} page opening")
    check_spoken(root, said)


# Pages that hold a table the Tab key once went round forever: (portal,
# [(the page's entry, the choice that shows the table, a control beyond the
# page that Tab must reach)]).
NO_TRAP = {
    "teacher": [("Attendance", ("radio button", "Primary 4"), "Home")],
}


def no_trap(root, speech, page, choice, way_out):
    """Opens `page`, makes `choice` (which shows its table) and Tabs on: the
    Tab key leaves the page (a table in it is one stop) and reaches
    `way_out`."""
    global where
    where = f"{page} page"
    tab_to(speech, root, "push button", page, limit=60, back=True)
    speech.after(key("space"), until=heard_focus(root))
    if describe(focused(root)) != choice:
        tab_to(speech, root, choice[0], choice[1], limit=30)
    speech.after(key("space"), timeout=3)
    for _ in range(60):
        speech.after(key("Tab"), until=heard_focus(root), timeout=3)
        if describe(focused(root)) == ("push button", way_out):
            return
    report(f"Tab from the {page} page's first stop never reached {way_out!r}: a keyboard trap")


def menu_place(item):
    """A menu item's place among its menu's items, counted from 1."""
    try:
        menu = item.parent
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        items = [i for i in items if i is not None and i.getRoleName() == "menu item"]
        return items.index(item) + 1, len(items)
    except Exception:
        return None


def describe_first_checkbox(root):
    stack = [root]
    while stack:
        node = stack.pop()
        st = states(node)
        if st is None or (node is not root and not st.contains(pyatspi.STATE_SHOWING)):
            continue
        r, n = describe(node)
        if r == "check box":
            return n
        try:
            stack += [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            pass
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--email", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--orca-log", required=True)
    parser.add_argument("--orca-pid", type=int)
    parser.add_argument("--accounts", help="the seeded accounts, a line \"ROLE EMAIL\" each")
    args = parser.parse_args()
    accounts = [line.split() for line in open(args.accounts) if line.strip()] if args.accounts else []
    root = application(args.pid)
    speech = Speech(args.orca_log, args.orca_pid)
    started = time.time()
    try:
        walk(root, speech, args.email, args.password)
        print(f"admin: walked in {time.time() - started:.0f} s", flush=True)
        portals(root, speech, accounts, args.password)
    except RuntimeError as error:
        report(str(error))
    print(f"walked in {time.time() - started:.0f} s; {len(findings)} findings", flush=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
