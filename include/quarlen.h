/*
 * quarlen: inspect PDF files for active content and write disarmed copies.
 *
 * Plain C interface, usable from C and C++. The library keeps its results in
 * process-wide buffers and takes no locks: calls must not overlap, so a
 * program that uses it from several threads serialises the calls itself.
 */
#ifndef QUARLEN_H
#define QUARLEN_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUARLEN_API __attribute__((visibility("default")))
#else
#define QUARLEN_API
#endif

/* What a sanitize run removes; the exports below pass these fixed sets. */
#define QUARLEN_MODE_JS 1          /* JavaScript actions and scripts */
#define QUARLEN_MODE_ATTACHMENTS 2 /* embedded files, file attachments */
#define QUARLEN_MODE_ACTIONS 4     /* automatic actions (OpenAction, AA) */
#define QUARLEN_MODE_FORMS 8       /* interactive forms and widgets */
#define QUARLEN_MODE_FULL 15       /* all of the above */

/* Empties the error text and the reports. Always returns 1; optional. */
QUARLEN_API int quarlen_init(void);

/* Empties the error text and the reports. The library stays usable. */
QUARLEN_API void quarlen_cleanup(void);

/* Write a copy of in_path to out_path with the given kind of content
 * removed. Return 1 when the whole output was written, 0 on failure (the
 * reason is in quarlen_last_error()). out_path may name in_path. */
QUARLEN_API int quarlen_full(const char *in_path, const char *out_path);
QUARLEN_API int quarlen_remove_js(const char *in_path, const char *out_path);
QUARLEN_API int quarlen_remove_attachments(const char *in_path,
                                           const char *out_path);
QUARLEN_API int quarlen_remove_actions(const char *in_path,
                                       const char *out_path);

/* Scan a file. Returns a JSON report such as
 *   {"javascript":false,"embedded_files":0,"auto_actions":0,"forms":false}
 * held in a static buffer valid until the next successful scan, or NULL on
 * failure (the reason is in quarlen_last_error()). */
QUARLEN_API const char *quarlen_scan(const char *path);

/* Why a file was flagged: the scan's report with, for each thing it
 * counted, what it is and where, as one JSON document such as
 *   {"javascript":false,"embedded_files":0,"auto_actions":1,"forms":false,
 *    "findings":[{"kind":"auto_action","trigger":"document_open",
 *                 "action":"destination","object":1}],"truncated":false}
 * Its first four fields are those quarlen_scan reports for the file, and
 * the findings add up to them: each count is the sum of the "count"s (1
 * where absent) of its findings of kind "embedded_file" or "auto_action",
 * and each flag is true exactly when a finding of kind "javascript" or
 * "form" exists. A finding of kind "rich_media" is in no count. Every
 * finding has a "kind" and a "trigger" ("document_open", "document_close",
 * "document_save", "document_saved", "document_print", "document_printed",
 * "document_action", "page_open", "page_close", "page_action",
 * "annotation", "name_tree", "associated_files", "acroform", "object"),
 * and where known "key" (the /AA entry), "action" (the action's /S, or
 * "destination" for a bare one), "name" (an embedded file's, UTF-8),
 * "xfa":true, "object" (its number), "size" (an embedded file's, as a reader
 * would extract it) with "size_from" ("params": the file's declared /Size,
 * where sane; "decoded": its data decoded; "length": its data as stored,
 * for filters not decoded here or past a decoding budget of about twice
 * the file), "page" (0-based index), "count",
 * "again":true (a page or annotation listed again) and
 * "unused_definition":true (a definition of the object the file replaced).
 * At most 4096 findings are listed; past that "truncated" is true and
 * "omitted" holds, per field, the counts of those left out, so the sums
 * still hold; the document stays within a few megabytes. Counts stop at
 * 2147483647 as the scan's do.
 * The text is held in a buffer of its own, valid until the next call of
 * quarlen_explain, quarlen_init or quarlen_cleanup; NULL on failure (the
 * reason is in quarlen_last_error()). */
QUARLEN_API const char *quarlen_explain(const char *path);

/* The most recent error text; never NULL, empty when none was reported.
 * A successful call does not clear it. */
QUARLEN_API const char *quarlen_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARLEN_H */
