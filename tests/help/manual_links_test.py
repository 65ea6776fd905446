"""The built manual's navigation, read with pikepdf: an outline item for every
section, and each entry of the contents a link to the page its section's
outline item names."""
import sys
import unittest

import pikepdf

MANUAL = sys.argv.pop(1)


class ManualNavigation(unittest.TestCase):
    def test_contents_links_go_where_the_outline_goes(self):
        with pikepdf.open(MANUAL) as pdf:
            page_of = {page.objgen: number for number, page in enumerate(pdf.pages)}
            with pdf.open_outline() as outline:
                sections = [(item.title, page_of[item.destination[0].objgen]) for item in outline.root]
            self.assertGreater(len(sections), 10)
            self.assertEqual(sections[0][0], "Quick start")
            self.assertEqual(pdf.Root.PageMode, pikepdf.Name.UseOutlines)
            links = [link for link in pdf.pages[0].obj.get("/Annots", []) if link.get("/Subtype") == "/Link"]
            self.assertEqual(len(links), len(sections), "one link for each entry of the contents")
            # Top to bottom, as the contents list them.
            links.sort(key=lambda link: -float(link.Rect[1]))
            for link, (title, page) in zip(links, sections):
                with self.subTest(section=title):
                    self.assertNotIn("/A", link, "still a link to a web address")
                    self.assertEqual(page_of[link.Dest[0].objgen], page)
            # The sections begin on the pages in order, after the contents.
            pages = [page for _, page in sections]
            self.assertEqual(pages, sorted(pages))
            self.assertGreater(pages[0], 0)


if __name__ == "__main__":
    unittest.main()
