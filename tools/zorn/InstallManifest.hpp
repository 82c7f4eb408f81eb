#pragma once
// The record `zorn keil install` keeps of what it added to a Keil tree, and the rule for which of
// its paths uninstall may remove. One entry a line, fields separated by tabs:
//   tools-ini <TAB> the TOOLS.INI line
//   folder <TAB> a folder the install made (in the order they were made)
//   file <TAB> a file the install wrote <TAB> a hash of its bytes
// Lines of other kinds (the heading comment) are ignored; CR LF line ends are read too.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorn::cli {

struct Manifest {
    std::string szToolsLine;
    std::vector<std::string> folders;                       // in the order they were made
    std::vector<std::pair<std::string, std::string>> files; // path, hash
};

Manifest ParseManifest(std::string_view text);
std::string ManifestText(const Manifest& manifest, std::string_view szVersion);

// Why the manifest's `szRelative` must not be removed from `keil`, or empty when it may: only a
// path inside the tree, through no link (which could lead out of it), is ever removed.
std::string OutsideTree(const std::filesystem::path& keil, const std::string& szRelative);

} // namespace zorn::cli
