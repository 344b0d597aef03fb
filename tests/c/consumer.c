/* Compiles the public header as strict C99 and exercises the calls that need
 * no input file. */
#include <stdio.h>
#include <string.h>

#include "quarlen.h"

/* Each failed check returns its own status, 1 to 8, so the exit code tells which step broke. The
   order matters: every message check reads the error left by the call just before it. */
int main(void)
{
    if (quarlen_init() != 1)
        return 1;
    if (strcmp(quarlen_last_error(), "") != 0)
        return 2;
    if (quarlen_scan(NULL) != NULL)
        return 3;
    if (strcmp(quarlen_last_error(), "NULL path argument") != 0)
        return 4;
    if (quarlen_full("in.pdf", NULL) != 0 || quarlen_remove_js(NULL, "x") != 0 ||
        quarlen_remove_attachments(NULL, NULL) != 0 || quarlen_remove_actions(NULL, "x") != 0)
        return 5;
    if (quarlen_scan("/nonexistent/quarlen/file.pdf") != NULL)
        return 6;
    if (strcmp(quarlen_last_error(), "cannot open /nonexistent/quarlen/file.pdf") != 0)
        return 7;
    /* The failed open has left a message; cleanup must empty it. */
    quarlen_cleanup();
    if (quarlen_last_error()[0] != '\0')
        return 8;
    printf("ok (mode full = %d)\n", QUARLEN_MODE_FULL);
    return 0;
}
