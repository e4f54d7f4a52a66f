#!/usr/bin/env python3
"""The layering check catches what it is there for: each case plants one forbidden line in a copy of src/
and expects the check to fail naming that file and rule."""
import pathlib
import shutil
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_source_layering.py")
# file to change, line to add, rule the check must name
PLANTS = [
    ("core/store/data_module.h", '#include "gui/common/grid_layouts.h"', "rule 3"),
    ("core/alerts/limit_watch.cpp", "#include <QWidget>", "rule 3"),
    ("core/foundation/paths.cpp", '#include "core/store/data_module.h"', "rule 4"),
    ("core/transceiver/port_map.cpp", '#include "core/rpc/report_server.h"', "rule 4"),
    ("core/alerts/limit_watch.cpp", '#include "core/reports/report_rows.h"', "rule 4"),
    ("gui/config/config_dialog.cpp", '#include "app/run_roles.h"', "rule 1"),
    ("gui/sensors/sensor_editor.cpp", '#include "gui/config/config_dialog.h"', "rule 2"),
    ("gui/common/dialog_button.cpp", "static int plantedReader() { return DM->IsDatabaseConnected(); }", "rule 5"),
    ("core/reports/report_lists.h", "void SetPlantedHook(int hook);", "rule 5"),
    ("core/net/CMakeLists.txt", "target_sources(vandrelix_gui PRIVATE curl_easy.cpp)", "rule 6"),
]


def run(src, core_list, gui_list):
    return subprocess.run([sys.executable, str(CHECK), str(src), core_list, gui_list], capture_output=True, text=True)


def main(argv):
    src, core_list, gui_list = pathlib.Path(argv[1]), argv[2], argv[3]
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        for rel, line, rule in PLANTS:
            copy = pathlib.Path(temp) / "src"
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(src, copy)
            # The source lists name files under the real src/; point them at the copy.
            lists = []
            for name, original in (("core.txt", core_list), ("gui.txt", gui_list)):
                text = pathlib.Path(original).read_text(encoding="utf-8").replace(str(src.resolve()), str(copy))
                (pathlib.Path(temp) / name).write_text(text, encoding="utf-8")
                lists.append(str(pathlib.Path(temp) / name))
            target = copy / rel
            target.write_text(target.read_text(encoding="utf-8") + line + "\n", encoding="utf-8")
            result = run(copy, *lists)
            named = [l for l in result.stdout.splitlines() if rel in l and rule in l]
            if result.returncode != 1 or not named:
                failures.append(f"planting {line!r} in {rel}: exit {result.returncode}, expected a '{rule}' line "
                                f"naming the file; the check printed:\n{result.stdout}{result.stderr}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"the check caught all {len(PLANTS)} planted violations")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
