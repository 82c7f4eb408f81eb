/*
 * Reads and writes the tab-separated install manifest and checks which of its paths uninstall may
 * remove. ParseManifest cuts the text into lines, and each line into fields with nextField,
 * keeping only the three known kinds. ManifestText writes the same form back under a heading line,
 * which parsing ignores. OutsideTree walks a relative path one element at a time.
 */
#include "InstallManifest.hpp"

namespace zorn::cli {

namespace fs = std::filesystem;

namespace {

// The next tab-separated field of `line`, which loses it and its tab. Carriage returns at its
// end are line-end debris of an edit on Windows: no path or hash ends in one.
std::string_view nextField(std::string_view& line) {
    // Without a tab, the rest of the line is the field and the line is left empty, so missing
    // fields read as empty strings.
    const size_t nTab = line.find('\t');
    std::string_view field = line.substr(0, nTab);
    line = nTab == std::string_view::npos ? std::string_view{} : line.substr(nTab + 1);
    while (!field.empty() && field.back() == '\r') {
        field.remove_suffix(1);
    }
    return field;
}

} // namespace

Manifest ParseManifest(std::string_view text) {
    Manifest manifest;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        text = nEnd == std::string_view::npos ? std::string_view{} : text.substr(nEnd + 1);
        const std::string_view kind = nextField(line);
        const std::string value(nextField(line));
        // A later tools-ini line replaces an earlier one. Repeated folder and file lines are all
        // kept, and a file line with no hash gets an empty one.
        if (kind == "tools-ini") {
            manifest.szToolsLine = value;
        } else if (kind == "folder") {
            manifest.folders.push_back(value);
        } else if (kind == "file") {
            manifest.files.emplace_back(value, std::string(nextField(line)));
        }
    }
    return manifest;
}

std::string ManifestText(const Manifest& manifest, std::string_view szVersion) {
    std::string text = "; ZornLink " + std::string(szVersion) +
                       ": what `zorn keil install` added; `zorn keil uninstall` removes it\n";
    if (!manifest.szToolsLine.empty()) {
        text += "tools-ini\t" + manifest.szToolsLine + "\n";
    }
    for (const std::string& szFolder : manifest.folders) {
        text += "folder\t" + szFolder + "\n";
    }
    for (const auto& [szFile, szHash] : manifest.files) {
        text += "file\t" + szFile + "\t" + szHash + "\n";
    }
    return text;
}

std::string OutsideTree(const fs::path& keil, const std::string& szRelative) {
    const fs::path relative(szRelative);
    if (szRelative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        return "not a path inside the Keil folder";
    }
    fs::path part = keil;
    for (const fs::path& element : relative) {
        // Every element is checked, so "a/../../x" is refused, as is the empty last element of
        // "a/".
        if (element == ".." || element == "." || element.empty()) {
            return "not a path inside the Keil folder";
        }
        part /= element;
        std::error_code error;
        // Every prefix is tested, so a link anywhere on the way is caught. A prefix that does not
        // exist reads as no link and passes.
        if (fs::is_symlink(fs::symlink_status(part, error))) {
            return part.string() + " is a link";
        }
    }
    return "";
}

} // namespace zorn::cli
