// The PDF lexical toolkit: byte classes, keyword and name searches, value
// skipping, dictionary texts, integers, reference arrays and dictionary text
// edits. Every search works on a byte range given by a pointer and a length,
// reads only inside it and needs no terminator in it. Positions are signed
// 64-bit offsets; -1 means "not found".
#ifndef QUARLEN_LEX_LEX_H
#define QUARLEN_LEX_LEX_H

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace quarlen {

// ---- byte classes -------------------------------------------------------

// PDF white space: NUL, TAB, LF, FF, CR, SPACE.
inline bool is_pdf_ws(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
// Value white space: as PDF white space but without FF.
inline bool is_value_ws(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
// Editing white space: TAB, LF, CR, SPACE.
inline bool is_edit_ws(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
// The host's own classes; the library never sets a locale, so in the default
// locale these hold ASCII bytes only.
inline bool is_locale_space(unsigned char c) { return isspace(c) != 0; }
inline bool is_alnum(unsigned char c) { return isalnum(c) != 0; }
inline bool is_alpha(unsigned char c) { return isalpha(c) != 0; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// A byte that may continue a name: alphanumeric, '+', '-' or '_'.
inline bool is_name_char(unsigned char c)
{
    return is_alnum(c) || c == '+' || c == '-' || c == '_';
}

// ---- keyword and name search ----------------------------------------------

int64_t skip_ws(const char *text, int64_t pos, int64_t len);
// The first i in [from, last] with text[i] == a and text[i + 1] == b, or -1;
// reads text[from .. last + 1]. In binary data a single byte matches every
// 256 bytes and a pair every 65536, so searching for a keyword's or a name's
// first two bytes at once leaves far fewer candidates to test.
int64_t find_pair(const char *text, int64_t from, int64_t last, char a, char b);
// The first offset in [p, end) holding a, b or c, or end (p when p >= end).
// The value walks step over the bytes between their tokens this way,
// sixteen at a time.
int64_t find_any3(const char *text, int64_t p, int64_t end, char a, char b, char c);
// The first i in [from, last] with text[i] == a and text[i + 1] one of the
// n (1 to 8) bytes of set, or -1; reads text[from .. last + 1]. A search for
// any of several names finds only the slashes that begin like one of them.
int64_t find_pair_of(const char *text, int64_t from, int64_t last, char a, const char *set, int n);
int kw_at(const char *text, int64_t pos, int64_t len, const char *keyword);
int64_t find_kw(const char *text, int64_t len, int64_t start, const char *keyword);
int64_t find_name(const char *text, int64_t len, int64_t start, int64_t limit,
                  const char *key);
int64_t find_name_top(const char *text, int64_t len, int64_t start, int64_t end);
int64_t find_dict_close(const char *text, int64_t start, int64_t end);
int64_t dict_stream_kw(const char *text, int64_t len, int64_t dict_start);

// ---- values and dictionary text ---------------------------------------

int64_t skip_pdf_value(const char *text, int64_t len, int64_t pos);

// For callers that skip values at many offsets of one text: exactly the
// results of skip_pdf_value, but a string, array or dictionary that never
// closes is not scanned again for every offset. Once the plain walks of one
// kind have read more than `budget` bytes (set by skip_memo_init to twice
// the text length and a little more), that kind is answered in constant
// time from a matching table made once; without memory for it the plain
// walks go on. The text must not change while the record is in use;
// skip_memo_free releases the tables.
struct skip_memo {
    const char *text;
    int64_t len;
    int64_t budget;           // plain walk bytes per kind before its table is made
    int64_t spent[3];         // plain walk bytes so far: strings, dictionaries, arrays
    void *table[3];           // their matching tables, int32_t or int64_t entries
    unsigned char state[3];   // absent, ready, or could not be made
    int wide;                 // entries are int64_t
    int64_t ws_from, ws_to;   // a run of value white space ending at ws_to
    int64_t hex_from, hex_gt; // the first '>' at or after hex_from, -1 none
};
void skip_memo_init(skip_memo *m, const char *text, int64_t len);
int64_t skip_pdf_value_memo(skip_memo *m, int64_t pos);
void skip_memo_free(skip_memo *m);

// A new NUL-terminated, NUL-free copy of the dictionary whose "<<" is at
// start, or null. The caller frees it with mem_free.
char *dict_text_at(const char *text, int64_t len, int64_t start);
// The dictionary text of text[start .. end), end just past its ">>".
char *dict_text_copy(const char *text, int64_t start, int64_t end);
int count_aa_dict_entries(const char *text);

// ---- names an object's dictionary holds --------------------------------

// Bit k set when the name /keys[k] (with the name boundary) stands in
// text[0 .. len); at most 32 keys.
uint32_t names_in_range(const char *text, int64_t len, const char *const *keys, int count);

// The keys of such searches, worked out once for many texts: their lengths,
// the keys that begin with each byte, and those first bytes (`few` when
// they are at most eight and no key is empty, so that a search need stop
// only at slashes followed by one of them).
struct name_keys {
    const char *const *keys;
    int count;
    size_t key_len[32];
    uint32_t first[256];
    char firsts[8];
    int nfirsts;
    bool few;
};
name_keys name_keys_of(const char *const *keys, int count);
// The same result as names_in_range with k's keys.
uint32_t names_in(const name_keys *k, const char *text, int64_t len);

// ---- integers and reference arrays ------------------------------------

int64_t parse_int_at(const char *text, int64_t len, int64_t *cursor);
int64_t read_int_adv(const char *text, int64_t end, int64_t *cursor);
// ---- dictionary text editing ------------------------------------------

int strip_dict_entry(char *text, const char *key);
// Cuts the entry whose "/key" name starts at `at`, as strip_dict_entry
// cuts one, or only the name where no value can go with it; 0 when no
// such name starts there.
int cut_entry_at(char *text, int64_t at, const char *key);
// Cuts every /key name that find_name would find, each with its value
// where one can go with it, in one pass; 1 when anything was cut.
int strip_dict_entries(char *text, const char *key);
// Takes text over; returns the string to use from then on.
char *dict_append_before_close(char *text, const char *add);

} // namespace quarlen

#endif
