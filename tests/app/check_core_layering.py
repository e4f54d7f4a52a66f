#!/usr/bin/env python3
"""Fails when a file of the core library uses Qt Widgets. Window files live in ui/ and in the few window
files of reports/ and upgrade/; every other source file under src/ belongs to the core library."""
import pathlib
import re
import sys

WINDOW_FILES = re.compile(r"^(ui/|i18n/kel_translator\.|app/run_modes\.|app/main\.|reports/(ureportparams|uexport)|upgrade/uabout)")
WIDGETS = re.compile(r"#\s*include\s*[<\"](QtWidgets/|QtCharts/|QtPrintSupport/|"
                     r"Q(Widget|Dialog|MainWindow|MessageBox|Application|PushButton|TableView|TableWidget|"
                     r"Chart|ChartView|PrintPreviewDialog|ComboBox|LineEdit|Label)\b)")

src = pathlib.Path(sys.argv[1])
bad = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rel = path.relative_to(src).as_posix()
    if WINDOW_FILES.match(rel):
        continue
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if WIDGETS.search(line):
            bad.append(f"{rel}:{number}: {line.strip()}")
if bad:
    print("Core files must not use Qt Widgets:\n" + "\n".join(bad))
    sys.exit(1)
print("core layering: no widget header in core files")
