/* Built against an installed tree: compiles with the installed header, links
 * the installed library and checks that calls reach it. */
#include <stdio.h>
#include <string.h>

#include <quarlen.h>

int main(int argc, char **argv)
{
    if (quarlen_init() != 1)
        return 1;
    if (quarlen_scan("/nonexistent/consumer.pdf") != NULL)
        return 2;
    if (strcmp(quarlen_last_error(), "cannot open /nonexistent/consumer.pdf") != 0)
        return 3;
    if (argc > 1) { /* a real file: print its report */
        const char *report = quarlen_scan(argv[1]);
        if (!report) {
            fprintf(stderr, "%s\n", quarlen_last_error());
            return 4;
        }
        puts(report);
    }
    quarlen_cleanup();
    puts("consumer ok");
    return 0;
}
