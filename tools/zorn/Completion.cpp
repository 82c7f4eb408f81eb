// zorn completion bash|zsh|fish|powershell: a completion script for the shell, made from the
// command table itself, so every command and option that exists is offered and nothing else.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One command of the tree: its words from the top ("sim load"), its subcommands and options.
struct CommandNode {
    // Empty for the application itself; otherwise its command words joined by single spaces.
    std::string szPath;
    std::string szDescription;
    std::vector<std::string> commands;
    std::vector<std::string> options; // long and short names with their dashes
    std::vector<std::pair<std::string, std::string>> longOptions; // name without dashes, help
};

// Walks the tree depth-first and adds each node before its subcommands, so the application's own
// node comes first with the empty path. Each long option name goes into both lists; short names go
// only into options, so fish, which reads longOptions, offers no short names.
void collect(const CLI::App& app, const std::string& szPath, std::vector<CommandNode>& nodes) {
    CommandNode node{szPath, app.get_description(), {}, {}, {}};
    for (const CLI::App* pCommand : app.get_subcommands({})) {
        node.commands.push_back(pCommand->get_name());
    }
    for (const CLI::Option* pOption : app.get_options()) {
        for (const std::string& szName : pOption->get_lnames()) {
            node.options.push_back("--" + szName);
            node.longOptions.emplace_back(szName, pOption->get_description());
        }
        for (const std::string& szName : pOption->get_snames()) {
            node.options.push_back("-" + szName);
        }
    }
    nodes.push_back(node);
    for (const CLI::App* pCommand : app.get_subcommands({})) {
        collect(*pCommand,
                szPath.empty() ? pCommand->get_name() : szPath + " " + pCommand->get_name(), nodes);
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string szText;
    for (const std::string& szWord : words) {
        // Joins the words with single spaces, so an empty list gives "".
        szText += (szText.empty() ? "" : " ") + szWord;
    }
    return szText;
}

// Text inside single quotes, for fish and PowerShell.
std::string quoted(const std::string& szText, const char* szQuoteEscape) {
    // Each single quote becomes szQuoteEscape: "it's" gives 'it\'s' with the fish escape and
    // 'it''s' with the PowerShell one.
    std::string szOut = "'";
    for (char ch : szText) {
        szOut += ch == '\'' ? std::string(szQuoteEscape) : std::string(1, ch);
    }
    return szOut + "'";
}

// bash, and zsh through its bash completion layer: the words typed so far pick the command,
// which offers its subcommands and options; anything else completes file names.
std::string bashScript(const std::vector<CommandNode>& nodes, bool bZsh) {
    // For zsh, the script first loads bashcompinit, so the same bash functions below serve both
    // shells.
    std::string szScript =
        bZsh ? "#compdef zorn\nautoload -U +X bashcompinit && bashcompinit\n" : "";
    szScript += "_zorn_words() {\n    case $1 in\n";
    for (const CommandNode& node : nodes) {
        // Each node becomes one case branch that prints "subcommands|options"; a node with
        // subcommands a and b and the option --json prints "a b|--json".
        szScript += "    \"" + node.szPath + "\") echo \"" + joined(node.commands) + "|" +
                    joined(node.options) + "\" ;;\n";
    }
    // The generated shell function adds a typed word to the path only when it is a subcommand of
    // the path so far, so options and their values are skipped. ${words%%|*} is the subcommand
    // half and ${words#*|} the options half. With -o default, file names are offered when compgen
    // finds nothing.
    szScript += "    esac\n}\n"
                "_zorn() {\n"
                "    local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" words i\n"
                "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
                "        words=$(_zorn_words \"$path\")\n"
                "        case \" ${words%%|*} \" in\n"
                "        *\" ${COMP_WORDS[i]} \"*) path=\"${path:+$path }${COMP_WORDS[i]}\" ;;\n"
                "        esac\n"
                "    done\n"
                "    words=$(_zorn_words \"$path\")\n"
                "    COMPREPLY=($(compgen -W \"${words%%|*} ${words#*|}\" -- \"$cur\"))\n"
                "}\n"
                "complete -o default -F _zorn zorn\n";
    return szScript;
}

std::string fishScript(const std::vector<CommandNode>& nodes) {
    // -f turns off file completion for every rule; the last rule turns it back on once a
    // subcommand has been typed.
    std::string szScript = "complete -c zorn -f\n";
    for (const CommandNode& node : nodes) {
        // The condition: exactly this command's words have been typed.
        std::string szCondition =
            node.szPath.empty()
                ? "__fish_use_subcommand"
                : "__fish_seen_subcommand_from " + node.szPath.substr(node.szPath.rfind(' ') + 1);
        for (const std::string& szCommand : node.commands) {
            std::string szHelp;
            // The subcommand's description is found by searching every node for its full path.
            for (const CommandNode& child : nodes) {
                if (child.szPath == (node.szPath.empty() ? "" : node.szPath + " ") + szCommand) {
                    szHelp = child.szDescription;
                }
            }
            szScript += "complete -c zorn -n " + quoted(szCondition, "\\'") + " -a " + szCommand +
                        " -d " + quoted(szHelp, "\\'") + "\n";
        }
        // Only long options are offered here; the short names collected in options are not used by
        // fish.
        for (const auto& [szName, szHelp] : node.longOptions) {
            szScript += "complete -c zorn -n " + quoted(szCondition, "\\'") + " -l " + szName +
                        " -d " + quoted(szHelp, "\\'") + "\n";
        }
    }
    // Arguments that are files (HEX images, folders).
    return szScript + "complete -c zorn -n 'not __fish_use_subcommand' -F\n";
}

std::string powershellScript(const std::vector<CommandNode>& nodes) {
    std::string szScript = "$zornWords = @{\n";
    for (const CommandNode& node : nodes) {
        // Each path maps to two strings, the subcommands and the options, each joined by spaces;
        // the completer below extends the path only with words found in the first of them.
        szScript += "    " + quoted(node.szPath, "''") + " = @(" +
                    quoted(joined(node.commands), "''") + ", " +
                    quoted(joined(node.options), "''") + ")\n";
    }
    szScript +=
        "}\n"
        "Register-ArgumentCompleter -Native -CommandName zorn, zorn.exe -ScriptBlock {\n"
        "    param($wordToComplete, $commandAst, $cursorPosition)\n"
        "    $path = ''\n"
        "    foreach ($element in $commandAst.CommandElements | Select-Object -Skip 1) {\n"
        "        $word = $element.ToString()\n"
        "        if ($word -eq $wordToComplete) { break }\n"
        "        if (($zornWords[$path][0] -split ' ') -contains $word) {\n"
        "            $path = ($path + ' ' + $word).Trim()\n"
        "        }\n"
        "    }\n"
        "    $candidates = ($zornWords[$path][0] + ' ' + $zornWords[$path][1]) -split ' '\n"
        "    $candidates | Where-Object { $_ -and $_ -like \"$wordToComplete*\" } |\n"
        "        ForEach-Object { [System.Management.Automation.CompletionResult]::new($_) }\n"
        "}\n";
    return szScript;
}

struct Shell {
    const char* szName;
    std::string (*make)(const std::vector<CommandNode>&);
};

// Lambdas that capture nothing convert to plain function pointers, so bash and zsh share
// bashScript and differ only in its flag.
const Shell kShells[] = {
    {"bash", [](const std::vector<CommandNode>& nodes) { return bashScript(nodes, false); }},
    {"zsh", [](const std::vector<CommandNode>& nodes) { return bashScript(nodes, true); }},
    {"fish", fishScript},
    {"powershell", powershellScript},
};

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    // The shared_ptr keeps the parsed shell name alive after setup returns, shared by the option
    // and the callbacks.
    auto szShell = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "completion", "Print the shell completion script for bash, zsh, fish or powershell "
                      "(bash: source <(zorn completion bash); the .deb installs them)");
    command->add_option("SHELL", *szShell, "bash, zsh, fish or powershell")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish", "powershell"}));
    CLI::App* pRoot = &app;
    command->callback([szShell, pRoot, &action] {
        // The tree is collected only when the command runs, after every registered setup has added
        // its commands, so the script also covers this command itself.
        action = [szShell, pRoot] {
            std::vector<CommandNode> nodes;
            collect(*pRoot, "", nodes);
            for (const Shell& shell : kShells) {
                // IsMember limits SHELL to the four names in kShells, so one generator always
                // matches.
                if (*szShell == shell.szName) {
                    std::fputs(shell.make(nodes).c_str(), stdout);
                }
            }
            return 0;
        };
    });
}

const zorn::cli::CommandRegistration registration{"completion", setup};

} // namespace
