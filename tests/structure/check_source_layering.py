#!/usr/bin/env python3
"""Checks the layering of src/ from the real includes and CMake lists. The nodes are the folders: app,
core/<x> and gui/<x>; nothing is carved out of them.

1. app/ may include gui/ and core/; nothing includes app/.
2. gui/ includes core/, gui/common/ and its own folder; main_window/ also opens the other windows (sensors,
   config, reports, upgrade), and they never include it.
3. core/ never includes gui/ or app/ or a widget, chart or printing header; vandrelix_core links none of them.
4. Inside core/ a floor includes only floors below it (or its own folder); no sideways includes on a floor.
5. The global DM is read only inside core/store/ and core/station/; process-wide hooks (a setter of a
   hook, presenter, previewer or opener) are declared only in core/foundation/.
6. One folder feeds one CMake target: each folder's list adds to exactly the target of its layer, and each
   library's sources lie in its own folder."""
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
WIDGET_LIBRARIES = re.compile(r"Qt6?::(Widgets|Charts|PrintSupport)\b")
SUFFIXES = (".h", ".cpp", ".in")

# Floors of core, top first. A folder includes only folders on lower floors.
CORE_FLOORS = [["station"], ["rpc", "web", "service", "upgrade", "transceiver"], ["reports", "alerts"], ["store"],
               ["foundation"], ["i18n", "net"]]
FLOOR = {folder: len(CORE_FLOORS) - level for level, folders in enumerate(CORE_FLOORS) for folder in folders}
# The windows: main_window is the frame that opens the others; common is below them all.
GUI_OPENED_BY_FRAME = {"sensors", "config", "reports", "upgrade"}
DM_READERS = {"core/store", "core/station"}
HOOK_SETTER = re.compile(r"^\s*\w[\w:<>]*\s+Set\w*(Hook|Presenter|Previewer|Opener)\s*\(", re.M)
DM_USE = re.compile(r"(?<![\w.>:])DM\s*(->|\)|;|,)")
TARGET_OF_LAYER = {"core": "vandrelix_core", "gui": "vandrelix_gui", "app": "vandrelix"}
TARGET_USE = re.compile(r"\b(target_sources|add_executable|add_library)\s*\(\s*([\w-]+)")


def node(rel):
    """The folder a file belongs to: app, core/<x> or gui/<x>; None for files outside the layers."""
    parts = rel.split("/")
    if parts[0] == "app":
        return "app"
    if parts[0] in ("core", "gui") and len(parts) > 2:
        return f"{parts[0]}/{parts[1]}"
    return None


def allowed(a, b):
    """None when folder a may include folder b, else the rule it breaks."""
    if a == b:
        return None
    if b == "app":
        return "rule 1: nothing includes app/"
    if a == "app":
        return None
    la, fa = a.split("/")
    lb, fb = b.split("/")
    if la == "core":
        if lb != "core":
            return "rule 3: core/ never includes gui/ or app/"
        if fa not in FLOOR or fb not in FLOOR:
            return f"rule 4: {a} or {b} is not on a floor of core"
        if FLOOR[fb] >= FLOOR[fa]:
            return f"rule 4: {a} (floor {FLOOR[fa]}) may include only lower floors, not {b} (floor {FLOOR[fb]})"
        return None
    # gui
    if lb == "core" or fb == "common":
        return None
    if fa == "main_window" and fb in GUI_OPENED_BY_FRAME:
        return None
    return f"rule 2: {a} includes only core/, gui/common/ and its own folder"


def includes(src, rel):
    """(line number, include as written, target relative to src or None) for each include of a file."""
    result = []
    for number, line in enumerate((src / rel).read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        written, angled, quoted = match.groups()
        candidates = [(src / rel).parent / quoted, src / quoted] if quoted else [src / angled]
        # A generated header (version.h) is judged by where its template lies.
        candidates += [c.with_name(c.name + ".in") for c in list(candidates)]
        target = next((c.resolve() for c in candidates if c.is_file()), None)
        inside = target is not None and target.is_relative_to(src)
        if inside and target.suffix == ".in":
            target = target.with_suffix("")
        result.append((number, written, target.relative_to(src).as_posix() if inside else None))
    return result


def check_includes(src, files):
    violations, edges = [], {}
    for rel in files:
        a = node(rel)
        for number, written, target in includes(src, rel):
            if target is None:
                if a and a.startswith("core/") and WIDGETS.search(written[1:-1]):
                    violations.append(f"{rel}:{number}: rule 3: core/ includes the window header {written}")
                continue
            b = node(target)
            if a is None or b is None:
                continue
            broken = allowed(a, b)
            if broken:
                violations.append(f"{rel}:{number}: {broken} (includes {target})")
            elif a != b:
                edges.setdefault((a, b), f"{rel}:{number}")
    return violations, edges


def check_globals(src, files):
    violations = []
    for rel in files:
        text = (src / rel).read_text(encoding="utf-8")
        folder = node(rel)
        code = re.sub(r"//[^\n]*", "", text)
        for match in DM_USE.finditer(code):
            if folder not in DM_READERS:
                line = code[:match.start()].count("\n") + 1
                violations.append(f"{rel}:{line}: rule 5: the global DM is read outside core/store and core/station")
        if rel.endswith(".h") and folder != "core/foundation":
            for match in HOOK_SETTER.finditer(code):
                line = code[:match.start()].count("\n") + 1
                violations.append(f"{rel}:{line}: rule 5: a process-wide hook is declared outside core/foundation")
    return violations


def check_cmake(src, core_sources, gui_sources):
    violations = []
    for lists in sorted(src.rglob("CMakeLists.txt")):
        rel = lists.relative_to(src).as_posix()
        layer = rel.split("/", 1)[0]
        if layer not in TARGET_OF_LAYER:
            continue
        text = re.sub(r"#[^\n]*", "", lists.read_text(encoding="utf-8"))
        targets = {m.group(2) for m in TARGET_USE.finditer(text)}
        wrong = targets - {TARGET_OF_LAYER[layer]}
        if wrong:
            violations.append(f"{rel}: rule 6: the folder feeds {', '.join(sorted(wrong))}, "
                              f"not only {TARGET_OF_LAYER[layer]}")
        if layer == "core" and WIDGET_LIBRARIES.search(text):
            violations.append(f"{rel}: rule 3: vandrelix_core links a widget, chart or printing library")
    for sources, layer in ((core_sources, "core"), (gui_sources, "gui")):
        for rel in sorted(sources):
            if not rel.startswith(layer + "/"):
                violations.append(f"{rel}: rule 6: built into {TARGET_OF_LAYER[layer]} from outside {layer}/")
    return violations


def target_sources(src, list_file):
    """C++ sources of a CMake target that are files under src/, relative to it; generated files drop out."""
    found = set()
    for entry in pathlib.Path(list_file).read_text(encoding="utf-8").splitlines():
        entry = entry.strip()
        if entry:
            path = (src / entry).resolve()
            if path.suffix in SUFFIXES and path.is_file() and path.is_relative_to(src):
                found.add(path.relative_to(src).as_posix())
    return found


def main(argv):
    if len(argv) != 4:
        sys.exit(f"usage: {argv[0]} SRC_DIR CORE_SOURCES_TXT GUI_SOURCES_TXT")
    src = pathlib.Path(argv[1]).resolve()
    core, gui = target_sources(src, argv[2]), target_sources(src, argv[3])
    if not core or not gui:
        sys.exit(f"no vandrelix_core or vandrelix_gui source under {src}: the source lists are stale or wrong")
    files = sorted(p.relative_to(src).as_posix() for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    strays = [rel for rel in files if node(rel) is None]
    violations = [f"{rel}: a source outside app/, core/<x>/ and gui/<x>/" for rel in strays]
    include_violations, edges = check_includes(src, files)
    violations += include_violations + check_globals(src, files) + check_cmake(src, core, gui)
    if violations:
        print(f"{len(violations)} layering violation(s):")
        print("\n".join("  " + v for v in violations))
        return 1
    print(f"layering holds: {len(files)} files under src/, {len(core)} core and {len(gui)} gui sources")
    print("folder graph:")
    for (a, b), example in sorted(edges.items()):
        print(f"  {a} -> {b}  ({example})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
