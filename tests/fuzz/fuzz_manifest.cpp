// The install manifest on arbitrary text, in memory: what is read writes back to text that reads
// the same, and every path in it passes the inside-the-tree rule without a crash (against a tree
// that does not exist, so no link is ever found and nothing is touched).

#include "InstallManifest.hpp"

#include <cstdlib>
#include <string_view>

namespace {

bool same(const zorn::cli::Manifest& a, const zorn::cli::Manifest& b) {
    return a.szToolsLine == b.szToolsLine && a.folders == b.folders && a.files == b.files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    const zorn::cli::Manifest manifest = zorn::cli::ParseManifest(text);
    const std::string written = zorn::cli::ManifestText(manifest, "0");
    const zorn::cli::Manifest again = zorn::cli::ParseManifest(written);
    // A value made only of debris or holding a tab does not survive as itself: compare the
    // second reading with a third.
    if (!same(again, zorn::cli::ParseManifest(zorn::cli::ManifestText(again, "0")))) {
        std::abort();
    }
    const std::filesystem::path tree("/nonexistent-zorn-fuzz-tree");
    for (const std::string& szFolder : manifest.folders) {
        const std::string szWhy = zorn::cli::OutsideTree(tree, szFolder);
        const std::filesystem::path folder(szFolder);
        if (szWhy.empty() && (folder.is_absolute() || *folder.begin() == "..")) {
            std::abort();
        }
    }
    for (const auto& [szFile, szHash] : manifest.files) {
        zorn::cli::OutsideTree(tree, szFile);
    }
    return 0;
}
