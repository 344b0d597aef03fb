#!/usr/bin/python3
"""Names what full's removal of the actions a click runs changed in one
output, so that an allow list of expected differences can be checked
rather than trusted: given the reference build's output and the new one's,
it compares them object by object and names each change as one of the
mends it may come from.

    click_changes.py REF.pdf NEW.pdf     # one line: the changes, or "none"

  item /A        an outline item (an object with a /Title) lost its /A
  /Next          an action kept on the outline lost /Next entries or elements
  annotation /A  a kept annotation lost a further /A or /AA
  rich media     a rich-media annotation was emptied, or left its page's list
  kept           an object the reference emptied (it named a script) is
                 written with its other entries: an item without its /A
Anything else is listed as "other N".
"""

import re
import sys

OBJ = re.compile(rb"(?m)^(\d+) (\d+) obj\n(.*?)\nendobj\n", re.S)


def objects(path):
    with open(path, "rb") as f:
        data = f.read()
    return {int(m.group(1)): m.group(3) for m in OBJ.finditer(data)}


ESCAPE = re.compile(rb"#([0-9A-Fa-f]{2})")


def count(body, key):
    """How often the name stands in body, #xx escapes read as a reader reads them."""
    plain = ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), body)
    return len(re.findall(re.escape(key) + rb"(?![A-Za-z0-9#+_-])", plain))


def change(n, ref, new):
    r, w = ref.strip(), new.strip()
    if r == b"<< >>" and w != b"<< >>":
        return "kept"
    if w == b"<< >>" and count(r, b"/RichMedia"):
        return "rich media"
    if count(r, b"/Annots") and count(w, b"/Annots") <= count(r, b"/Annots"):
        return "rich media"
    if count(w, b"/Next") < count(r, b"/Next") or (count(r, b"/Next") and len(w) < len(r)
                                                     and count(w, b"/A") == count(r, b"/A")):
        return "/Next"
    lost = count(w, b"/A") < count(r, b"/A") or count(w, b"/AA") < count(r, b"/AA")
    if lost and count(r, b"/Title"):
        return "item /A"
    if lost:
        return "annotation /A"
    return "other %d" % n


def main():
    ref, new = objects(sys.argv[1]), objects(sys.argv[2])
    found = set()
    for n in sorted(set(ref) | set(new)):
        if ref.get(n) != new.get(n):
            found.add(change(n, ref.get(n, b""), new.get(n, b"")))
    print(", ".join(sorted(found)) if found else "none")


if __name__ == "__main__":
    main()
