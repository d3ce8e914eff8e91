"""What the README and docs/*.md quote of the studies' pages stands on them
as written. The convention: a figure quoted from a page is in double quotes,
in a paragraph that links the page (bench/results/NAME.md); a paragraph
ending in a colon takes the list after it. Each such quote must be on one of
the pages its paragraph links, white space aside, so that a page written
again by `make reports` cannot leave a stale quote behind. Run by ctest."""

import glob
import os
import re
import unittest

PROJECT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PAGES = "bench/results/"
LINK = re.compile(r"\]\(([^)\s#]+)(?:#[^)]*)?\)")
QUOTE = re.compile(r'"([^"]+)"')


def folded(text):
    """`text` with every run of white space one space."""
    return " ".join(text.split())


def paragraphs(text):
    """The paragraphs of Markdown `text` (code blocks left out), each folded;
    one that ends in a colon joined with the block after it."""
    blocks = [folded(block) for block in
              re.split(r"\n\s*\n", re.sub(r"```.*?```", "", text, flags=re.S)) if block.strip()]
    joined = []
    for block in blocks:
        if joined and joined[-1].endswith(":"):
            joined[-1] += " " + block
        else:
            joined.append(block)
    return joined


def linked_pages(document, paragraph):
    """The studies' pages a paragraph of `document` (a path from the project)
    links, as paths from the project."""
    found = (os.path.normpath(os.path.join(os.path.dirname(document), target))
             for target in LINK.findall(paragraph))
    return sorted({path for path in found if path.startswith(PAGES) and path.endswith(".md")})


def quotations(document, text):
    """[(quote, pages)] of every quote in a paragraph of `document` that
    links a page."""
    return [(quote, pages) for paragraph in paragraphs(text)
            for pages in [linked_pages(document, paragraph)] if pages
            for quote in QUOTE.findall(paragraph)]


def stale(document, text, page_text):
    """The quotes of `document` (its `text`) that stand on none of the pages
    they link; `page_text(path)` is a page's text."""
    return [(quote, pages) for quote, pages in quotations(document, text)
            if not any(quote in folded(page_text(page)) for page in pages)]


def read(path):
    with open(os.path.join(PROJECT, path), encoding="utf-8") as handle:
        return handle.read()


def documents():
    """The README and docs/*.md, as paths from the project."""
    return ["README.md"] + sorted(os.path.relpath(path, PROJECT)
                                  for path in glob.glob(os.path.join(PROJECT, "docs", "*.md")))


class QuotedFigures(unittest.TestCase):
    def test_each_quote_stands_on_a_page_it_links(self):
        for document in documents():
            for quote, pages in stale(document, read(document), read):
                with self.subTest(document=document, quote=quote):
                    self.fail(f"{document} quotes {quote!r}, which none of {pages} holds")

    def test_the_quotes_of_the_ginac_builds_page_are_among_those_checked(self):
        page = [PAGES + "ginac_builds.md"]
        cases = [("README.md", "reads each effect", "graphinv-time history"),
                 ("docs/studies.md", "## Other GiNaC builds", "## Why the same graph")]
        for document, start, end in cases:
            with self.subTest(document):
                text = folded(read(document))
                section = text[text.index(start):text.index(end)]
                checked = [quote for quote, pages in quotations(document, read(document))
                           if pages == page]
                self.assertTrue(QUOTE.findall(section))
                for quote in QUOTE.findall(section):
                    self.assertIn(quote, checked)

    def test_a_quote_is_held_to_the_pages_its_paragraph_links(self):
        page = {"bench/results/p.md": "took 1.25 s, 3 of 4 graphs"}
        link = "[`p.md`](../bench/results/p.md)"
        cases = [
            ("a quote on the page", f'{link} took "1.25" s.', []),
            ("a stale quote", f'{link} took "1.24" s.', ["1.24"]),
            ("a quote across lines, as written", f'{link}: "3 of\n4 graphs".', []),
            ("a quote in a paragraph that links no page", 'It took "9.99" s.', []),
            ("the list after a paragraph ending in a colon", f'{link}:\n\n- "2 of 4 graphs"',
             ["2 of 4 graphs"]),
            ("another paragraph is not the linking one", f'{link}.\n\nIt took "9.99" s.', []),
            ("a link to another document", '[b](building.md) took "9.99" s.', []),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual([quote for quote, _ in stale("docs/x.md", text, page.get)],
                                 expected)


if __name__ == "__main__":
    unittest.main()
