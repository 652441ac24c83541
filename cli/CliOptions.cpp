#include "cli/CliOptions.h"

#include <map>

namespace {

const std::map<std::string, CliCommand> commands = {
    {"list", CliCommand::List}, {"test", CliCommand::Test}, {"extract", CliCommand::Extract},
    {"cat", CliCommand::Cat},   {"save", CliCommand::Save},
};

bool isOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// Applies one option; returns an error text, empty on success. `next` yields the option's
// argument when it takes one.
template <typename Next> std::string applyOption(const std::string& arg, CliOptions& o, Next next) {
    if (arg == "-h" || arg == "--help")
        o.command = CliCommand::Help;
    else if (arg == "--version")
        o.command = CliCommand::Version;
    else if (arg == "-q" || arg == "--quiet")
        o.quiet = true;
    else if (arg == "--tsv")
        o.tsv = true;
    else if (arg == "-v" || arg == "--verbose")
        o.verbose = true;
    else if (arg == "-P") {
        const std::string* password = next();
        if (!password)
            return "option -P needs a password";
        o.password = *password;
    } else if (arg == "-o")
        o.overwrite = OverwritePolicy::Always;
    else if (arg == "-n")
        o.overwrite = OverwritePolicy::Never;
    else if (arg == "-u" || arg == "--user" || arg == "-U" || arg == "--proxy-user") {
        const std::string* login = next();
        if (!login || login->empty())
            return "option " + arg + " needs USER[:PASSWORD]";
        (arg == "-u" || arg == "--user" ? o.user : o.proxyUser) = *login;
    } else if (arg == "-d") {
        const std::string* dir = next();
        if (!dir)
            return "option -d needs a folder";
        o.destination = *dir;
    } else if (arg.rfind("-d", 0) == 0)
        o.destination = arg.substr(2);
    else
        return "unknown option " + arg;
    return {};
}

std::string checkArity(const CliOptions& o) {
    if (o.url.empty())
        return "no archive address given";
    if ((o.command == CliCommand::Cat || o.command == CliCommand::Save) && o.names.size() != 1)
        return o.command == CliCommand::Cat ? "cat takes exactly one entry name"
                                            : "save takes exactly one local file name";
    if (o.command == CliCommand::List && !o.names.empty())
        return "list takes no entry names";
    if (o.tsv && o.command != CliCommand::List)
        return "--tsv belongs to list";
    if (o.verbose && o.command != CliCommand::List)
        return "-v belongs to list";
    return {};
}

} // namespace

CliParseResult parseCommandLine(const std::vector<std::string>& args) {
    CliOptions o;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOption(arg)) {
            words.push_back(arg);
            continue;
        }
        auto next = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (std::string error = applyOption(arg, o, next); !error.empty())
            return {std::nullopt, error};
    }
    if (o.command == CliCommand::Help || o.command == CliCommand::Version)
        return {o, {}};
    if (words.empty())
        return {std::nullopt, "no command given"};
    auto found = commands.find(words[0]);
    if (found == commands.end())
        return {std::nullopt, "unknown command " + words[0]};
    o.command = found->second;
    if (words.size() > 1)
        o.url = words[1];
    o.names.assign(words.begin() + std::min<std::size_t>(2, words.size()), words.end());
    if (std::string error = checkArity(o); !error.empty())
        return {std::nullopt, error};
    return {o, {}};
}

const char* usageText() {
    return "Usage: marrowglen-cli COMMAND URL [NAME...] [OPTIONS]\n"
           "Looks inside a zip archive on an http, https or ftp server without downloading it.\n"
           "\n"
           "Commands:\n"
           "  list URL                 the entries: name, size, rate, packed size, path\n"
           "  list -v URL              the same with each entry's compression method and\n"
           "                           encryption\n"
           "  list --tsv URL           one line per file: path, size, packed, crc32, method, time\n"
           "  test URL [NAME...]       fetch, inflate and CRC-check entries (all files if none)\n"
           "  extract URL [NAME...]    write entries (all if none) with their paths kept;\n"
           "                           a folder's name stands for every entry below it\n"
           "  cat URL NAME             write one entry's data to standard output\n"
           "  save URL FILE|DIR/       save the whole archive (into DIR under its own name)\n"
           "\n"
           "Options (anywhere on the line; \"--\" ends them):\n"
           "  -d DIR      extract into DIR (default: the current folder)\n"
           "  -o          overwrite existing files without asking (extract, save)\n"
           "  -n          never overwrite existing files\n"
           "  -q          no progress bar\n"
           "  -u USER[:PASSWORD]  the server's user name and password (asked for when\n"
           "              only the user is given); ~/.netrc is read when -u is not given\n"
           "  -U USER[:PASSWORD]  the same for the proxy\n"
           "  -P PASSWORD the password of encrypted entries (other users can see it in the\n"
           "              process list: prefer MARROWGLEN_PASSWORD or the terminal's question)\n"
           "  --help      this text\n"
           "  --version   the program's version\n"
           "\n"
           "Encrypted entries (ZipCrypto, AES) are read with the password of -P, else of the\n"
           "environment variable MARROWGLEN_PASSWORD, else one asked on the terminal.\n"
           "\n"
           "A local path (starting with /, ./, ../ or ~/, or an existing file) or a file://\n"
           "address opens a zip file on this computer. Any other address without a scheme\n"
           "gets http:// in front. User name and password may be written in the address:\n"
           "ftp://user:password@host/path.zip\n"
           "\n"
           "Exit status: 0 success, 1 some entries failed or the question was cancelled,\n"
           "             2 usage error, 3 the archive could not be opened, 130 Ctrl+C,\n"
           "             141 standard output closed by its reader.\n";
}
