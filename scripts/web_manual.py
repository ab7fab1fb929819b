#!/usr/bin/python3
"""Renders the manual for the web page: web_manual.py MANUAL.md OUT.html.

With Python's markdown module (Debian's python3-markdown) the page is the rendered manual, its
headings anchored as the manual's own links expect; without it, the Markdown text as it is."""
import html
import sys

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    text = f.read()
try:
    import markdown

    body = markdown.markdown(text, extensions=["toc", "tables", "fenced_code"])
except ImportError:
    body = "<pre>" + html.escape(text) + "</pre>"

page = f"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>KAVRUN2 manual</title>
<style>
body {{ max-width: 50em; margin: 2em auto; padding: 0 1em; font: 16px/1.5 sans-serif;
       background: #000; color: #aaa; }}
a {{ color: #55ffff; }} h1, h2, h3 {{ color: #fff; }} code, pre {{ color: #ffff55; }}
pre {{ white-space: pre-wrap; }} img {{ max-width: 100%; height: auto; image-rendering: pixelated; }}
table {{ border-collapse: collapse; }} td, th {{ border: 1px solid #555; padding: 0.2em 0.5em; }}
</style>
</head>
<body>
<p><a href="index.html">Back to KAVRUN2</a></p>
{body}
</body>
</html>
"""
with open(target, "w", encoding="utf-8") as f:
    f.write(page)
