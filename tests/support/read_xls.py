#!/usr/bin/env python3
"""Reads an .xls file with xlrd (the reader Excel files are checked against) and prints it as JSON: every
sheet's cells with their type, value, font weight and number format, the column widths, plus what xlrd
does not check: the compound document's sector accounting, the records of the workbook globals and the
EXTSST index."""
import json
import struct
import sys

import xlrd
from xlrd import compdoc

TYPES = {xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
         xlrd.XL_CELL_BLANK: "blank", xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_ERROR: "error",
         xlrd.XL_CELL_DATE: "date"}
RECORD_NAMES = {0x00FC: "SST", 0x003C: "CONTINUE", 0x00FF: "EXTSST", 0x0085: "BOUNDSHEET", 0x00E0: "XF",
                0x0031: "FONT", 0x041E: "FORMAT"}


def container(data):
    """Problems of the OLE2 container: sectors no chain accounts for, FAT/DIFAT sectors not marked so."""
    problems = []
    doc = compdoc.CompDoc(data, logfile=sys.stderr)
    stream = doc.get_named_stream("Workbook")
    fat_sectors, difat_sectors = struct.unpack("<i", data[44:48])[0], struct.unpack("<i", data[72:76])[0]
    unseen = [i for i, s in enumerate(doc.seen) if s == 0]
    if unseen:
        problems.append(f"{len(unseen)} sectors belong to nothing (first {unseen[0]})")
    for i, mark in enumerate(doc.seen):
        expected = {1: -4, 2: -3}.get(mark)
        if expected is not None and doc.SAT[i] != expected:
            problems.append(f"sector {i} holds the FAT or DIFAT but is marked {doc.SAT[i]}")
    return stream, fat_sectors, difat_sectors, problems


def globals_records(stream):
    """Record counts of the workbook globals, and the EXTSST buckets checked against the strings they name."""
    counts, pos, records = {}, 0, []
    while pos + 4 <= len(stream):
        rtype, size = struct.unpack("<HH", stream[pos:pos + 4])
        records.append((pos, rtype, size))
        if size > 8224:
            counts["OVERSIZED"] = counts.get("OVERSIZED", 0) + 1
        name = RECORD_NAMES.get(rtype)
        if name:
            counts[name] = counts.get(name, 0) + 1
        pos += 4 + size
        if rtype == 0x000A:
            break
    problems = []
    extsst = [r for r in records if r[1] == 0x00FF]
    if extsst:
        pos, _, size = extsst[0]
        body = stream[pos + 4:pos + 4 + size]
        starts = {p for p, t, _ in records if t in (0x00FC, 0x003C)}
        for k in range((size - 2) // 8):
            ib, cb, _ = struct.unpack("<IHH", body[2 + 8 * k:10 + 8 * k])
            if ib - cb not in starts:
                problems.append(f"EXTSST bucket {k}: {ib} - {cb} is no SST or CONTINUE record")
    return counts, problems


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    stream, fat_sectors, difat_sectors, problems = container(data)
    counts, index_problems = globals_records(stream)
    book = xlrd.open_workbook(file_contents=data, formatting_info=True)
    sheets = []
    for sheet in book.sheets():
        cells = []
        for r in range(sheet.nrows):
            types = sheet.row_types(r)
            for c in (c for c, t in enumerate(types) if t != xlrd.XL_CELL_EMPTY):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index]
                cells.append({"row": r, "col": c, "type": TYPES[cell.ctype], "value": cell.value,
                              "bold": book.font_list[xf.font_index].weight >= 700,
                              "format": book.format_map[xf.format_key].format_str,
                              # Excel takes a cell XF's format and font from its style unless flagged as its own
                              "ownFormatAndFont": bool(xf._format_flag and xf._font_flag)})
        widths = {str(c): info.width for c, info in sheet.colinfo_map.items()}
        sheets.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols, "cells": cells,
                       "widths": widths})
    json.dump({"sheets": sheets, "fatSectors": fat_sectors, "difatSectors": difat_sectors,
               "records": counts, "problems": problems + index_problems}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
