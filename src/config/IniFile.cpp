/*
 * Implements an INI document that keeps the text it was loaded from beside its parsed sections and
 * entries. Load reads the file and rejects binary or UTF-16 content. LoadText appends the text and
 * classifies each line with meaningOf, adding sections and entries through the name indexes, so a
 * repeated key ends with its last value. Getters find the section, then the key, and convert text
 * to numbers; setters and deletes change only the parsed data. render replays the kept text
 * against that data, and Save writes the result unless Load refused the file or the path is not a
 * regular file.
 */
#include "IniFile.hpp"

#include "AtomicFile.hpp"
#include "InputFile.hpp"
#include "NumberText.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr const char* kBlanks = " \t\r\n";

// Removes every double quote anywhere in the text, not only surrounding ones: "1"2 becomes 12.
std::string withoutQuotes(const char* szText) {
    std::string text(szText);
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// Returns a view into the same buffer, so meaningOf can turn its position back into offsets within
// the raw line. All-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
    const size_t nFirst = text.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos) {
        return {};
    }
    return text.substr(nFirst, text.find_last_not_of(kBlanks) - nFirst + 1);
}

// What one line of the text is. A NUL byte ends what a line says, as it would in zero-terminated
// text; the rest of the line is kept but not read.
struct LineMeaning {
    enum class Kind { Other, Header, Entry } kind = Kind::Other;
    std::string_view name;  // of the section, or the entry's key
    size_t nValueStart = 0; // the entry's value, as offsets into the line
    size_t nValueEnd = 0;
};

// Example: raw "  k = v\r" trims to "k = v", with '=' at 2 in it. So nAfterEquals is 2+2+1 = 5,
// and the value "v" gives offsets 6 to 7 of the raw line. Anything after the value, including a
// ';' comment, is part of the value.
LineMeaning meaningOf(std::string_view raw) {
    LineMeaning meaning;
    const std::string_view line = trimmed(raw.substr(0, raw.find('\0')));
    if (line.empty() || line.front() == ';') {
        return meaning;
    }
    // Repeated brackets are stripped but inner blanks are kept: "[[a]]" names a, "[ a ]" names " a
    // ", and "[]" gives an empty name.
    if (line.front() == '[' && line.back() == ']') {
        std::string_view name = line;
        name.remove_prefix(std::min(name.find_first_not_of('['), name.size()));
        const size_t nLast = name.find_last_not_of(']');
        meaning.kind = LineMeaning::Kind::Header;
        meaning.name = name.substr(0, nLast == std::string_view::npos ? 0 : nLast + 1);
        return meaning;
    }
    const size_t nEquals = line.find('=');
    if (nEquals == std::string_view::npos) {
        return meaning;
    }
    meaning.name = trimmed(line.substr(0, nEquals));
    if (meaning.name.empty()) {
        return meaning;
    }
    meaning.kind = LineMeaning::Kind::Entry;
    // For an empty value the offsets point just after '=', so render inserts a new value there.
    const size_t nAfterEquals = size_t(line.data() - raw.data()) + nEquals + 1;
    const std::string_view value = trimmed(line.substr(nEquals + 1));
    meaning.nValueStart = value.empty() ? nAfterEquals : size_t(value.data() - raw.data());
    meaning.nValueEnd = meaning.nValueStart + value.size();
    return meaning;
}

// The lines of a text, each without its LF (a CR stays part of it).
std::vector<std::string_view> linesOf(std::string_view text) {
    // A final LF yields no empty last line, while "a\n\nb" yields a, an empty line and b. Empty
    // text yields no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        lines.push_back(text.substr(0, nEnd));
        text = nEnd == std::string_view::npos ? std::string_view{} : text.substr(nEnd + 1);
    }
    return lines;
}

// Text that no INI file holds: control bytes other than tabs, line ends, NUL and the DOS end of
// file mark, or the byte order mark of UTF-16.
bool isIniText(std::string_view text) {
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        return false;
    }
    // Bytes from 0x80 up pass, so UTF-8 and other 8-bit text are accepted.
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const unsigned char n = static_cast<unsigned char>(ch);
        return (n < 0x20 && n != '\t' && n != '\r' && n != '\n' && n != 0 && n != 0x1A) ||
               n == 0x7F;
    });
}

} // namespace

const char* C_CLIniFile::GetString(const char* szSection, const char* szKey,
                                   const char* szDefault) const {
    const int nSection = FindSection(szSection);
    if (nSection < 0) {
        return szDefault;
    }
    const int nKey = FindKey(nSection, szKey);
    // A missing section or key returns szDefault itself, null included. GetInt and GetUInt rely on
    // this to tell a missing key from a stored one.
    return nKey < 0 ? szDefault : m_entries[nSection].values[nKey].GetText();
}

double C_CLIniFile::GetDouble(const char* szSection, const char* szKey,
                              const char* szDefault) const {
    // The default is text and goes through the same quote removal and strtod, so text that is not
    // a number reads as 0.
    return std::strtod(withoutQuotes(GetString(szSection, szKey, szDefault)).c_str(), nullptr);
}

int32_t C_CLIniFile::GetInt(const char* szSection, const char* szKey, int32_t nDefault) const {
    // "%d" and "%u" text without Format's large scratch buffer: these run for every key read.
    const char* szValue = GetString(szSection, szKey, nullptr);
    // A key that exists is always parsed, even with an empty value; only a missing key gives
    // nDefault.
    return szValue ? ReadConfigSigned(withoutQuotes(szValue).c_str()) : nDefault;
}

uint32_t C_CLIniFile::GetUInt(const char* szSection, const char* szKey, uint32_t dwDefault) const {
    const char* szValue = GetString(szSection, szKey, nullptr);
    return szValue ? ReadConfigUnsigned(withoutQuotes(szValue).c_str()) : dwDefault;
}

bool C_CLIniFile::SetString(const char* szSection, const char* szKey, const char* szValue,
                            bool bCreate) {
    int nSection = FindSection(szSection);
    // Without bCreate, a missing section gives -1 and FindKey returns -1 for it, so nothing is
    // changed.
    if (!bCreate && FindKey(nSection, szKey) < 0) {
        return false;
    }
    if (nSection < 0) {
        AddSection(szSection);
        // AddSection appends the new section, so it has the last index.
        nSection = static_cast<int>(m_sections.size()) - 1;
    }
    putEntry(m_entries[nSection], szKey ? szKey : "", szValue ? szValue : "");
    return true;
}

void C_CLIniFile::putEntry(Section& section, std::string_view key, std::string_view value) {
    // An existing key keeps its position and only its value changes. While loading, this makes a
    // repeated key keep its first position and its last value.
    const int nFound = section.keyIndex.Find(section.keys, key);
    if (nFound >= 0) {
        section.values[size_t(nFound)] = C_CLString(std::string(value));
        return;
    }
    section.keys.emplace_back(std::string(key));
    section.values.emplace_back(std::string(value));
    section.keyIndex.AddLast(section.keys);
}

bool C_CLIniFile::SetInt(const char* szSection, const char* szKey, int32_t nValue, bool bCreate) {
    return SetString(szSection, szKey, std::to_string(nValue).c_str(), bCreate);
}

bool C_CLIniFile::SetUInt(const char* szSection, const char* szKey, uint32_t dwValue,
                          bool bCreate) {
    return SetString(szSection, szKey, std::to_string(dwValue).c_str(), bCreate);
}

bool C_CLIniFile::SetDouble(const char* szSection, const char* szKey, double dValue, bool bCreate) {
    C_CLString text;
    // Scientific notation with six fraction digits: 1.5 is stored as 1.500000e+00.
    text.Format("%e", dValue);
    return SetString(szSection, szKey, text, bCreate);
}

bool C_CLIniFile::Load() {
    if (!PathExists(m_szPath)) {
        m_szLastError.SetText("File is not exist.");
        return false;
    }
    std::string text;
    InputFileFailure failure;
    if (!ReadInputFile(m_szPath.Str(), kTextInputLimit, text, failure)) {
        // The reason on a line of its own, after the usual text.
        m_szLastError.SetText(("Unable to open ini file.\n" + failure.szMessage).c_str());
        m_bRefused = failure.nOsError == 0; // there, but not a file to read or replace
        return false;
    }
    // Text with binary bytes is not parsed, and m_bRefused makes every later Save refuse to
    // replace this file until Clear.
    if (!isIniText(text)) {
        m_szLastError.SetText(
            ("Unable to open ini file.\n" + std::string(m_szPath.Str()) + ": is not an INI file")
                .c_str());
        m_bRefused = true;
        return false;
    }
    LoadText(text);
    return true;
}

void C_CLIniFile::LoadText(std::string_view text) {
    // Lines of any length, looked at in place, not copied.
    if (!m_text.empty() && m_text.back() != '\n') {
        m_text += '\n';
    }
    m_text += text;
    // -1 means no section yet, so entries above the first header of this text are dropped, even
    // when an earlier text ended inside a section.
    int nCurrent = -1;
    for (const std::string_view line : linesOf(text)) {
        parseLine(line, nCurrent);
    }
}

void C_CLIniFile::parseLine(std::string_view line, int& nCurrent) {
    const LineMeaning meaning = meaningOf(line);
    if (meaning.kind == LineMeaning::Kind::Header) {
        // A header whose name already exists resumes that section, so repeated sections merge.
        nCurrent = sectionNamed(meaning.name);
    } else if (meaning.kind == LineMeaning::Kind::Entry && nCurrent >= 0 &&
               !m_sections[nCurrent].IsEmpty()) {
        putEntry(m_entries[nCurrent], meaning.name,
                 line.substr(meaning.nValueStart, meaning.nValueEnd - meaning.nValueStart));
    }
}

std::string C_CLIniFile::render(std::string_view szNewLineEnd) const {
    // The first pass maps each section's lines. The second copies the lines, rewriting or dropping
    // entries and adding new keys at each section's insertion point.
    const std::vector<std::string_view> lines = linesOf(m_text);
    // The loaded text's own line end is used for the lines added to it.
    const size_t nFirstEnd = m_text.find('\n');
    // Only the first line end decides: in "a\r\nb\n" new lines end in CR LF. Text with no LF at
    // all uses szNewLineEnd.
    const std::string_view szEnd = nFirstEnd == std::string::npos ? szNewLineEnd
                                   : nFirstEnd > 0 && m_text[nFirstEnd - 1] == '\r'
                                       ? std::string_view("\r\n")
                                       : std::string_view("\n");

    // Where each section (by its index here) and key last stood: a repeated key's last line holds
    // the value in use, and new keys go behind the last entry of a section's last appearance.
    std::map<std::pair<int, std::string_view>, size_t> lastLineOfKey;
    // SIZE_MAX marks a section with no header in the text; bInText sends such sections to the end
    // instead.
    std::vector<size_t> insertAfter(m_sections.size(), SIZE_MAX);
    std::vector<bool> bInText(m_sections.size(), false);
    int nCurrent = -1;
    for (size_t n = 0; n < lines.size(); ++n) {
        const LineMeaning meaning = meaningOf(lines[n]);
        if (meaning.kind == LineMeaning::Kind::Header) {
            nCurrent = FindSection(std::string(meaning.name).c_str());
            if (nCurrent >= 0) {
                insertAfter[size_t(nCurrent)] = n;
                bInText[size_t(nCurrent)] = true;
            }
        } else if (meaning.kind == LineMeaning::Kind::Entry && nCurrent >= 0 &&
                   !m_sections[nCurrent].IsEmpty()) {
            lastLineOfKey[{nCurrent, meaning.name}] = n;
            // Example: in "[a]\nx=1\n[b]\ny=2\n[a]\nz=3", a new key of a goes after z=3. It goes
            // after the header line when a's last appearance has no entries.
            insertAfter[size_t(nCurrent)] = n;
        }
    }

    std::string text;
    text.reserve(m_text.size() + 256);
    const auto endLine = [&] {
        // Starts appended text on a new line when the last kept line had no line end.
        if (!text.empty() && text.back() != '\n') {
            text += szEnd;
        }
    };
    const auto addEntry = [&](const Section& section, size_t k) {
        text += section.keys[k].Str() + "=" + section.values[k].Str();
        text += szEnd;
    };
    const auto addNewKeys = [&](int nSection) {
        const Section& section = m_entries[size_t(nSection)];
        for (size_t k = 0; k < section.keys.size(); ++k) {
            // Keys with no line anywhere in the text are the ones set since loading.
            if (!lastLineOfKey.contains({nSection, section.keys[k].Str()})) {
                endLine();
                addEntry(section, k);
            }
        }
    };
    nCurrent = -1;
    bool bDropping = false; // the lines of a deleted section
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        // A last line without an LF gets none added, so a file that did not end in a line end
        // still does not.
        const bool bLast = n + 1 == lines.size() && m_text.back() != '\n';
        const LineMeaning meaning = meaningOf(line);
        bool bKeep = true;
        std::string_view szValue;
        bool bNewValue = false;
        if (meaning.kind == LineMeaning::Kind::Header) {
            nCurrent = FindSection(std::string(meaning.name).c_str());
            // A header of a deleted section drops its lines up to the next header of a section
            // that exists.
            bDropping = nCurrent < 0;
        } else if (meaning.kind == LineMeaning::Kind::Entry && nCurrent >= 0 &&
                   !m_sections[nCurrent].IsEmpty()) {
            const int nKey = FindKey(nCurrent, std::string(meaning.name).c_str());
            // A key no longer in the document was deleted, so its line is dropped. Earlier lines
            // of a repeated key are copied unchanged.
            bKeep = nKey >= 0;
            if (bKeep && lastLineOfKey[{nCurrent, meaning.name}] == n) {
                szValue = m_entries[size_t(nCurrent)].values[size_t(nKey)].Str();
                // Rewriting only a changed value keeps the blanks and CR around it: "k = 1  \r"
                // set to 2 becomes "k = 2  \r".
                bNewValue = szValue != line.substr(meaning.nValueStart,
                                                   meaning.nValueEnd - meaning.nValueStart);
            }
        }
        if (bKeep && !bDropping) {
            if (bNewValue) {
                text.append(line.substr(0, meaning.nValueStart));
                text.append(szValue);
                text.append(line.substr(meaning.nValueEnd));
            } else {
                text.append(line);
            }
            if (!bLast) {
                text += '\n';
            }
        }
        // New keys follow the section's last entry, or its header when it has none, in the
        // section's last appearance.
        if (!bDropping && nCurrent >= 0 && insertAfter[size_t(nCurrent)] == n) {
            addNewKeys(nCurrent);
        }
    }
    // Sections the text did not have follow it, each with a blank line after it.
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (bInText[s]) {
            continue;
        }
        endLine();
        text += "[" + m_sections[s].Str() + "]";
        text += szEnd;
        for (size_t k = 0; k < m_entries[s].keys.size(); ++k) {
            addEntry(m_entries[s], k);
        }
        text += szEnd;
    }
    return text;
}

std::string C_CLIniFile::SaveText() const {
    return render("\n");
}

bool C_CLIniFile::Save() {
    m_szSaveReason.clear();
    // A file Load would not read, or something that is not a file at all, is not replaced.
    struct stat info {};
    if (m_bRefused) {
        m_szSaveReason = std::string(m_szPath.Str()) + " is not an INI file";
    } else if (stat(m_szPath, &info) == 0 && (info.st_mode & S_IFMT) != S_IFREG) {
        m_szSaveReason = std::string(m_szPath.Str()) + " is not a regular file";
    }
    int nError = 0;
    if (m_szSaveReason.empty()) {
        // The same bytes on every OS: a file of our own making has CR LF line ends.
        const std::string bytes = render("\r\n");
        if (WriteFileReplacing(m_szPath, bytes.data(), bytes.size(), &nError)) {
            return true;
        }
        // The reason is kept in m_szSaveReason for LastSystemReason as well as in the last error.
        m_szSaveReason = SystemErrorText(nError);
    }
    // The system's reason on a line of its own, after the usual text.
    m_szLastError.SetText(("Access file failure.\n" + m_szSaveReason).c_str());
    return false;
}

// The path and the last error are kept, so Load can run again on the same path.
void C_CLIniFile::Clear() {
    m_sections.clear();
    m_entries.clear();
    m_sectionIndex = NameIndex();
    m_text.clear();
    m_bRefused = false;
}

int C_CLIniFile::FindSection(const char* szName) const {
    // A null name is looked up as the empty name.
    return m_sectionIndex.Find(m_sections, szName ? szName : "");
}

int C_CLIniFile::FindKey(int nSection, const char* szKey) const {
    if (nSection < 0 || nSection >= static_cast<int>(m_entries.size())) {
        return -1;
    }
    const Section& section = m_entries[nSection];
    return section.keyIndex.Find(section.keys, szKey ? szKey : "");
}

bool C_CLIniFile::AddSection(const char* szName) {
    sectionNamed(szName ? szName : "");
    return true;
}

int C_CLIniFile::sectionNamed(std::string_view name) {
    const int nFound = m_sectionIndex.Find(m_sections, name);
    if (nFound >= 0) {
        return nFound;
    }
    m_sections.emplace_back(std::string(name));
    m_entries.emplace_back();
    m_sectionIndex.AddLast(m_sections);
    return static_cast<int>(m_sections.size()) - 1;
}

bool C_CLIniFile::DeleteKey(const char* szSection, const char* szKey) {
    const int nSection = FindSection(szSection);
    const int nKey = FindKey(nSection, szKey);
    if (nKey < 0) {
        return false;
    }
    Section& section = m_entries[nSection];
    section.keys.erase(section.keys.begin() + nKey);
    section.values.erase(section.values.begin() + nKey);
    // Erasing shifts later keys down, so the index is rebuilt from the remaining keys.
    section.keyIndex.Rebuild(section.keys);
    return true;
}

bool C_CLIniFile::DeleteSection(const char* szName) {
    const int nSection = FindSection(szName);
    if (nSection < 0) {
        return false;
    }
    m_sections.erase(m_sections.begin() + nSection);
    m_entries.erase(m_entries.begin() + nSection);
    // Later sections shift down. render looks sections up by name, so their lines in the kept text
    // still match, while the deleted section's lines are dropped.
    m_sectionIndex.Rebuild(m_sections);
    return true;
}

const C_CLStringArray* C_CLIniFile::GetSectionKeys(const char* szName) const {
    const int nSection = FindSection(szName);
    // Points into m_entries, so adding or deleting a section may leave it dangling.
    return nSection < 0 ? nullptr : &m_entries[nSection].keys;
}

int C_CLIniFile::GetKeyCount(const char* szName) const {
    const int nSection = FindSection(szName);
    // -1 tells a missing section from an empty one, which gives 0.
    return nSection < 0 ? -1 : static_cast<int>(m_entries[nSection].keys.size());
}
