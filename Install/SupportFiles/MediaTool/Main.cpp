// MediaTool.exe: for the people around Setup.exe. Release engineers check a medium before it
// ships; technicians ask what Setup.exe would do on a machine; data authors make and read
// market files; support staff read a customer's log. Everything is read with Setup.exe's own code.
#include "Commands.h"

#include "Com.h"
#include "DllSearch.h"
#include "Handles.h"
#include "Text.h"

namespace {

// One entry of the command table: the word matched against the first argument, the function that
// runs with the arguments after that word, and the usage and help texts that --help prints.
struct Command {
    const wchar_t* name;
    int (*run)(Output& out, int argc, wchar_t** argv);
    const wchar_t* usage;
    const wchar_t* help;
};

// wmain looks commands up in this order, matching names without regard to case, and the first
// match wins. The usage lines here also make up the general help.
const Command kCommands[] = {
    {L"check", CheckCommand, L"MediaTool check <medium folder> [--json]",
     L"Reads the medium as Setup.exe would and reports every problem, each with its file, what Setup.exe would "
     L"do because of it, and how to fix it; then a summary. --json prints the findings as one JSON document. "
     L"Exit code: 0 clean, 1 warnings only, 2 errors."},
    {L"plan", PlanCommand, L"MediaTool plan <medium folder> [Setup.exe arguments]",
     L"Says which one thing Setup.exe would do on this machine with these arguments, and why: what it looks "
     L"at, the row of its decision, each step with the exact command lines it would start and, for an update, "
     L"each market file with its installed and its medium's version, and the exit code it would end with. "
     L"Changes nothing. Exit code: 0 when it could tell, 2 on a usage error."},
    {L"explain", ExplainCommand, L"MediaTool explain <log file> [--json]",
     L"Reads a log Setup.exe wrote (PatchInstaller.Log, or the fallback C:\\PatchInstaller.log, which holds "
     L"several runs) and explains each run, the last one first: when it started and how long it ran, the medium "
     L"and the switches, the product found, the decision and each step as plan names them with what became of "
     L"it, every market file with both versions, each problem with the system's reason and what to do, and the "
     L"exit code it ended with, or the ones it can have ended with where the log does not decide; for a log that "
     L"ends in the middle of a run, where it stopped and what the next run does. What the log cannot tell is "
     L"said so. --json prints it as one JSON document {\"runs\": [...]}. Exit code: 0 when it explained a run, "
     L"2 on a usage error or a file that is no such log (missing, empty, binary, or UTF-16 text)."},
    {L"version", VersionCommand, L"MediaTool version <file.mkt>...",
     L"Prints the version of each market file, read through VerBridge.dll beside MediaTool.exe as Setup.exe "
     L"reads it, or why it has none. Exit code: 0, or 1 when a file has no version."},
    {L"decrypt", DecryptCommand, L"MediaTool decrypt <file.mkt> <out.xml>",
     L"Writes the document inside a market file. Never overwrites its input. Exit code: 0, or 1 when the file "
     L"could not be decrypted or the output not written."},
    {L"encrypt", EncryptCommand, L"MediaTool encrypt <in.xml> <out.mkt>",
     L"Makes a market file from a document, refusing (and writing nothing for) a document that VerBridge.dll "
     L"would not read: not well-formed, a document type declaration, no Market/Version, a missing attribute. "
     L"Never overwrites its input. Exit code: 0, or 1 when refused or not written."},
};

// Any of the three spellings, in any case, asks for help; wmain tests for it only as the first
// argument or directly after a command name.
bool IsHelp(const wchar_t* argument)
{
    return EqualsNoCase(argument, L"--help") || EqualsNoCase(argument, L"-h") || EqualsNoCase(argument, L"/?");
}

// Prints each command's usage line but not its help text, which is printed only for a command
// named before --help.
void PrintHelp(Output& out)
{
    out.Line(L"MediaTool: checks installation media, says what Setup.exe would do and what a run did, makes and reads "
             L"market files.");
    out.Line(L"");
    for (const Command& command : kCommands)
        out.Format(L"  %ls", command.usage);
    out.Line(L"");
    out.Line(L"MediaTool <command> --help says more about a command.");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    HardenDllSearchPath();
    TurnOnRedirectionGuard();
    // Built before standard output is sent to NUL below: Output keeps the handles it finds when it
    // is built, so results still reach the real standard output after the process's handle is
    // changed.
    Output out;
    // VerBridge.dll traces each version query to standard output, which is the tool's own:
    // the trace goes to NUL instead.
    ScopedHandle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    // When NUL cannot be opened, the standard output handle is cleared rather than left on the
    // tool's own output.
    SetStdHandle(STD_OUTPUT_HANDLE, nul.Valid() ? nul.Get() : nullptr);
    ComApartment com;

    if (argc < 2) {
        out.Error(L"MediaTool: name a command (MediaTool --help).");
        return kToolUsage;
    }
    // The bare word help is accepted only here, as the first argument; after a command, only
    // --help, -h or /? count.
    if (IsHelp(argv[1]) || EqualsNoCase(argv[1], L"help")) {
        PrintHelp(out);
        return kToolSuccess;
    }
    for (const Command& command : kCommands) {
        if (!EqualsNoCase(argv[1], command.name))
            continue;
        // Help counts only directly after the command name; later in the line it is handed to the
        // command as an ordinary argument.
        if (argc > 2 && IsHelp(argv[2])) {
            out.Format(L"Usage: %ls", command.usage);
            out.Line(command.help);
            return kToolSuccess;
        }
        return command.run(out, argc - 2, argv + 2);
    }
    // No entry matched, so it is reported on standard error as a usage error.
    out.Error(L"MediaTool: there is no command '%ls' (MediaTool --help).", argv[1]);
    return kToolUsage;
}
