// Files that hide active content behind the way a reader reads bytes: a
// comment where white space may stand, any of the six white-space bytes
// between a key and its value, an object-stream member that begins with a
// comment or white space. For each the scan must report what a reader
// finds, and after every mode the output, read by an independent reader
// (pikepdf walking everything the trailer reaches), must hold none of what
// that mode removes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "readers.h"
#include "quarlen.h"

namespace {

// An object stream (no filter) holding the members given, each text as it
// stands, and a cross-reference stream that lists them, so that readers
// find the members where the file says they are.
std::string objstm_pdf(const std::vector<std::pair<int64_t, std::string>> &plain,
                       const std::vector<std::pair<int64_t, std::string>> &members)
{
    // Lays the file out in one pass: plain objects, the object stream, the cross-reference stream,
    // then startxref. Each offset is out.size() read just before the object is appended, so moving
    // a note() call below its append would make readers land past the object. Object 1 must be
    // among the plain objects or the members, since /Root names it.
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    int64_t max = 0;
    // One cross-reference row. Type 1 is an object standing in the file, with its offset in a and
    // generation 0 in b. Type 2 is an object-stream member, with the stream's number in a and the
    // member's index in b. Type 0 is a free number.
    struct entry {
        int type;
        int64_t a, b;
    };
    // Row 0 is there from the start. It and every number nobody notes stay type 0.
    std::vector<entry> xref(1, entry{0, 0, 0});
    // Records where object n is found. The table grows on demand and max follows the highest
    // number noted, so xref always has more than max rows, which the row loop below counts on.
    // Noting the same number twice keeps the later entry.
    auto note = [&](int64_t n, entry e) {
        if (n >= (int64_t)xref.size())
            xref.resize((size_t)n + 1, entry{0, 0, 0});
        xref[(size_t)n] = e;
        if (n > max)
            max = n;
    };
    for (const auto &o : plain) {
        note(o.first, entry{1, (int64_t)out.size(), 0});
        out += fx::obj(o.first, o.second);
    }
    // head gathers the number and offset pairs that open the object stream, body the member texts
    // that follow them.
    std::string head, body;
    int64_t stm = 0;
    // The stream needs a number no other object uses, so it takes one past the highest in both
    // lists. With plain objects 2 and 3 and members 1 and 4 the object stream is 5 and the
    // cross-reference stream 6.
    for (const auto &o : plain)
        stm = std::max(stm, o.first);
    for (const auto &m : members)
        stm = std::max(stm, m.first);
    stm += 1;
    // A member's offset is counted from the start of body and read before its text is added. It
    // therefore points at the member's very first byte, be that a comment or white space, which is
    // what the member cases rely on. The added newline keeps one member's last token apart from
    // the next member's first.
    for (size_t i = 0; i < members.size(); i++) {
        head += std::to_string(members[i].first) + " " + std::to_string(body.size()) + " ";
        note(members[i].first, entry{2, stm, (int64_t)i});
        body += members[i].second + "\n";
    }
    note(stm, entry{1, (int64_t)out.size(), 0});
    // /First is the length of head, so offset 0 is the first byte of body. /N has to equal the
    // number of pairs in head.
    out += fx::obj(stm, fx::stream_body("/Type /ObjStm /N " + std::to_string(members.size()) +
                                            " /First " + std::to_string(head.size()),
                                        head + body));
    // The cross-reference stream lists itself too. Noting it raises max, so its own row falls
    // inside the loop and inside /Size.
    int64_t xs = stm + 1;
    note(xs, entry{1, (int64_t)out.size(), 0});
    std::string rows;
    // One row for each number from 0 to max, gaps included: the dictionary below gives no /Index,
    // so readers take the rows as running from 0 to /Size - 1.
    for (int64_t n = 0; n <= max; n++) {
        entry e = xref[(size_t)n];
        if (n == xs)
            e = entry{1, (int64_t)out.size(), 0};
        // Seven bytes a row, high byte first, to agree with /W [1 4 2]. A plain object at offset
        // 300 (0x12c) becomes 01 00 00 01 2c 00 00. Changing a width here means changing /W as
        // well.
        rows += (char)e.type;
        for (int s = 24; s >= 0; s -= 8)
            rows += (char)((e.a >> s) & 0xff);
        rows += (char)((e.b >> 8) & 0xff);
        rows += (char)(e.b & 0xff);
    }
    // Taken before the append, because startxref must give the offset at which the cross-reference
    // stream object begins.
    size_t at = out.size();
    out += fx::obj(xs, fx::stream_body("/Type /XRef /Size " + std::to_string(max + 1) +
                                           " /W [1 4 2] /Root 1 0 R",
                                       rows));
    out += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return out;
}

// The doubled backslashes leave \( and \) in the file, PDF's escapes for parentheses inside a
// string.
const std::string js_action = "<< /S /JavaScript /JS (app.alert\\(1\\);) >>";
// Names object 3 as the only page, so a file built on this tree must put its page there.
const std::string page_tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
// Left open on purpose: each case appends its own keys and then the closing >>.
const std::string page_head = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]";

// One case: a name for failure messages, the bytes of the whole PDF, and the exact text
// quarlen_scan must return for it.
struct trick {
    const char *name;
    std::string file;
    const char *report;
};

// Builds the table of cases. Most go through doc, which supplies the page tree; those that need a
// different tree call fx::pdf or objstm_pdf themselves. Object numbers are written by hand in the
// texts, so adding an object to a case means checking every "n 0 R" in it.
std::vector<trick> tricks()
{
    // Open like page_head, so that a case can add catalog keys before it closes the dictionary.
    const std::string cat = "<< /Type /Catalog /Pages 2 0 R";
    std::vector<trick> t;
    // Fixes the numbering: catalog 1, page tree 2, page 3. Extra objects bring their own numbers,
    // which therefore start at 4.
    auto doc = [&](const std::string &catalog, const std::string &page,
                   std::vector<std::pair<int64_t, std::string>> more = {}) {
        std::vector<std::pair<int64_t, std::string>> objs = {
            {1, catalog}, {2, page_tree}, {3, page}};
        for (auto &m : more)
            objs.push_back(m);
        return fx::pdf(objs);
    };
    // The report for a single automatic trigger that runs JavaScript, with no files and no form.
    const char *js_open = "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}";
    // A comment that holds ">>", in the catalog and on a page.
    t.push_back({"comment holding >> in the catalog",
                 doc(cat + " %>>\n/OpenAction " + js_action + " >>", page_head + " >>"), js_open});
    // The comment ends at the newline, so /AA still belongs to the page. Code that closed the
    // dictionary at the commented >> would never reach it.
    t.push_back({"comment holding >> on a page",
                 doc(cat + " >>", page_head + " %>>\n/AA << /O 4 0 R >> >>", {{4, js_action}}),
                 js_open});
    // A comment that holds "(" before the action.
    t.push_back({"comment holding ( in the catalog",
                 doc(cat + " %(\n/OpenAction 4 0 R >>", page_head + " >>", {{4, js_action}}),
                 js_open});
    // A comment between obj and the dictionary.
    t.push_back({"comment after obj, catalog",
                 doc("%c\n" + cat + " /OpenAction 4 0 R >>", page_head + " >>", {{4, js_action}}),
                 js_open});
    // The object's text starts with "%" rather than "<<", so the page must be recognised after
    // skipping the comment.
    t.push_back({"comment after obj, page",
                 doc(cat + " >>", "% page\n" + page_head + " /AA << /O 4 0 R >> >>",
                     {{4, js_action}}),
                 js_open});
    // A lone carriage return ends a comment. Code that waited for a newline would swallow the
    // whole action, which stands on the same line.
    t.push_back({"comment after obj, action",
                 doc(cat + " /OpenAction 4 0 R >>", page_head + " >>", {{4, "%x\r" + js_action}}),
                 js_open});
    // A comment or a form feed between a key and its value.
    t.push_back({"comment between /OpenAction and its reference",
                 doc(cat + " /OpenAction %c\n 4 0 R >>", page_head + " >>", {{4, js_action}}),
                 js_open});
    // Form feed is one of PDF's white-space bytes. In the C++ literal the \f escape ends at the f,
    // so the 4 after it is the object number.
    t.push_back({"form feed between /OpenAction and its reference",
                 doc(cat + " /OpenAction\f4 0 R >>", page_head + " >>", {{4, js_action}}),
                 js_open});
    t.push_back({"form feed between a page's /AA and its dictionary",
                 doc(cat + " >>", page_head + " /AA\f<< /O 4 0 R >> >>", {{4, js_action}}), js_open});
    // The same trap one level down: stopping at the commented >> would make the /AA look like an
    // empty dictionary and hide its /O.
    t.push_back({"comment holding >> inside a page's /AA",
                 doc(cat + " >>", page_head + " /AA << %>>\n/O 4 0 R >> >>", {{4, js_action}}), js_open});
    // Here the comment ends with a carriage return and a newline together, and the value comes
    // only after both.
    t.push_back({"comment between a page's /AA and its dictionary",
                 doc(cat + " >>", page_head + " /AA %c\r\n<< /O 4 0 R >> >>", {{4, js_action}}),
                 js_open});
    // Object 4 is field and widget in one, listed by /Fields and by /Annots. A form with no
    // actions must set forms and leave auto_actions at 0.
    t.push_back({"form feed between /AcroForm and its value",
                 doc(cat + " /AcroForm\f<< /Fields [4 0 R] >> >>", page_head + " /Annots [4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}"});
    // Comments between array elements.
    t.push_back({"comment inside /Annots",
                 doc(cat + " >>", page_head + " /Annots [%c\n4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /JavaScript /JS (x) >> >>"}}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}"});
    // Ending the array at the commented ] would leave /Annots empty and the widget unseen.
    t.push_back({"comment holding ] inside /Annots",
                 doc(cat + " >>", page_head + " /Annots [%]\n4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}"});
    // Ending the array early here would lose the page itself, and its /AA with it. The tree is
    // part of the trick, so the shared page_tree cannot serve.
    t.push_back({"comment holding ] inside /Kids",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [%]\n3 0 R] /Count 1 >>"},
                          {3, page_head + " /AA << /O 4 0 R >> >>"},
                          {4, js_action}}),
                 js_open});
    t.push_back({"comment inside /Kids",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [%c\n3 0 R] /Count 1 >>"},
                          {3, page_head + " /AA << /O 4 0 R >> >>"},
                          {4, js_action}}),
                 js_open});
    // Object-stream members that begin with a comment or white space.
    t.push_back({"member beginning with a comment: catalog and action",
                 objstm_pdf({{2, page_tree}, {3, page_head + " >>"}},
                            {{1, "% 1 0 obj\n" + cat + " /OpenAction 4 0 R >>"},
                             {4, "% 4 0 obj\n" + js_action}}),
                 js_open});
    // The catalog starts after a newline and a space, the widget after a space and a comment. The
    // offsets in the object stream point at those leading bytes, not at the "<<".
    t.push_back({"member beginning with white space: catalog with a form",
                 objstm_pdf({{2, page_tree}, {3, page_head + " /Annots [4 0 R] >>"}},
                            {{1, "\n " + cat + " /AcroForm << /Fields [4 0 R] >> >>"},
                             {4, " % w\n<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}"});
    // A /Pages in a private dictionary of the catalog, ahead of its own:
    // readers walk the catalog's own tree, whose page launches a program.
    t.push_back({"a private /Pages ahead of the catalog's own",
                 fx::pdf({{1, "<< /Type /Catalog /PieceInfo << /X << /Pages 5 0 R >> >> /Pages 2 0 R >>"},
                          {2, page_tree},
                          {3, page_head + " /AA << /O 4 0 R >> >>"},
                          {4, "<< /S /Launch /F (calc.exe) >>"},
                          {5, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"},
                          {6, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}"});
    // A repeated /Names: readers take the last, which holds the files.
    t.push_back({"a repeated /Names whose last holds the embedded files",
                 doc(cat + " /Names << /Dests 9 0 R >> /Names << /EmbeddedFiles << /Names [(a.txt) 4 0 R] >> >> >>",
                     page_head + " >>",
                     {{4, "<< /Type /Filespec /F (a.txt) /EF << /F 5 0 R >> >>"},
                      {5, fx::stream_body("/Type /EmbeddedFile", "data")},
                      {9, "<< /Names [] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":1,\"auto_actions\":0,\"forms\":false}"});
    // Escaped names: "#xx" stands for the byte xx.
    t.push_back({"escaped /OpenAction, action type and key",
                 doc(cat + " /Open#41ction 4 0 R >>", page_head + " >>",
                     {{4, "<< /S /J#61vaScript /#4aS (app.alert\\(1\\);) >>"}}),
                 js_open});
    // #41 is "A" and #61 is "a", so these read /OpenAction and /Launch. The action is no script,
    // so javascript stays false while the trigger is counted.
    t.push_back({"escaped /OpenAction with an inline Launch",
                 doc(cat + " /Open#41ction << /S /L#61unch /F (calc.exe) >> >>", page_head + " >>"),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}"});
    // Only the key is escaped; the action stands inline, with no reference to follow.
    t.push_back({"escaped /OpenAction with an inline JavaScript action",
                 doc(cat + " /Open#41ction " + js_action + " >>", page_head + " >>"), js_open});
    // The script hangs from the catalog's name dictionary, 4 to 5 to 6. The expected report sets
    // javascript but does not count such a script as an automatic action.
    t.push_back({"escaped JavaScript tree in the name dictionary",
                 doc(cat + " /Names 4 0 R >>", page_head + " >>",
                     {{4, "<< /J#61vaScript 5 0 R >>"}, {5, "<< /Names [(a) 6 0 R] >>"}, {6, js_action}}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}"});
    t.push_back({"escaped page /AA",
                 doc(cat + " >>", page_head + " /A#41 << /O 4 0 R >> >>", {{4, js_action}}), js_open});
    // #6f is "o" and #61 is "a", giving /Annots and /FileAttachment. The file is reached only
    // through the annotation's /FS, as the catalog has no /Names.
    t.push_back({"escaped /Annots with a file attachment",
                 doc(cat + " >>", page_head + " /Ann#6fts [4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /FileAtt#61chment /Rect [0 0 9 9] /FS 5 0 R >>"},
                      {5, "<< /Type /Filespec /F (a.txt) /EF << /F 6 0 R >> >>"},
                      {6, fx::stream_body("/Type /EmbeddedFile", "data")}}),
                 "{\"javascript\":false,\"embedded_files\":1,\"auto_actions\":0,\"forms\":false}"});
    // #69 is "i", so this is /Kids. Missing it would leave the document with no pages to examine.
    t.push_back({"escaped /Kids in the page tree",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /K#69ds [3 0 R] /Count 1 >>"},
                          {3, page_head + " /AA << /O 4 0 R >> >>"},
                          {4, js_action}}),
                 js_open});
    // Two escapes in two objects: #46 is "F" in /AcroForm and #69 is "i" in /Widget.
    t.push_back({"escaped /AcroForm and /Widget",
                 doc(cat + " /Acro#46orm << /Fields [4 0 R] >> >>", page_head + " /Annots [4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /W#69dget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}"});
    t.push_back({"escaped /EmbeddedFiles",
                 doc(cat + " /Names << /Embedded#46iles 4 0 R >> >>", page_head + " >>",
                     {{4, "<< /Names [(a.txt) 5 0 R] >>"},
                      {5, "<< /Type /Filespec /F (a.txt) /EF << /F 6 0 R >> >>"},
                      {6, fx::stream_body("/Type /EmbeddedFile", "data")}}),
                 "{\"javascript\":false,\"embedded_files\":1,\"auto_actions\":0,\"forms\":false}"});
    // Repeated keys: a reader uses the last.
    t.push_back({"catalog with /OpenAction twice",
                 doc(cat + " /OpenAction [3 0 R /Fit] /OpenAction 4 0 R >>", page_head + " >>",
                     {{4, js_action}}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}"});
    // The first form has no fields and the second lists the widget. No white space parts "R" from
    // the second key, since "/" itself ends the token before it.
    t.push_back({"catalog with /AcroForm twice",
                 doc(cat + " /AcroForm 4 0 R/AcroForm 5 0 R >>", page_head + " /Annots [6 0 R] >>",
                     {{4, "<< /Fields [] >>"}, {5, "<< /Fields [6 0 R] >>"},
                      {6, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":true}"});
    // The first /AA is empty, so code that stopped there would report no action.
    t.push_back({"page with /AA twice",
                 doc(cat + " >>", page_head + " /AA << >> /AA << /O 4 0 R >> >>", {{4, js_action}}),
                 js_open});
    // Like js_open, but for a trigger whose action is not a script.
    const char *launch_report = "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}";
    // A row of decoy /AA entries ahead of the one a reader takes: each
    // is judged, however many there are.
    std::string decoys;
    // Cycles through a reference to object 5, an empty dictionary and null: 7, 7 and 6 of them in
    // twenty. A file that uses these must define object 5 as an empty dictionary, or the
    // references would name nothing.
    for (int i = 0; i < 20; i++)
        decoys += i % 3 == 0 ? " /AA 5 0 R" : i % 3 == 1 ? " /AA << >>" : " /AA null";
    t.push_back({"catalog /AA behind twenty decoys, a Launch on open",
                 doc(cat + decoys + " /AA << /O 4 0 R >> >>", page_head + " >>",
                     {{4, "<< /S /Launch /F (calc.exe) >>"}, {5, "<< >>"}}),
                 launch_report});
    t.push_back({"page /AA behind twenty decoys, JavaScript on open",
                 doc(cat + " >>", page_head + decoys + " /AA << /O 4 0 R >> >>", {{4, js_action}, {5, "<< >>"}}),
                 js_open});
    // The script is inline under /WC, so object 5, for the decoys, is the only extra object.
    t.push_back({"catalog /AA behind twenty decoys, inline JavaScript",
                 doc(cat + decoys + " /AA << /WC " + js_action + " >> >>", page_head + " >>", {{5, "<< >>"}}),
                 js_open});
    // An annotation's or a field's triggers that fire with no click: the
    // page opening, the annotation shown, a field formatted or calculated.
    const std::string link = "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0]";
    // The four closing >> end /Win, the action, /AA and the link, in that order; link itself is
    // left open.
    t.push_back({"a link that launches a program when its page opens",
                 doc(cat + " >>", page_head + " /Annots [4 0 R] >>",
                     {{4, link + " /AA << /PO << /S /Launch /F (cmd.exe) /Win << /F (cmd.exe) /P (/c calc) >> >> >> >>"}}),
                 launch_report});
    // Puts three things in one entry: an escaped key (/A#41 is /AA), a comment before its value,
    // and an escaped trigger (#4f is "O", so /PO).
    t.push_back({"a link whose escaped /AA and /PO launch a program as its page opens",
                 doc(cat + " >>", page_head + " /Annots [4 0 R] >>",
                     {{4, link + " /A#41 % c\n<< /P#4f << /S /Launch /F (cmd.exe) >> >> >>"}}),
                 launch_report});
    // Two triggers but one expected: /PV fires when the page becomes visible and counts, while /E
    // waits for the pointer to enter the annotation and does not.
    t.push_back({"a screen annotation whose referenced /AA runs a URI as it is shown",
                 doc(cat + " >>", page_head + " /Annots [4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /Screen /Rect [0 0 9 9] /AA 5 0 R >>"},
                      {5, "<< /PV << /S /URI /URI (http://example.com/x) >> /E << /S /URI /URI (http://example.com/y) >> >>"}}),
                 launch_report});
    // The annotation has no object number, being written straight into /Annots, so its /AA must be
    // found in the page's own text.
    t.push_back({"an inline annotation that submits the form as its page closes",
                 doc(cat + " >>", page_head + " /Annots [" + link + " /AA << /PC << /S /SubmitForm /F (http://x) >> >> >>] >>"),
                 launch_report});
    // /F (format) and /C (calculate) are counted, /K (keystroke) is not, hence 2. All three name
    // object 5, so the count goes by trigger and not by distinct action.
    t.push_back({"a field that runs JavaScript to format and calculate",
                 doc(cat + " /AcroForm << /Fields [4 0 R] >> >>", page_head + " /Annots [4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] /AA << /F 5 0 R /C 5 0 R /K 5 0 R >> >>"},
                      {5, js_action}}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":2,\"forms\":true}"});
    // Object 5 is in no page's /Annots; only /Fields and its kid's /Parent lead to it. Looking at
    // the listed annotations' own dictionaries would miss the /C.
    t.push_back({"a parent field no page lists that calculates with a Launch",
                 doc(cat + " /AcroForm << /Fields [5 0 R] >> >>", page_head + " /Annots [4 0 R] >>",
                     {{4, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 9 9] >>"},
                      {5, "<< /FT /Tx /T (total) /Kids [4 0 R] /AA << /C << /S /Launch /F (calc.exe) >> >> >>"}}),
                 "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":1,\"forms\":true}"});
    // Page-tree members whose /Type is missing or says something else: a
    // reader takes one with /Kids for a node and one without for a page.
    const std::string launch_open = " /AA << /O << /S /Launch /F (calc.exe) >> >>";
    // Only /Kids marks object 2 as a node here.
    t.push_back({"page-tree node without /Type",
                 fx::pdf({{1, cat + " >>"}, {2, "<< /Kids [3 0 R] /Count 1 >>"}, {3, page_head + launch_open + " >>"}}),
                 launch_report});
    // An extra level: object 4 claims to be an annotation, yet its /Kids holds the page that
    // launches.
    t.push_back({"page-tree node typed /Annot",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
                          {4, "<< /Type /Annot /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"},
                          {3, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792]" + launch_open + " >>"}}),
                 launch_report});
    // page_head carries /Type /Page, so the page is spelled out here without it.
    t.push_back({"page without /Type",
                 fx::pdf({{1, cat + " >>"}, {2, page_tree}, {3, "<< /Parent 2 0 R /MediaBox [0 0 612 792]" + launch_open + " >>"}}),
                 launch_report});
    // A page written inline in /Kids: qpdf makes it a page of its own.
    t.push_back({"page written inline in /Kids, after a page",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                                  launch_open + " >>] /Count 2 >>"},
                          {3, page_head + " >>"}}),
                 launch_report});
    // Each page supplies a different part of the report: the inline one a script behind a link's
    // /A, which needs a click and so is not counted as automatic, and object 3 the one automatic
    // Launch. Skipping either page changes the result.
    t.push_back({"page written inline in /Kids, before a page",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                              "/Annots [4 0 R] >> 3 0 R] /Count 2 >>"},
                          {3, page_head + launch_open + " >>"},
                          {4, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A " + js_action + " >>"}}),
                 "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}"});
    // A kid that names no object: readers pass over it and show the page
    // after. (A node listed twice is passed over the same way; pikepdf
    // refuses such a tree, so the load test holds that one.)
    t.push_back({"a kid naming no object before the page",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 1 >>"},
                          {3, page_head + launch_open + " >>"}}),
                 launch_report});
    // The same, hidden as a sender would: behind a comment in the array,
    // its /AA escaped and repeated, or in a /Kids whose name is escaped.
    t.push_back({"inline page behind a comment, its /AA escaped and repeated",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R %<< /AA\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
                              " /AA << >> /A#41 << /O << /S /Launch /F (calc.exe) >> >> >>] /Count 2 >>"},
                          {3, page_head + " >>"}}),
                 launch_report});
    t.push_back({"inline page in an escaped /Kids",
                 fx::pdf({{1, cat + " >>"},
                          {2, "<< /Type /Pages /K#69ds [3 0 R << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                                  launch_open + " >>] /Count 2 >>"},
                          {3, page_head + " >>"}}),
                 launch_report});
    // #73 is "s", so the type is /Pages once decoded.
    t.push_back({"node typed /Page#73",
                 fx::pdf({{1, cat + " >>"}, {2, "<< /Type /Page#73 /Kids [3 0 R] /Count 1 >>"},
                          {3, page_head + launch_open + " >>"}}),
                 launch_report});
    t.push_back({"page typed /P#61ge under an escaped /T#79pe",
                 fx::pdf({{1, cat + " >>"}, {2, page_tree},
                          {3, "<< /T#79pe /P#61ge /Parent 2 0 R /MediaBox [0 0 612 792]" + launch_open + " >>"}}),
                 launch_report});
    // /PageX begins like /Page but equals neither /Page nor /Pages. With no /Kids it still has to
    // be handled as a page.
    t.push_back({"page typed /PageX",
                 fx::pdf({{1, cat + " >>"}, {2, page_tree},
                          {3, "<< /Type /PageX /Parent 2 0 R /MediaBox [0 0 612 792]" + launch_open + " >>"}}),
                 launch_report});
    return t;
}

// Whether the walker met any of the kinds a run removes.
bool finds_any(const std::vector<std::string> &lines)
{
    // A kind left out of this list would make an input that holds nothing else fail the check made
    // before the scan.
    for (const char *kind : {"js", "launch", "attachments", "actions", "forms"})
        if (!fx::starting(lines, std::string(kind) + ":").empty())
            return true;
    return false;
}

} // namespace

// Takes each case through four steps: write it to disk, confirm that the independent reader sees
// the content, compare the scan's report, then run every mode and walk its output. An ASSERT that
// fails ends the whole test, so later cases do not run; the EXPECTs and ADD_FAILURE let it go on
// and collect further failures.
TEST(ReaderTricks, ReportedAndRemovedAsAReaderSeesThem)
{
    NEED_READERS("pikepdf");
    int n = 0;
    for (const trick &c : tricks()) {
        // Inputs are numbered because the case names hold spaces and slashes. Outputs are named by
        // mode alone, so each case overwrites those of the one before.
        std::string in = fx::write_temp("trick" + std::to_string(n) + ".pdf", c.file);
        n++;
        // The reader reads the input and finds the trick's content.
        std::vector<std::string> before = fx::walk(in);
        ASSERT_FALSE(before.empty()) << c.name;
        // rfind with position 0 matches only at the start of the line, so this rejects a walk
        // whose first line begins with "error:".
        ASSERT_NE(before[0].rfind("error:", 0), 0u) << c.name << "\n" << before[0];
        // Without this, a file whose trick the reader does not see would meet every removal check
        // with nothing to remove.
        ASSERT_TRUE(finds_any(before)) << c.name << "\n" << fx::joined(before);
        const char *report = quarlen_scan(in.c_str());
        ASSERT_NE(report, nullptr) << c.name << ": " << quarlen_last_error();
        // Compared as text, so the order of the keys and the spacing count as well as the values.
        EXPECT_EQ(std::string(report), c.report) << c.name;
        for (const fx::mode_run &m : fx::modes()) {
            std::string out = fx::temp_path(std::string("trick_out_") + m.name + ".pdf");
            ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << c.name << " " << m.name << ": "
                                                        << quarlen_last_error();
            std::vector<std::string> after = fx::walk(out);
            // Only the kinds this mode promises to remove are looked for; content of other kinds
            // may stay in the output.
            for (const std::string &kind : m.kinds) {
                if (!fx::holds_kind(after, kind))
                    continue;
                ADD_FAILURE() << c.name << ", mode " << m.name << ": the output still holds "
                              << kind << ":\n" << fx::joined(after);
            }
        }
    }
}

// A real document whose producer begins object-stream members with a
// comment naming the object ("% 387 0 obj"): its catalog's /OpenAction and
// its form sit in such members. Debian's texlive-latex-extra-doc ships it
// (.ci/run installs it).
TEST(ReaderTricks, RealDocumentWithCommentedMembers)
{
    NEED_READERS("pikepdf");
    const std::string in = "/usr/share/doc/texlive-doc/latex/accessibility/accessibility.pdf";
    if (!fx::file_exists(in)) {
        // In CI a missing document is a failure, so the test cannot drop out unnoticed; elsewhere
        // it is skipped.
        if (fx::ci())
            FAIL() << in << " (texlive-latex-extra-doc) is required in CI";
        GTEST_SKIP() << in << " not installed (texlive-latex-extra-doc)";
    }
    // Looks for the comment in the raw bytes of the file. If a later edition of the document lost
    // it, the rest could pass without testing commented members at all.
    ASSERT_NE(fx::read_file(in).find("\n% 387 0 obj\n"), std::string::npos)
        << "the document no longer has commented members";
    std::vector<std::string> before = fx::walk(in);
    // The reader must find both kinds in the input, or their absence after the run would prove
    // nothing.
    ASSERT_TRUE(fx::holds_kind(before, "actions"));
    ASSERT_TRUE(fx::holds_kind(before, "forms"));
    const char *report = quarlen_scan(in.c_str());
    ASSERT_NE(report, nullptr) << quarlen_last_error();
    EXPECT_EQ(std::string(report),
              "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":1,\"forms\":true}");
    std::string out = fx::temp_path("accessibility-full.pdf");
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << quarlen_last_error();
    std::vector<std::string> after = fx::walk(out);
    for (const char *kind : {"js", "attachments", "actions", "forms"})
        EXPECT_FALSE(fx::holds_kind(after, kind)) << kind << " after full";
    // The output is judged a second time by the scan itself, which must now report nothing.
    const char *again = quarlen_scan(out.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again),
              "{\"javascript\":false,\"embedded_files\":0,\"auto_actions\":0,\"forms\":false}");
}

// A stream whose /Length is an object held in an object stream, as
// producers that compress their objects write a page's content or an
// embedded font: its data end at endstream, and every mode keeps it (it
// was dropped, and the page's text with it).
TEST(ReaderTricks, ALengthInAnObjectStreamKeepsItsStream)
{
    // These 40 bytes are the stream's data, so object 9 below holds just "40".
    const std::string content = "BT /F1 24 Tf 72 700 Td (Kept text) Tj ET";
    // Object 9 is the only member. As the highest number it makes the object stream 10 and the
    // cross-reference stream 11, and 6 to 8 become free rows.
    const std::string bytes = objstm_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, page_tree},
         {3, page_head + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>"},
         {4, "<< /Length 9 0 R >>\nstream\n" + content + "\nendstream"},
         {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
        {{9, std::to_string(content.size())}});
    const std::string in = fx::write_temp("length_in_objstm.pdf", bytes);
    for (const fx::mode_run &m : fx::modes()) {
        const std::string out = fx::temp_path(std::string("length_in_objstm_") + m.name + ".pdf");
        ASSERT_EQ(m.fn(in.c_str(), out.c_str()), 1) << m.name << ": " << quarlen_last_error();
        // Searches the raw output, which works because the stream has no filter and is expected to
        // be written back as it was.
        EXPECT_NE(fx::read_file(out).find(content), std::string::npos) << m.name;
        // pdftotext is optional here: where it is installed the text must also be readable on the
        // page, and elsewhere the byte search stands alone.
        if (fx::readers_missing({"pdftotext"}).empty()) {
            EXPECT_NE(fx::page_text(out).find("Kept text"), std::string::npos) << m.name;
        }
    }
}
