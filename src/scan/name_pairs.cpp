// Counting the pairs of a name tree's /Names array: every key followed by a
// value counts, whatever the value is; a value that begins with a digit is a
// reference to a file specification and is marked.
#include "lex/lex.h"
#include "rules/rules.h"
#include "scan/scan.h"

namespace quarlen {

int64_t count_name_pairs(span t, int64_t names_off, int64_t max_num, unsigned char *spec_marks,
                         findings *f)
{
    const char *text = t.p;
    int64_t len = t.n;
    int64_t s = skip_ws(t, past_name(names_off, pdf::Names));
    if (s >= len || text[s] != '[')
        return 0;
    // A failed skip moves on by one byte only, so a hostile array (a run of
    // "(" or "[" that never closes) would cost a scan to its end per byte;
    // the memo answers those repeats in constant time.
    skip_memo values;
    skip_memo_init(&values, t);
    int64_t count = 0;
    int64_t i = s + 1;
    for (;;) {
        if (i >= len || text[i] == ']')
            break;
        int64_t e1 = skip_pdf_value_memo(&values, i); // the key
        if (e1 <= i) {
            i++;
            continue;
        }
        const int64_t key_at = i;
        i = skip_ws(t, e1);
        if (i >= len || text[i] == ']')
            break; // a key without a value is no pair
        int64_t v = 0;
        if (is_digit((unsigned char)text[i])) {
            int64_t c = i;
            v = parse_int_at(t, &c);
            if (v > 0 && v <= max_num && spec_marks)
                spec_marks[v] = 1;
        }
        if (f) {
            if (finding *x = findings_add(f, fk_embedded_file, 1)) {
                x->trigger = ft_name_tree;
                x->object = v > 0 && v <= max_num ? v : 0;
                pdf_string_utf8(t, key_at, x->name, sizeof x->name);
            }
        }
        int64_t e2 = skip_pdf_value_memo(&values, i); // the value
        if (e2 <= i)
            e2 = i + 1;
        i = skip_ws(t, e2);
        count++;
    }
    skip_memo_free(&values);
    return count;
}

} // namespace quarlen
