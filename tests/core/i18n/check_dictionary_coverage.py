#!/usr/bin/env python3
"""Fails when a text the program translates has no Portuguese (pt-PT) entry in the shipped dictionary, or
an entry lacks its English (en-GB) twin. Texts are the string literals given to TranslateText(...) and the
literals marked TranslatableText(...) in the sources."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
dictionary = pathlib.Path(sys.argv[2])

LITERAL = r'"((?:[^"\\]|\\.)*)"'
CALL = re.compile(r'\bTrans(?:late|latable)Text\(\s*' + LITERAL + r'\s*\)')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def decode(text):
    if "&" not in text:
        return text
    for entity, char in (("&lt;", "<"), ("&gt;", ">"), ("&amp;", "&"), ("&apos;", "'"), ("&quot;", '"')):
        text = text.replace(entity, char)
    return text


texts = {}
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    for match in CALL.finditer(path.read_text(encoding="utf-8")):
        texts.setdefault(unescape(match.group(1)), path.relative_to(src).as_posix())

content = dictionary.read_text(encoding="utf-8")
entries = {}
problems = []
for entry in re.findall(r"<ENTRY>(.*?)</ENTRY>", content, re.S):
    native = re.search(r"<NATIVE>(.*?)</NATIVE>", entry, re.S)
    pt = re.search(r"<PT-PT>(.*?)</PT-PT>", entry, re.S)
    en = re.search(r"<EN-GB>(.*?)</EN-GB>", entry, re.S)
    if not native:
        problems.append(f"entry without NATIVE: {entry.strip()[:60]}")
        continue
    text = decode(native.group(1))
    if not pt or not pt.group(1).strip():
        problems.append(f"no pt-PT translation for {text!r}")
    if not en or decode(en.group(1)) != text:
        problems.append(f"en-GB must repeat the native text of {text!r}")
    entries[text] = pt.group(1) if pt else ""

for text, where in sorted(texts.items()):
    if text not in entries:
        problems.append(f"{where}: {text!r} has no dictionary entry")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"dictionary covers all {len(texts)} translated texts ({len(entries)} entries)")
