#!/usr/bin/env python3
"""Holds every include of our own code to the layer rules of docs/architecture.md.

Prints each include that crosses a rule, with its file and line, and exits 1
when there is one. Run from anywhere: python3 scripts/check_layers.py
"""
import pathlib
import re
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# What of the platform the application may see: the interfaces, never an engine.
LIB_MAY_USE_FROM_PLATFORM = (
    "platform/core/",
    "platform/cloud/database.h",
    "platform/cloud/listener_registration.h",
    "platform/cloud/value.h",
    "platform/cloud/snapshot.h",
    "platform/cloud/path.h",
    "platform/auth/identity.h",
    "platform/prefs/preferences.h",
    "platform/engine/engine.h",
    "platform/engine/cloud_plugin_api.h",
    "platform/engine/app_entry.h",
)
# A screen reaches the store only through a service of lib/services/ it is
# handed; it may keep the listener a service opened and read the snapshots it
# hands over, never the plumbing the services reach the store with.
SCREENS_MAY_NOT_USE = (
    "platform/cloud/database.h",
    "lib/services/store_steps.h",
    "lib/services/portal_plumbing.h",
    "lib/services/portal_streams.h",
)
# A plug-in's interface, which the application finds by name through the
# engine; never the plug-in's implementation beside it.
PLUGIN_INTERFACE = re.compile(r"^platform/plugins/([a-z_]+)/\1_plugin\.h$")
OUR_FOLDERS = ("platform", "records", "school_server", "server", "host", "lib")

# Inside lib/, each folder's layer; a folder may include its own layer and those below.
LIB_LAYERS = {
    "utils": 0, "models": 0,
    "services": 1,
    "providers": 2, "router": 2,
    "theme": 3, "widgets": 3,
    "screens": 4,
    "root": 5, "main": 5,
}

# A portal's screens use lib/screens/shared/ (with lib/screens/shared/family/,
# the views of both family portals), lib/widgets/ and the layers below, never
# another portal's files: what more than one portal uses lives in the shared
# folder.
SHARED_SCREEN_FOLDERS = {"shared"}


def sources(folder):
    for path in sorted((TOP / folder).rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            yield path


def includes(path):
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def resolved(path, include):
    """The include as a path from the top of the tree: one written relative to
    the including file ("../admin/x.h", "x.h") is judged where it lands."""
    if top_folder(include) in OUR_FOLDERS:
        return include
    beside = (path.parent / include).resolve()
    try:
        return beside.relative_to(TOP).as_posix() if beside.is_file() else include
    except ValueError:
        return include


def top_folder(include):
    return include.split("/", 1)[0] if "/" in include else ""


def check_file(path, include):
    """The rule an include breaks, or None."""
    source = path.relative_to(TOP).as_posix()
    include = resolved(path, include)
    first = top_folder(include)
    ours = first in OUR_FOLDERS
    if not ours:
        return None
    if source.startswith("platform/core/"):
        if not include.startswith("platform/core/"):
            return "platform/core includes nothing of ours but itself"
    if source.startswith("platform/"):
        if first != "platform":
            return "platform/ knows nothing of schools, the application or the programs"
        rule = check_cloud_engines(source, include)
        if rule:
            return rule
    elif source.startswith("records/"):
        if first not in ("records",) and not include.startswith(("platform/cloud/", "platform/core/")):
            return "records/ includes only the store's value types"
    elif source.startswith("school_server/"):
        if first in ("lib", "server", "host"):
            return "school_server/ never includes the application or the programs"
    elif source.startswith("host/"):
        if first in ("lib", "server"):
            return "host/ never calls into the application or the server program"
    elif source.startswith("server/"):
        if first in ("lib", "host"):
            return "server/ never includes the application or the desktop program"
    elif source.startswith("lib/"):
        if first in ("school_server", "server", "host"):
            return "lib/ reaches the server side only through the platform's interfaces"
        if first == "platform" and not (include.startswith(LIB_MAY_USE_FROM_PLATFORM)
                                        or PLUGIN_INTERFACE.match(include)):
            return "lib/ includes the platform's interfaces, never an implementation"
        if source.startswith("lib/screens/") and include in SCREENS_MAY_NOT_USE:
            return "a screen reaches the store only through a service of lib/services/"
        if first == "lib":
            return check_lib(source, include)
    return None


# The document database's engines and the core both are built on.
CLOUD_ENGINES = ("platform/cloud/embedded/", "platform/cloud/postgres/")
CLOUD_ENGINE_CORE = "platform/cloud/engine_core/"


def check_cloud_engines(source, include):
    if source.startswith(CLOUD_ENGINE_CORE) and include.startswith(CLOUD_ENGINES):
        return "the engines' core knows neither engine"
    for engine in CLOUD_ENGINES:
        if source.startswith(engine) and include.startswith(CLOUD_ENGINES) and not include.startswith(engine):
            return "an engine shares with the other only what is in %s" % CLOUD_ENGINE_CORE
    return None


def check_lib(source, include):
    mine = source.split("/")[1]
    theirs = include.split("/")[1]
    if mine not in LIB_LAYERS or theirs not in LIB_LAYERS:
        return "lib/%s or lib/%s has no layer in scripts/check_layers.py" % (mine, theirs)
    if LIB_LAYERS[theirs] > LIB_LAYERS[mine]:
        return "lib/%s sits below lib/%s" % (mine, theirs)
    if mine == "screens" and theirs == "screens":
        parts_mine = source.split("/")
        parts_theirs = include.split("/")
        if len(parts_mine) > 3 and len(parts_theirs) > 3:
            portal, other = parts_mine[2], parts_theirs[2]
            if portal != other and other not in SHARED_SCREEN_FOLDERS and portal not in SHARED_SCREEN_FOLDERS:
                return "a portal's screens use lib/screens/shared/ and lib/widgets/, not the %s portal's" % other
            if portal in SHARED_SCREEN_FOLDERS and other not in SHARED_SCREEN_FOLDERS:
                return "lib/screens/shared/ is shared by the portals and uses none of them"
    return None


def main():
    faults = []
    for folder in OUR_FOLDERS:
        for path in sources(folder):
            for number, include in includes(path):
                rule = check_file(path, include)
                if rule:
                    faults.append("%s:%d: #include \"%s\": %s" % (path.relative_to(TOP), number, include, rule))
    for fault in faults:
        print(fault)
    if faults:
        print("%d includes cross the layer rules of docs/architecture.md" % len(faults))
        return 1
    print("Every include keeps to the layer rules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
