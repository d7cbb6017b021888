/* A stand-in for gmx.exe, built as a Windows console program so that cmd.exe (or Wine's cmd)
 * waits for it and sees its exit code. It prints "gmx" and its arguments, refuses a missing input
 * file, writes every output file the next step reads, and fails on request:
 *   FAKE_GMX_FAIL            globs ("*" for any text) over the arguments joined by single spaces,
 *                            separated by "|"; a matching call prints FAKE_GMX_FAILURE_OUTPUT and
 *                            exits with 1.
 *   FAKE_GMX_FAIL_AFTER_WRITING  the same globs for calls that first write their outputs, as an
 *                            engine that dies half-way leaves them, and then fail.
 * Standard input is not read: the group names piped in are no part of what it checks. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int matches(const char* pattern, const char* patternEnd, const char* text)
{
    if (pattern == patternEnd)
        return *text == '\0';
    if (*pattern == '*')
        return matches(pattern + 1, patternEnd, text) || (*text != '\0' && matches(pattern, patternEnd, text + 1));
    return *text == *pattern && matches(pattern + 1, patternEnd, text + 1);
}

static int matchesAnyOf(const char* patterns, const char* text)
{
    while (patterns && *patterns)
    {
        const char* end = strchr(patterns, '|');
        if (!end)
            end = patterns + strlen(patterns);
        if (end > patterns && matches(patterns, end, text))
            return 1;
        patterns = *end ? end + 1 : end;
    }
    return 0;
}

static int fileExists(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 0;
    fclose(file);
    return 1;
}

static int writeFile(const char* path)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return 0;
    fputs("written by the fake gmx\n", file);
    return fclose(file) == 0;
}

static int isInputOption(const char* option)
{
    static const char* const inputs[] = {"-f", "-s", "-c", "-r", "-t", "-cp"};
    for (size_t i = 0; i < sizeof inputs / sizeof inputs[0]; ++i)
        if (strcmp(option, inputs[i]) == 0)
            return 1;
    return 0;
}

/* mdrun -deffnm NAME reads NAME.tpr (unless -s names the run input) and writes the NAME files the
 * later steps read. No NAME.log: the GPU probe's output is redirected into quor_gpu_probe.log. */
static int writeRunOutputs(const char* name)
{
    static const char* const extensions[] = {".gro", ".cpt", ".xtc", ".edr"};
    char path[1024];
    for (size_t i = 0; i < sizeof extensions / sizeof extensions[0]; ++i)
    {
        snprintf(path, sizeof path, "%s%s", name, extensions[i]);
        if (!writeFile(path))
            return 0;
    }
    return 1;
}

int main(int argc, char** argv)
{
    char arguments[8192] = "";
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            strncat(arguments, " ", sizeof arguments - strlen(arguments) - 1);
        strncat(arguments, argv[i], sizeof arguments - strlen(arguments) - 1);
    }
    printf("gmx %s\n", arguments);
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
    {
        printf(":-) GROMACS - gmx, 2022.5 (fake) (-:\nGROMACS version:    2022.5\n");
        return 0;
    }
    if (matchesAnyOf(getenv("FAKE_GMX_FAIL"), arguments))
    {
        const char* output = getenv("FAKE_GMX_FAILURE_OUTPUT");
        printf("%s\n", output ? output : "");
        return 1;
    }

    const char* runName = NULL;
    int runInputGiven = 0;
    for (int i = 1; i + 1 < argc; ++i)
    {
        /* editconf's -c takes no file: an option after it is no input. */
        if (isInputOption(argv[i]) && argv[i + 1][0] != '-' && !fileExists(argv[i + 1]))
        {
            printf("Fatal error:\nFile input/output error: %s\n", argv[i + 1]);
            return 1;
        }
        if (strcmp(argv[i], "-s") == 0)
            runInputGiven = 1;
        if (strcmp(argv[i], "-deffnm") == 0)
            runName = argv[i + 1];
    }
    if (runName && !runInputGiven)
    {
        char runInput[1024];
        snprintf(runInput, sizeof runInput, "%s.tpr", runName);
        if (!fileExists(runInput))
        {
            printf("Fatal error:\nFile input/output error: %s\n", runInput);
            return 1;
        }
    }
    for (int i = 1; i + 1 < argc; ++i)
    {
        if ((strcmp(argv[i], "-o") == 0 || strcmp(argv[i], "-p") == 0) && !writeFile(argv[i + 1]))
        {
            printf("Fatal error:\nCannot write: %s\n", argv[i + 1]);
            return 1;
        }
    }
    if (runName && !writeRunOutputs(runName))
    {
        printf("Fatal error:\nCannot write the outputs of %s\n", runName);
        return 1;
    }
    if (matchesAnyOf(getenv("FAKE_GMX_FAIL_AFTER_WRITING"), arguments))
    {
        printf("The run stopped after writing its outputs\n");
        return 1;
    }
    return 0;
}
