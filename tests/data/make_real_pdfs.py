"""Writes PDFs through pikepdf (a real producer) into the directory given:
each holds a known amount of active content, so a scan can be checked
against what the file really holds."""
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

out = sys.argv[1]


def blank(pages=1):
    pdf = pikepdf.new()
    for _ in range(pages):
        pdf.add_blank_page(page_size=(200, 200))
    return pdf


# Plain pages, nothing active.
pdf = blank(3)
pdf.save(f"{out}/clean.pdf")

# JavaScript open action and a page /AA with two entries.
pdf = blank(2)
js = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("app.alert(1)")))
pdf.Root.OpenAction = js
pdf.pages[1].obj.AA = Dictionary(O=js, C=js)
pdf.save(f"{out}/javascript.pdf")

# Two embedded files in the name tree, one also named by /AF.
pdf = blank(1)
pdf.attachments["a.txt"] = pikepdf.AttachedFileSpec(pdf, b"first file")
pdf.attachments["b.txt"] = pikepdf.AttachedFileSpec(pdf, b"second file")
pdf.save(f"{out}/attachments.pdf")

# An interactive form with one text field widget on the page.
pdf = blank(1)
field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
                                     T=String("name"), Rect=Array([10, 10, 100, 30])))
pdf.pages[0].obj.Annots = pdf.make_indirect(Array([field]))
pdf.Root.AcroForm = Dictionary(Fields=Array([field]))
pdf.save(f"{out}/form.pdf")

# The JavaScript file again with object streams and a cross-reference stream.
pdf = pikepdf.open(f"{out}/javascript.pdf")
pdf.save(f"{out}/javascript-objstm.pdf",
         object_stream_mode=pikepdf.ObjectStreamMode.generate)
