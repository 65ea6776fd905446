#!/usr/bin/python3
"""Gives the manual's PDF its navigation, which Qt's PDF writer cannot write:
the contents entries, written as links to "#section-N", go to the page of
section N, and the outline (the viewer's bookmarks) lists every section.

    pdf_navigation.py MANUAL.pdf SECTIONS

SECTIONS has one line per section, in order: its page (from 1), a tab, its
title. The PDF is replaced whole, never left half written.
"""
import os
import sys

import pikepdf


def sections_of(path):
    with open(path, encoding="utf-8") as f:
        return [(int(page), title) for page, title in (line.rstrip("\n").split("\t", 1) for line in f if line.strip())]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    manual, listing = sys.argv[1], sys.argv[2]
    sections = sections_of(listing)
    with pikepdf.open(manual) as pdf:
        def destination(page):
            target = pdf.pages[page - 1]
            return pikepdf.Array([target.obj, pikepdf.Name.XYZ, 0, target.mediabox[3], 0])

        for page in pdf.pages:
            for link in page.obj.get("/Annots", []):
                action = link.get("/A")
                uri = str(action.get("/URI", "")) if action is not None else ""
                if not uri.startswith("#section-"):
                    continue
                number = int(uri[len("#section-"):])
                if not 1 <= number <= len(sections):
                    raise SystemExit("pdf_navigation: a link to a section that does not exist: " + uri)
                del link["/A"]
                link.Dest = destination(sections[number - 1][0])
        with pdf.open_outline() as outline:
            outline.root.clear()
            for page, title in sections:
                # Left, top and zoom all given (zoom 0: as the reader has it),
                # as viewers that read the place from the outline want them.
                top = float(pdf.pages[page - 1].mediabox[3])
                outline.root.append(pikepdf.OutlineItem(title, page - 1, pikepdf.PageLocation.XYZ, left=0, top=top, zoom=0))
        pdf.Root.PageMode = pikepdf.Name.UseOutlines
        pdf.save(manual + ".part")
    os.replace(manual + ".part", manual)


if __name__ == "__main__":
    main()
