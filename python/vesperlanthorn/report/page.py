"""The page around the figures: one self-contained HTML file.

Inline CSS (phone width, print), inline SVG figures, one tiny inline script
that sorts tables, and the provenance block every page carries. Nothing is
fetched from anywhere: no fonts (the figures' text is drawn as paths), no
scripts, no style sheets.
"""

import os
from html import escape

CSS = """
:root { --ink: #1b1f24; --muted: #5b6470; --line: #d5d9de; --band: #f3f5f7; --accent: #0b5cad; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 1180px; padding: 0 1.25rem 3rem; color: var(--ink);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
header { border-bottom: 2px solid var(--ink); margin-bottom: 1rem; }
h1 { font-size: 1.6rem; margin: 1.2rem 0 .2rem; }
h1 + p { margin: 0 0 .8rem; color: var(--muted); }
h2 { font-size: 1.2rem; margin: 2rem 0 .5rem; border-bottom: 1px solid var(--line); }
h3 { font-size: 1rem; margin: 1.2rem 0 .3rem; }
/* A long file name or title wraps where it must, never widening the page. */
h1, h2, h3, p, dd, figcaption, td, th { overflow-wrap: anywhere; }
code, .mono { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: .88em; }
code.cmd { overflow-wrap: anywhere; }
pre { background: var(--band); padding: .5rem .7rem; overflow-x: auto; white-space: pre; }
figure { margin: 1rem 0 1.5rem; break-inside: avoid; }
figure svg, figure img { display: block; width: 100%; max-width: 1000px; height: auto; }
figcaption { color: var(--muted); font-size: .9rem; margin-top: .3rem; max-width: 1000px; }
.scroll, .plot { overflow-x: auto; -webkit-overflow-scrolling: touch; max-width: 100%; }
.long { max-height: 30rem; overflow-y: auto; }
.long th { position: sticky; top: 0; }
table { border-collapse: collapse; margin: .4rem 0 1rem; font-size: .9rem; }
th, td { border-bottom: 1px solid var(--line); padding: .25rem .55rem; text-align: left; vertical-align: top; }
th { background: var(--band); }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num { white-space: nowrap; }
th button { all: inherit; cursor: pointer; padding: 0; }
th button::after { content: " \\2195"; color: var(--muted); font-size: .8em; }
th[aria-sort="ascending"] button::after { content: " \\2191"; color: var(--ink); }
th[aria-sort="descending"] button::after { content: " \\2193"; color: var(--ink); }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .15rem 1rem; margin: .5rem 0 1rem; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; }
#inputs code, #inputs .mono, .provenance dd code, .provenance dd .mono { white-space: normal; overflow-wrap: anywhere; }
.provenance dd { min-width: 0; }
#inputs td:nth-child(2) { white-space: nowrap; }
#inputs td:first-child { min-width: 9rem; }
.provenance { background: var(--band); padding: .4rem .9rem .2rem; border-left: 4px solid var(--accent); }
.provenance h2 { border: 0; margin-top: .4rem; }
.note { color: var(--muted); }
.bad { color: #b3261e; font-weight: 600; }
.ok { color: #1e6b30; font-weight: 600; }
@media (max-width: 640px) {
  body { padding: 0 .6rem 2rem; font-size: 14px; }
  h1 { font-size: 1.3rem; }
  dl.facts { grid-template-columns: 1fr; }
  dl.facts dd { margin-bottom: .4rem; }
  th, td { padding: .2rem .35rem; }
  .plot svg { min-width: 620px; }
  /* The inputs one below the other: path, kind, rows, digest. */
  #inputs thead { display: none; }
  #inputs, #inputs tbody, #inputs tr, #inputs td { display: block; min-width: 0; }
  #inputs td { border: 0; padding: .05rem 0; text-align: left; }
  #inputs td.num::after { content: " rows"; }
  #inputs tr { border-bottom: 1px solid var(--line); padding: .3rem 0; }
}
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; color: #000; }
  th button::after { content: ""; }
  .scroll, .plot, .long { overflow: visible; max-height: none; }
  .plot svg { min-width: 0; }
  a { color: inherit; text-decoration: none; }
  h2 { break-after: avoid; }
  table, figure { break-inside: auto; }
  tr { break-inside: avoid; }
  /* A table fits the paper's width: headers and code wrap, no column insists on room. */
  th { white-space: normal; }
  td code, td code.cmd { white-space: normal; overflow-wrap: anywhere; }
  table td.case, table td.repro { min-width: 0; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
"""

# Sorts a table by the column whose header is clicked (numbers as numbers,
# data-sort values first); a second click reverses.
SORT_SCRIPT = """
document.querySelectorAll("table.sortable").forEach(function (table) {
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (th, column) {
    var button = document.createElement("button");
    button.type = "button";
    while (th.firstChild) button.appendChild(th.firstChild);
    th.appendChild(button);
    button.addEventListener("click", function () {
      var up = th.getAttribute("aria-sort") !== "ascending";
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
      th.setAttribute("aria-sort", up ? "ascending" : "descending");
      var key = function (row) {
        var cell = row.cells[column];
        var text = cell.hasAttribute("data-sort") ? cell.getAttribute("data-sort") : cell.textContent;
        var number = parseFloat(text);
        return isNaN(number) || !/^\\s*[-+]?[\\d.]/.test(text) ? text.toLowerCase() : number;
      };
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        if (typeof x !== typeof y) { x = String(x); y = String(y); }
        return (x < y ? -1 : x > y ? 1 : 0) * (up ? 1 : -1);
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
});
"""


def h(text):
    """Text as HTML."""
    return escape(str(text), quote=True)


def code(text, command=False):
    """Text in code type; a command line may wrap."""
    return f'<code{" class=cmd" if command else ""}>{h(text)}</code>'



class Cell:
    """A table cell: HTML content, an optional sort key, and attributes."""

    def __init__(self, html, sort=None, numeric=False, attrs=""):
        self.html, self.sort, self.numeric, self.attrs = html, sort, numeric, attrs

    def render(self):
        classes = ' class="num"' if self.numeric else ""
        sort = f' data-sort="{h(self.sort)}"' if self.sort is not None else ""
        return f"<td{classes}{sort}{self.attrs}>{self.html}</td>"


def num(value, text=None):
    """A numeric cell: shown as `text` (or the value), sorted by the value."""
    shown = h(value) if text is None else text
    return Cell(shown, sort="" if value is None else value, numeric=True)


def table(headers, rows, *, sortable=True, numeric=(), table_id=None, caption=None):
    """headers: column titles (HTML); rows: cells as Cell or text. A long
    table scrolls in a box of its own on screen (in full on paper)."""
    attrs = f' id="{h(table_id)}"' if table_id else ""
    attrs += ' class="sortable"' if sortable else ""
    box = "scroll long" if len(rows) > 15 else "scroll"
    out = [f'<div class="{box}"><table{attrs}>']
    if caption:
        out.append(f"<caption>{caption}</caption>")
    heads = "".join(f'<th{" class=num" if i in numeric else ""} scope="col">{t}</th>'
                    for i, t in enumerate(headers))
    out.append(f"<thead><tr>{heads}</tr></thead><tbody>")
    for row in rows:
        cells = (c.render() if isinstance(c, Cell) else f"<td>{h(c)}</td>" for c in row)
        out.append("<tr>" + "".join(cells) + "</tr>")
    out.append("</tbody></table></div>")
    return "\n".join(out)


def facts(pairs):
    """A definition list of (term, HTML) pairs."""
    items = "".join(f"<dt>{h(term)}</dt><dd>{value}</dd>" for term, value in pairs)
    return f'<dl class="facts">{items}</dl>'


def figure(svg, caption, name):
    return (f'<figure class="figure" id="figure-{h(name)}" data-figure="{h(name)}">'
            f'<div class="plot">{svg}</div>'
            f"<figcaption>{caption}</figcaption></figure>")


class Page:
    """A page in the making: its title, a lead line, and sections of HTML."""

    def __init__(self, kind, title, lead):
        self.kind, self.title, self.lead = kind, title, lead
        self.sections = []
        self.css = ""  # what a kind of page adds to the style sheet
        self.seeds = []  # (what, HTML): the seeds the inputs carry

    def section(self, heading, *parts, section_id=None):
        sid = f' id="{h(section_id)}"' if section_id else ""
        self.sections.append(f"<section{sid}><h2>{h(heading)}</h2>\n" + "\n".join(parts) + "</section>")

    def render(self, provenance):
        return (
            "<!DOCTYPE html>\n"
            f'<html lang="en"><head><meta charset="utf-8">\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            f'<meta name="generator" content="vesperlanthorn.report {h(provenance.version)}">\n'
            f"<title>{h(self.title)}</title>\n<style>{CSS}{self.css}</style></head>\n"
            f'<body data-report-kind="{h(self.kind)}">\n'
            f"<header><h1>{h(self.title)}</h1><p>{self.lead}</p></header>\n"
            f"{provenance.render(self.seeds)}\n<main>\n" + "\n".join(self.sections)
            + f"\n</main>\n<script>{SORT_SCRIPT}</script>\n</body></html>\n")


class Provenance:
    """What made the page: the command line, version, date, inputs."""

    def __init__(self, command_line, version, date, inputs, seed=None):
        self.command_line, self.version, self.date = command_line, version, date
        self.inputs = inputs  # Table objects
        self.seed = seed  # the study's seed as given to the report, if any

    def render(self, seeds):
        from .inputs import DESCRIPTIONS

        rows = [[Cell(code(t.path)), DESCRIPTIONS[t.kind] + (" with --flip" if t.flip else "")
                 + (" with --fly" if t.closed_loop else ""),
                 num(t.rows), Cell(f'<span class="mono">{t.sha256}</span>')] for t in self.inputs]
        seed_items = list(seeds)
        studies = [t for t in self.inputs if getattr(t, "provenance", None)]
        recorded = [t.provenance["seed"] for t in studies if "seed" in t.provenance]
        if self.seed is not None:
            seed_items.insert(0, ("study seed (given to the report)", code(self.seed)))
        elif len(set(recorded)) > 1:
            # Two studies of other seeds (an upset study and its census): each its own.
            seed_items[0:0] = [(f"study seed ({os.path.basename(t.path)})", code(t.provenance["seed"]))
                               for t in studies if "seed" in t.provenance]
        elif recorded:
            seed_items.insert(0, ("study seed (recorded in the report)", code(recorded[0])))
        if not seed_items:
            seed_items = [("seed", '<span class="note">not recorded in the inputs '
                           "(give it with --seed to state it here)</span>")]
        made = []
        for t in studies:
            p = t.provenance
            made.append(("study command", code(p.get("command", ""), command=True)
                         + f' <span class="note">({h(os.path.basename(t.path))}, version '
                         + f'{h(p.get("version", "?"))})</span>'))
            for name, digest in p["inputs"]:
                made.append(("study input", code(name, command=True)
                             + f' <span class="mono">{h(digest)}</span>'))
            if "law" in p:
                # The law flown in place of the block, and what it flew with.
                law = code(p["law"])
                if "law_plugin" in p:
                    name, digest = p["law_plugin"]
                    law += (f' <span class="note">(plugin</span> {code(name, command=True)} '
                            f'<span class="mono">{h(digest)}</span><span class="note">)</span>')
                made.append(("study law", law))
                for key, value in p.get("law_parameters", []):
                    made.append(("law parameter", code(key) + " = " + code(value)))
        return ('<section class="provenance" id="provenance"><h2>What made this page</h2>'
                + facts([("command", code(self.command_line, command=True)), ("version", code(self.version)),
                         ("date", h(self.date))] + made + seed_items)
                + table(["input", "kind", "rows", "SHA-256"], rows, sortable=False, numeric=(2,),
                        table_id="inputs")
                + "</section>")
