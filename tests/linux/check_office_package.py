"""Checks an Office Open XML package as outside readers see it: a sound zip whose first entry is
"[Content_Types].xml", a content type for every part, every internal relationship target present,
and the document opened by python-docx or openpyxl where those read the kind.

Usage: check_office_package.py FILE KIND   (KIND: docx, xlsx or pptx). Exits non-zero with a reason."""

import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def fail(reason):
    print(reason)
    sys.exit(1)


def main(path, kind):
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            fail("corrupt entry")
        names = archive.namelist()
        if names[0] != "[Content_Types].xml":
            fail("first entry is " + names[0])
        types = ET.fromstring(archive.read("[Content_Types].xml"))
        defaults = {d.get("Extension").lower() for d in types.iter(CT + "Default")}
        overrides = {o.get("PartName") for o in types.iter(CT + "Override")}
        parts = [n for n in names if n != "[Content_Types].xml" and not n.endswith("/")]
        for part in parts:
            if "/" + part not in overrides and part.rsplit(".", 1)[-1].lower() not in defaults:
                fail("no content type for " + part)
        for override in overrides:
            if override[1:] not in names:
                fail("content type for a missing part " + override)
        for part in parts:
            ET.fromstring(archive.read(part))
            if not part.endswith(".rels"):
                continue
            folder = posixpath.dirname(posixpath.dirname(part))
            for rel in ET.fromstring(archive.read(part)).iter(REL + "Relationship"):
                if rel.get("TargetMode") == "External":
                    continue
                target = posixpath.normpath(posixpath.join(folder, rel.get("Target"))).lstrip("/")
                if target not in names:
                    fail(part + " points to missing " + target)
    if kind == "docx":
        import docx
        document = docx.Document(path)
        if len(document.paragraphs) != 1 or document.paragraphs[0].text != "":
            fail("not one empty paragraph")
    elif kind == "xlsx":
        import openpyxl
        workbook = openpyxl.load_workbook(path)
        if workbook.sheetnames != ["Sheet1"] or workbook["Sheet1"].max_row != 1:
            fail("not one empty sheet named Sheet1: %r" % workbook.sheetnames)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
