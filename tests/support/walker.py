# An independent reader for the tests: pikepdf walks every object the
# trailer reaches (but /Parent and /P, which only lead back up) and reports
# what active content it meets. Run with /usr/bin/python3, whose pikepdf is
# Debian's.
#
#   walker.py [--contents] PATH...
#
# For each path a line "== PATH", then either one "error: ..." line (the
# file could not be read) or, in this order:
#   pages: N
#   annots: S,S|S...           each page's annotations by subtype, pages
#                              parted by "|"
#   contents: HEX|HEX...       (with --contents: each page's decoded content)
#   KIND: WHERE                one per thing met, sorted, for the kinds
#                              js, launch, attachments, actions, forms,
#                              click (an action a click runs, WHERE its
#                              type) and richmedia; a URI action whose URI
#                              runs a script counts as js and as a click
#   outline: TITLE SUMMARY     the outline, item by item (see outline())
# WHERE is "object N" for an object of the file, "trailer" for the trailer,
# and for a direct object the place of the object holding it.
import sys
import pikepdf
from pikepdf import Name, Dictionary, Array, Stream

# Actions a click on a link or an outline item may run that leave the
# document or run code.
CLICK = {"/Launch", "/SubmitForm", "/ImportData", "/GoToR", "/GoToE", "/JavaScript"}


def script_uri(u):
    """Whether the URI has the scheme javascript:, as a URL parser reads
    it: C0 controls and spaces before it dropped, TAB, LF and CR dropped
    anywhere, any case."""
    if not isinstance(u, pikepdf.String):
        return False
    b = bytes(u).translate(None, b"\t\n\r").lstrip(bytes(range(0, 33)))
    return b.lower().startswith(b"javascript:")


def d_of(o):
    return o.stream_dict if isinstance(o, Stream) else o


def runs_script(d, keys, s):
    """Whether a reader runs a script of the dictionary: an action of the
    JavaScript type, or a /JS beside a rendition type or a type that is no
    name. A /JS or /JavaScript key anywhere else is private data."""
    if s == Name.JavaScript:
        return True
    return "/JS" in keys and "/S" in keys and (s == Name.Rendition or not isinstance(s, Name))


def look(d, where, found):
    keys = set(d.keys())
    s = d.get("/S")
    if runs_script(d, keys, s):
        found.add("js: " + where)
    if s == Name.Launch:
        found.add("launch: " + where)
    if ("/EmbeddedFiles" in keys or "/EF" in keys or d.get("/Subtype") == Name.FileAttachment
            or d.get("/Type") == Name.EmbeddedFile):
        found.add("attachments: " + where)
    if d.get("/Type") in (Name.Catalog, Name.Page) and ("/OpenAction" in keys or "/AA" in keys):
        found.add("actions: " + where)
    # An annotation's or a field's triggers that no click fires: the page
    # opening or closing, the annotation shown or hidden, a field's value
    # formatted or calculated.
    aa = d.get("/AA")
    if d.get("/Type") != Name.Page and isinstance(aa, Dictionary):
        for k in ("/PO", "/PC", "/PV", "/PI", "/F", "/C"):
            if k in aa.keys():
                found.add("actions: " + k[1:] + " trigger in " + where)
    if "/AcroForm" in keys or d.get("/Subtype") == Name.Widget:
        found.add("forms: " + where)
    if isinstance(s, Name) and str(s) in CLICK:
        found.add("click: " + str(s)[1:])
    if "/JS" in keys and runs_script(d, keys, s):
        found.add("click: JS")
    if s == Name.URI and script_uri(d.get("/URI")):
        found.add("js: a script URI in " + where)
        found.add("click: URI javascript:")
    if d.get("/Subtype") == Name.RichMedia:
        found.add("richmedia: " + where)


def reached(pdf):
    found = set()
    # The document's scripts: the catalog's name dictionary's own
    # /JavaScript tree.
    names = pdf.Root.get("/Names") if isinstance(pdf.Root, Dictionary) else None
    if isinstance(names, Dictionary) and "/JavaScript" in names.keys():
        found.add("js: a /JavaScript tree in " + ("object %d" % names.objgen[0] if names.is_indirect else "object %d" % pdf.Root.objgen[0]))
    seen = set()
    stack = [(pdf.trailer, "trailer")]
    while stack:
        o, where = stack.pop()
        if isinstance(o, pikepdf.Object) and o.is_indirect:
            if o.objgen in seen:
                continue
            seen.add(o.objgen)
            where = "object %d" % o.objgen[0]
        if isinstance(o, (Dictionary, Stream)):
            d = d_of(o)
            look(d, where, found)
            for k in d.keys():
                if k not in ("/Parent", "/P"):
                    stack.append((d[k], where))
        elif isinstance(o, Array):
            for v in o:
                stack.append((v, where))
    return sorted(found)


def annots(pdf):
    def subtypes(page):
        o = page.obj
        a = o.get("/Annots") if isinstance(o, Dictionary) else None
        if not isinstance(a, Array):
            return ""
        return ",".join(str(x.Subtype)[1:] if isinstance(x, Dictionary) and "/Subtype" in x else "?" for x in a)
    # A page tree the reader cannot list page by page is no finding here:
    # "pages:" and the other lines tell it.
    try:
        return "|".join(subtypes(p) for p in pdf.pages)
    except Exception:
        return "?"


def contents(pdf):
    def page_bytes(c):
        if isinstance(c, Stream):
            return c.read_bytes()
        if isinstance(c, Array):
            return b"".join(page_bytes(x) for x in c)
        return b""
    return "|".join(page_bytes(p.obj.get("/Contents")).hex() for p in pdf.pages)


# An item's action as TYPE(NEXT,...), "*" for an action met before on the
# same item.
def summary(a, seen):
    if not isinstance(a, Dictionary):
        return "?"
    if a.is_indirect:
        if a.objgen in seen:
            return "*"
        seen.add(a.objgen)
    s = a.get("/S")
    text = str(s)[1:] if isinstance(s, Name) else "none"
    n = a.get("/Next")
    nexts = [n] if isinstance(n, Dictionary) else list(n) if isinstance(n, Array) else []
    if nexts:
        text += "(" + ",".join(summary(x, seen) for x in nexts) + ")"
    return text


# The outline from /First through /Next, children indented two spaces a
# level, as "outline: TITLE SUMMARY"; SUMMARY is the item's action, "dest"
# for a destination, "-" for neither.
def outline(pdf):
    lines = []
    root = pdf.Root.get("/Outlines")
    if not isinstance(root, Dictionary):
        return lines
    visited = set()

    def walk(item, depth):
        while isinstance(item, Dictionary):
            if item.is_indirect:
                if item.objgen in visited:
                    return
                visited.add(item.objgen)
            title = str(item.get("/Title", "?"))
            if "/A" in item:
                what = summary(item.A, set())
            elif "/Dest" in item:
                what = "dest"
            else:
                what = "-"
            lines.append("outline: " + "  " * depth + title + " " + what)
            walk(item.get("/First"), depth + 1)
            item = item.get("/Next")
    walk(root.get("/First"), 0)
    return lines


def main(argv):
    with_contents = "--contents" in argv
    for path in (a for a in argv if a != "--contents"):
        print("== " + path)
        try:
            pdf = pikepdf.open(path)
            lines = ["pages: %d" % len(pdf.pages), "annots: " + annots(pdf)]
            if with_contents:
                lines.append("contents: " + contents(pdf))
            lines += reached(pdf) + outline(pdf)
        except Exception as e:
            lines = ["error: " + " ".join(str(e).split())]
        for line in lines:
            print(line)


main(sys.argv[1:])
