// Encryption refusal and the settling of the catalog and Info numbers.
#include "lex/lex.h"
#include "lex/kwlist.h"
#include "load/load.h"
#include "load/load_testing.h"

namespace quarlen {

namespace {

// Whether an entry's text names /Catalog: an object-stream member's whole
// text (at least 8 bytes), or a file object's bytes from its dictionary to
// its end (stream data included). The ranges of file objects can overlap
// (dictionaries that never close all run to one far endobj), so they are
// answered from the list of the file's /Catalog names when there is one.
bool names_catalog(const doc *d, const obj_entry *e, const name_list *names)
{
    const key catalog = "Catalog";
    span member = member_text(e);
    if (member.p)
        return member.n >= 8 && find_name(member, 0, catalog) >= 0;
    // Only an object with a dictionary, searched from it to its body's end.
    if (!obj_head(d, e).p)
        return false;
    span body = obj_body(d, e);
    if (!names)
        return find_name(body, 0, catalog) >= 0;
    int64_t from = body.p - d->data;
    int64_t at = name_list_first(names, from);
    return at >= 0 && past_name(at, catalog) <= from + body.n;
}

// A reference or a dictionary after the /Encrypt at k.
bool encrypt_value_follows(const doc *d, int64_t k)
{
    span file = {d->data, d->size};
    int64_t p = skip_ws(file, past_name_at(file, k, "Encrypt"));
    return p < d->size && (is_digit((unsigned char)d->data[p]) || d->data[p] == '<');
}

} // namespace

bool is_encrypted(const doc *d)
{
    if (d->encrypted)
        return true;
    // Any /Encrypt followed by a reference or a dictionary, anywhere in the
    // bytes, marks the file as encrypted.
    if (d->keywords && d->keywords->encrypt_ok) {
        const name_list *listed = &d->keywords->encrypt;
        for (int64_t i = 0; i < listed->count; i++)
            if (encrypt_value_follows(d, listed->pos[i]))
                return true;
        return false;
    }
    span file = {d->data, d->size};
    for (int64_t k = find_name(file, 0, "Encrypt"); k >= 0; k = find_name(file, k + 1, "Encrypt"))
        if (encrypt_value_follows(d, k))
            return true;
    return false;
}

void settle_catalog_info(doc *d) { settle_catalog_info_with(d, false); }

void settle_catalog_info_with(doc *d, bool plain)
{
    if (d->trailer_root >= 0 && objs_find(&d->objs, d->trailer_root)) {
        d->root = d->trailer_root;
    } else {
        d->root = 1; // the fallback when nothing names a catalog
        name_list names;
        bool listed = !plain && name_list_build(&names, {d->data, d->size}, "Catalog");
        for (int32_t i = 0; i < d->objs.count; i++)
            if (names_catalog(d, &d->objs.items[i], listed ? &names : nullptr)) {
                d->root = d->objs.items[i].num;
                break;
            }
        if (listed)
            name_list_free(&names);
    }
    d->info = (d->trailer_info >= 0 && objs_find(&d->objs, d->trailer_info)) ? d->trailer_info : -1;
}

} // namespace quarlen
