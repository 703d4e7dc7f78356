#!/usr/bin/env python3
"""The report page on a phone and on a desktop in headless Chromium: every
number and unit of every graph at least 11 CSS pixels high where it is
drawn, inside its graph, the times along the axis and the values' numbers
clear of each other, and no page wider than the window.

    report_phone.py CHROMIUM FOLDER PAGE.html

Exits 1 with a line for each thing that does not hold; writes phone.png
(the table and the first graph at 390 pixels) into FOLDER.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

SMALLEST_PX = 11
MEASURE = """(() => {
  const graphs = [];
  for (const svg of document.querySelectorAll('svg.graph')) {
    const r = svg.getBoundingClientRect(), scale = r.width / svg.viewBox.baseVal.width, texts = [];
    for (const t of svg.querySelectorAll('text')) {
      const style = getComputedStyle(t);
      if (style.display === 'none' || t.closest('.cursor')) continue;
      const b = t.getBoundingClientRect();
      texts.push({kind: (t.getAttribute('class') || '').split(' ')[0], text: t.textContent,
                  px: parseFloat(style.fontSize) * scale, left: b.left - r.left, right: b.right - r.left,
                  top: b.top - r.top, bottom: b.bottom - r.top});
    }
    graphs.push({id: svg.previousElementSibling.id, width: r.width, height: r.height, texts: texts});
  }
  return {graphs: graphs, page: document.documentElement.scrollWidth, window: innerWidth};
})()"""
failures = []


def apart(a, b):
    return a["right"] <= b["left"] or b["right"] <= a["left"] or a["bottom"] <= b["top"] or b["bottom"] <= a["top"]


def check(measured, where):
    if measured["page"] > measured["window"]:
        failures.append(f"{where}: the page is {measured['page']} px wide in a window of {measured['window']}")
    for graph in measured["graphs"]:
        name = f"{where}, {graph['id']}"
        texts = graph["texts"]
        for t in texts:
            if t["px"] < SMALLEST_PX:
                failures.append(f"{name}: '{t['text']}' is {t['px']:.1f} px high")
            if t["left"] < -0.5 or t["right"] > graph["width"] + 0.5 or t["top"] < -0.5 or t["bottom"] > graph["height"] + 0.5:
                failures.append(f"{name}: '{t['text']}' runs out of its graph")
        for kinds in (("tick",), ("value",), ("unit", "value"), ("tick", "caption")):
            shown = [t for t in texts if t["kind"] in kinds]
            for i, a in enumerate(shown):
                for b in shown[i + 1:]:
                    if a["kind"] != b["kind"] or len(kinds) == 1:
                        if not apart(a, b):
                            failures.append(f"{name}: '{a['text']}' and '{b['text']}' overlap")
        if not [t for t in texts if t["kind"] == "tick"] or not [t for t in texts if t["kind"] == "value"]:
            failures.append(f"{name}: no numbers on an axis")


def main():
    chromium, folder, page_path = sys.argv[1:4]
    url = "file://" + os.path.abspath(page_path)
    with Browser(chromium, tempfile.mkdtemp(dir=folder)) as browser:
        for width, height, where in ((390, 844, "a phone"), (1000, 800, "a desktop")):
            page = browser.open(url, width, height)
            check(page.evaluate(MEASURE), where)
            if width == 390:
                page.evaluate("document.getElementById('peaks').scrollIntoView()")
                page.screenshot(os.path.join(folder, "phone.png"))
    for failure in failures[:20]:
        print("report_phone: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


main()
