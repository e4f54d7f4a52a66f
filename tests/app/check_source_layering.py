#!/usr/bin/env python3
"""Enforces the layering: nothing reached from a vandrelix_core source includes Qt Widgets/Charts/PrintSupport,
ui/ or another vandrelix_gui file; store/, rpc/, reports/ and upgrade/ keep their folder rules (the window
files of reports/ and upgrade/ count as ui); folders include no cycle."""
import collections
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(<([^>]+)>|"([^"]+)")')
# Module prefixes plus the widget, chart and printing class headers; listed explicitly where a suffix would
# also catch Core/Gui classes (QStringView, QTextLayout).
WIDGETS = re.compile(
    r"^(QtWidgets|QtCharts|QtPrintSupport)(/|$)|^Q("
    r"\w*(Widget|Dialog|Button|Edit|Box|Series|Axis)|Chart\w*|Print\w*|Graphics\w*|Legend\w*|BarSet|PieSlice|"
    r"(Table|Tree|List|Header|Column|AbstractItem|Undo)View|(|H|V|Box|Grid|Form|Stacked)Layout|"
    r"(Menu|Status|Tool|Progress|Scroll|Tab)Bar|MainWindow|Application|Label|Menu|Frame|Splitter|"
    r"(Abstract)?ScrollArea|MdiArea|Style(Factory|Option\w*|Painter)?|(Styled)?ItemDelegate|SystemTrayIcon|"
    r"Completer|ToolTip|SizePolicy|SplashScreen|Wizard\w*|(Abstract)?Slider|Dial|LCDNumber|TextBrowser|"
    r"ButtonGroup|RubberBand|SizeGrip|SpacerItem|ErrorMessage|WhatsThis)$")
SUFFIXES = (".h", ".cpp")
# Folders store/ may not reach. The log node stays allowed so the store can write to the message log.
FORBIDDEN = {
    "store": {"transceiver", "rpc", "service", "ui", "reports", "upgrade", "alerts", "station", "app-root"},
    "rpc": {"ui"},
    "reports": {"ui"},
    # The upgrade component and its About box stand on the application core, the network helper and the
    # dictionary; the main window opens the box, never the other way round.
    "upgrade": {"ui", "store", "transceiver", "rpc", "service", "reports", "alerts"},
    # The service's socket and unit files sit below the station: they hand control codes up as signals.
    "service": {"store", "transceiver", "rpc", "ui", "reports", "upgrade", "alerts", "station", "app-root"},
}


# Stems (path without extension) of the files built into vandrelix_gui. A window that lives beside its
# subsystem (reports/ureportparams, the report preview) belongs to the window layer, ui, wherever its folder.
WINDOW_STEMS = set()


def node(rel):
    """The file's node: its first folder, except the composition root (the station in core, the run roles
    and the service object that also make the windows) and the message log, which stand alone, and window files,
    which are ui."""
    if rel.rsplit(".", 1)[0] in WINDOW_STEMS:
        return "ui"
    if re.match(r"app/station\.", rel):
        return "station"
    if re.match(r"app/(run_modes\.|main\.cpp$|hvandrelix_service\.)", rel):
        return "app-root"
    if re.match(r"alerts/(add_message|message_log)\.", rel):
        return "log"
    return rel.split("/", 1)[0] if "/" in rel else "."


def includes(src, rel):
    """(line, include as written, path relative to src or None when not a file under src) for each include."""
    result = []
    for number, line in enumerate((src / rel).read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        written, angled, quoted = match.groups()
        # The compiler's order: the including file's folder (quoted only), then src/ as an include path.
        candidates = [(src / rel).parent / quoted, src / quoted] if quoted else [src / angled]
        target = next((c.resolve() for c in candidates if c.is_file()), None)
        inside = target is not None and target.is_relative_to(src)
        result.append((number, written, target.relative_to(src).as_posix() if inside else None))
    return result


def target_sources(src, list_file):
    """C++ sources of a CMake target that are files under src/, relative to it; autogen and generated files drop out."""
    found = set()
    for entry in pathlib.Path(list_file).read_text(encoding="utf-8").splitlines():
        if entry.strip():
            path = (src / entry.strip()).resolve()
            if path.suffix in SUFFIXES and path.is_file() and path.is_relative_to(src):
                found.add(path.relative_to(src).as_posix())
    return found


def check_core(core, gui, graph):
    """Walks includes from every core source; one violation per offending line, with the shortest chain to it."""
    gui_stems = {g.rsplit(".", 1)[0] for g in gui}
    violations = [f"{rel}: a window file listed in vandrelix_core" for rel in sorted(core)
                  if rel in gui or rel.startswith("ui/")]
    parent = {rel: None for rel in core}
    queue = collections.deque(sorted(core))
    while queue:
        rel = queue.popleft()
        for number, written, target in graph[rel]:
            if target is None:
                if WIDGETS.search(written[1:-1]):
                    violations.append(chain(parent, rel, number, written))
            elif target.startswith("ui/") or target.rsplit(".", 1)[0] in gui_stems:
                violations.append(chain(parent, rel, number, f"{written} (a window file)"))
            elif target not in parent:
                parent[target] = (rel, number)
                queue.append(target)
    return violations, len(parent)


def chain(parent, rel, number, what):
    steps = [f"{rel}:{number} includes {what}"]
    while parent[rel]:
        rel, number = parent[rel]
        steps.append(f"{rel}:{number} includes {steps[-1].split(':', 1)[0]}")
    return "core reaches a window header:\n    " + "\n    ".join(reversed(steps))


def check_folders(graph):
    """Folder rules on direct includes, then the node graph (one example include per edge) and its cycles."""
    violations, edges = [], {}
    for rel in sorted(graph):
        for number, _, target in graph[rel]:
            if target is None:
                continue
            a, b = node(rel), node(target)
            if b in FORBIDDEN.get(a, ()):
                violations.append(f"{rel}:{number}: {a}/ may not include {target} (node {b})")
            if a != b:
                edges.setdefault((a, b), f"{rel}:{number} -> {target}")
    successors = collections.defaultdict(set)
    for a, b in edges:
        successors[a].add(b)
    # One shortest cycle per edge not yet shown, so every edge that closes a cycle appears once.
    shown = set()
    for a, b in sorted(edges):
        back = None if (a, b) in shown else shortest_path(successors, b, a)
        if back is None:
            continue
        ring = [a] + back
        hops = list(zip(ring, ring[1:]))
        shown.update(hops)
        steps = "\n    ".join(f"{x} -> {y}: {edges[(x, y)]}" for x, y in hops)
        violations.append(f"include cycle {' -> '.join(ring)}:\n    {steps}")
    return violations, edges


def shortest_path(successors, start, goal):
    previous, queue = {start: None}, collections.deque([start])
    while queue:
        current = queue.popleft()
        if current == goal:
            path = []
            while current is not None:
                path.append(current)
                current = previous[current]
            return path[::-1]
        for nxt in sorted(successors[current]):
            if nxt not in previous:
                previous[nxt] = current
                queue.append(nxt)
    return None


def main(argv):
    if len(argv) != 4:
        sys.exit(f"usage: {argv[0]} SRC_DIR CORE_SOURCES_TXT GUI_SOURCES_TXT")
    src = pathlib.Path(argv[1]).resolve()
    core, gui = target_sources(src, argv[2]), target_sources(src, argv[3])
    WINDOW_STEMS.update(g.rsplit(".", 1)[0] for g in gui)
    if not core:
        sys.exit(f"no vandrelix_core source under {src} in {argv[2]}: the source list is stale or wrong")
    files = sorted(p.relative_to(src).as_posix() for p in src.rglob("*") if p.suffix in SUFFIXES)
    graph = {rel: includes(src, rel) for rel in files}
    core_violations, reached = check_core(core, gui, graph)
    folder_violations, edges = check_folders(graph)
    violations = core_violations + folder_violations
    if violations:
        print(f"{len(violations)} layering violation(s):")
        print("\n".join("  " + v for v in violations))
        return 1
    print(f"layering holds: {len(core)} core sources, {reached} core files checked, {len(files)} files under src/")
    print("node graph:")
    for (a, b), example in sorted(edges.items()):
        print(f"  {a} -> {b}  ({example})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
