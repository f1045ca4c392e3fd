/*
 * Turns the arguments into a CommandLine in one pass, using ArgumentReader. Arguments without a
 * leading dash, and "-" alone, become files. "--no-system-roots" is a bare flag. Options in
 * VALUE_OPTIONS get their value through valueOf and store. Anything else must be an action flag,
 * and it replaces the current action only when its priority is higher. Once the pass ends,
 * checkFiles and checkWatchOptions reject combinations that depend on the final action, which only
 * the whole line decides. Every rejection is a UsageError.
 */
#include "cli/CommandLine.h"

#include "run/TrustedRoots.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// An option with a value: kept in `value`, or collected in `values` where it may be repeated.
struct ValueOption {
    // '\0' marks an option that has only a long form.
    char shortName;
    const char* longName;
    // In each entry exactly one of these two members is set; store uses `values` whenever it is
    // non-null.
    std::optional<std::string> CommandLine::*value;
    std::vector<std::string> CommandLine::*values;
};

// valueOptionOf returns the first entry that matches. The short forms only match a second
// character that is not '-', so they never take a long option.
const ValueOption VALUE_OPTIONS[] = {
    {'r', "--reader", nullptr, &CommandLine::readers},
    {'o', "--output", &CommandLine::output, nullptr},
    {'\0', "--roots", nullptr, &CommandLine::roots},
    {'\0', "--exec", &CommandLine::exec, nullptr},
};

// Later actions in this list win over earlier ones, whatever their order on the command line.
CommandLine::Action flagAction(const std::string& argument)
{
    if (argument == "-h" || argument == "--help") {
        return CommandLine::Action::HELP;
    }
    if (argument == "-V" || argument == "--version") {
        return CommandLine::Action::VERSION;
    }
    if (argument == "-l" || argument == "--list-readers") {
        return CommandLine::Action::LIST_READERS;
    }
    if (argument == "--verify") {
        return CommandLine::Action::VERIFY;
    }
    if (argument == "-w" || argument == "--watch") {
        return CommandLine::Action::WATCH;
    }
    // Any other dash argument ends parsing here, including short clusters such as "-hV".
    throw UsageError("unknown option '" + argument + "'");
}

int priority(CommandLine::Action action)
{
    // LIST_READERS and VERIFY share a priority, so whichever comes first stays. E.g. "-l --verify
    // f" stays LIST_READERS, and checkFiles then rejects f as an unexpected argument.
    switch (action) {
    case CommandLine::Action::HELP:
        return 4;
    case CommandLine::Action::VERSION:
        return 3;
    case CommandLine::Action::LIST_READERS:
        return 2;
    case CommandLine::Action::VERIFY:
        return 2;
    case CommandLine::Action::WATCH:
        return 1;
    case CommandLine::Action::DOWNLOAD:
        break;
    }
    // DOWNLOAD, the starting action, gets the lowest priority, so any action flag replaces it.
    return 0;
}

class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& arguments)
        : arguments(arguments)
    {
    }

    bool done() const { return next == arguments.size(); }
    // Unchecked: callers test done first.
    const std::string& take() { return arguments[next++]; }

    // The value of `option`: glued on ("-oPATH", "--output=PATH") or the next argument.
    std::string valueOf(const ValueOption& option, const std::string& argument)
    {
        const std::string longPrefix = std::string(option.longName) + "=";
        std::string value;
        if (argument.starts_with(longPrefix)) {
            // E.g. "--output=x.ddd" gives "x.ddd".
            value = argument.substr(longPrefix.size());
        } else if (option.shortName && argument.size() > 2 && argument[0] == '-' && argument[1] == option.shortName) {
            value = argument.substr(2);
        } else if (done()) {
            throw UsageError("option '" + argument + "' needs a value");
        } else {
            // The next argument is taken as the value even when it starts with a dash: "-o --help"
            // writes to a file named "--help".
            value = take();
        }
        // Rejects "--output=" and an empty next argument alike.
        if (value.empty()) {
            throw UsageError("option '" + argument + "' needs a value that is not empty");
        }
        return value;
    }

private:
    // A reference to the caller's vector, which must outlive this reader.
    const std::vector<std::string>& arguments;
    std::size_t next = 0;
};

const ValueOption* valueOptionOf(const std::string& argument)
{
    const auto matches = [&argument](const ValueOption& option) {
        const std::string longName = option.longName;
        // Accepts the same three shapes that valueOf can split: the bare long name, the long name
        // with "=", and the short letter with or without a glued value.
        return argument == longName || argument.starts_with(longName + "=")
            || (option.shortName && argument.size() >= 2 && argument[0] == '-' && argument[1] == option.shortName);
    };
    const auto found = std::ranges::find_if(VALUE_OPTIONS, matches);
    return found == std::end(VALUE_OPTIONS) ? nullptr : found;
}

void store(CommandLine& commandLine, const ValueOption& option, std::string value)
{
    if (option.values) {
        (commandLine.*(option.values)).push_back(std::move(value));
        return;
    }
    auto& single = commandLine.*(option.value);
    if (single) {
        // Names the long form even when the short one was given, and it fires even when both
        // values are the same.
        throw UsageError("option '" + std::string(option.longName) + "' given twice");
    }
    single = std::move(value);
}

// Only --verify takes files.
void checkFiles(const CommandLine& commandLine)
{
    // Runs after the whole pass, since a --verify anywhere on the line decides whether the earlier
    // plain arguments are files.
    if (commandLine.action == CommandLine::Action::VERIFY && commandLine.files.empty()) {
        throw UsageError("option '--verify' needs at least one file");
    }
    if (commandLine.action != CommandLine::Action::VERIFY && !commandLine.files.empty()) {
        throw UsageError("unexpected argument '" + commandLine.files.front() + "'");
    }
}

// Only --watch watches several readers and runs a command after each download.
void checkWatchOptions(const CommandLine& commandLine)
{
    // The check looks at the final action: "-r a -r b --watch -h" becomes HELP and is then
    // rejected because it gives two readers.
    if (commandLine.action == CommandLine::Action::WATCH) {
        return;
    }
    if (commandLine.readers.size() > 1) {
        throw UsageError("option '--reader' given twice (only --watch watches several readers)");
    }
    if (commandLine.exec) {
        throw UsageError("option '--exec' needs --watch");
    }
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    ArgumentReader reader(arguments);
    while (!reader.done()) {
        const std::string argument = reader.take();
        // "-" alone is a file, so it is accepted only with --verify.
        if (!argument.starts_with("-") || argument == "-") {
            commandLine.files.push_back(argument);
            continue;
        }
        if (argument == "--no-system-roots") {
            // It takes no value and changes no action, so repeating it has no further effect.
            commandLine.noSystemRoots = true;
            continue;
        }
        if (const ValueOption* option = valueOptionOf(argument)) {
            store(commandLine, *option, reader.valueOf(*option, argument));
            continue;
        }
        const auto action = flagAction(argument);
        // Strictly greater: of two flags with equal priority, the earlier one stays.
        if (priority(action) > priority(commandLine.action)) {
            commandLine.action = action;
        }
    }
    checkFiles(commandLine);
    checkWatchOptions(commandLine);
    return commandLine;
}

std::string usageSynopsis()
{
    return "Usage: driver-card-download [-r NAME] [-o PATH] [--roots DIR]... [-l] [-h] [-V]\n"
           "       driver-card-download --verify [--roots DIR]... FILE...\n"
           "       driver-card-download --watch [-r NAME]... [-o DIRECTORY] [--roots DIR]... [--exec CMD]\n";
}

std::string helpText()
{
    // The roots directory appears twice in the text below.
    const std::string systemRoots = SYSTEM_ROOTS_DIRECTORY;
    return "Usage: driver-card-download [OPTION]...\n"
           "       driver-card-download --verify [--roots DIR]... FILE...\n"
           "Download the tachograph driver card in the PC/SC reader into a card download\n"
           "file (./data.ddd unless told otherwise), check its signatures, then store the\n"
           "time of this download on the card.\n"
           "\n"
           "  -r, --reader NAME    use the reader named NAME, or the only reader whose name\n"
           "                       contains NAME (default: the only reader attached)\n"
           "  -l, --list-readers   list the readers and whether each holds a card\n"
           "  -o, --output PATH    write the download to PATH; when PATH is a directory,\n"
           "                       into a new file there named\n"
           "                       C_<YYYYMMDD>_<HHMM>_<initial>_<surname>_<card number>.ddd\n"
           "                       (UTC time of the download)\n"
           "      --roots DIR      also trust the roots in DIR (repeatable): 144-byte\n"
           "                       first-generation root keys, second-generation root\n"
           "                       certificates and link certificates\n"
           "      --no-system-roots\n"
           "                       leave out the roots in "
        + systemRoots + "\n"
                        "      --verify         check the download FILEs already on disk, one line\n"
                        "                       each, without any reader\n"
                        "  -w, --watch          run as a depot station until SIGINT or SIGTERM: download\n"
                        "                       every driver card put into a reader (or into one that -r\n"
                        "                       names; -r may then be repeated) once, into the directory\n"
                        "                       that -o names (default: the current one) under the name\n"
                        "                       above, and print one line per event; a card that is not\n"
                        "                       a driver card is left alone\n"
                        "      --exec CMD       with --watch: after each download run CMD, split into\n"
                        "                       words as a shell would but run without one, with the\n"
                        "                       file's path and the outcome (verified, warning or\n"
                        "                       failed) as its last two arguments\n"
                        "  -h, --help           show this help and exit\n"
                        "  -V, --version        show the version and exit\n"
                        "\n"
                        "An earlier download at the target is kept beside it as\n"
                        "<name>-<its modification time, UTC, YYYYMMDD-HHMMSS>.ddd\n"
                        "(_2, _3 ... added on a clash).\n"
                        "\n"
                        "Every download is checked against the European roots built in, the roots in\n"
        + systemRoots + " and those of --roots before the card is\n"
                        "stamped. A download that fails the check is kept (with --output DIR as\n"
                        "<name>.ddd.unverified) and the card is not stamped; a second-generation root\n"
                        "that is not installed only warns.\n"
                        "\n"
                        "Exit status: 0 complete (--watch: stopped by SIGINT or SIGTERM), 1 no single\n"
                        "reader to use, 2 failure (--verify: a file that is not a card download or\n"
                        "cannot be read; --watch: the PC/SC service speaks another version), 3 a\n"
                        "download whose signatures or certificates do not hold, 64 usage error, 130 or\n"
                        "143 stopped by SIGINT or SIGTERM (nothing written, the card not stamped).\n";
}
