#include "IniFile.hpp"

#include "AtomicFile.hpp"
#include "InputFile.hpp"
#include "NumberText.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kBlanks = " \t\r\n";

std::string withoutQuotes(const char* szText) {
    std::string text(szText);
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

std::string_view trimmed(std::string_view text) {
    const size_t nFirst = text.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos) {
        return {};
    }
    return text.substr(nFirst, text.find_last_not_of(kBlanks) - nFirst + 1);
}

} // namespace

const char* C_CLIniFile::GetString(const char* szSection, const char* szKey,
                                   const char* szDefault) const {
    const int nSection = FindSection(szSection);
    if (nSection < 0) {
        return szDefault;
    }
    const int nKey = FindKey(nSection, szKey);
    return nKey < 0 ? szDefault : m_entries[nSection].values[nKey].GetText();
}

double C_CLIniFile::GetDouble(const char* szSection, const char* szKey,
                              const char* szDefault) const {
    return std::strtod(withoutQuotes(GetString(szSection, szKey, szDefault)).c_str(), nullptr);
}

int32_t C_CLIniFile::GetInt(const char* szSection, const char* szKey, int32_t nDefault) const {
    // "%d" and "%u" text without Format's large scratch buffer: these run for every key read.
    const char* szValue = GetString(szSection, szKey, nullptr);
    return szValue ? ReadConfigSigned(withoutQuotes(szValue).c_str()) : nDefault;
}

uint32_t C_CLIniFile::GetUInt(const char* szSection, const char* szKey, uint32_t dwDefault) const {
    const char* szValue = GetString(szSection, szKey, nullptr);
    return szValue ? ReadConfigUnsigned(withoutQuotes(szValue).c_str()) : dwDefault;
}

bool C_CLIniFile::SetString(const char* szSection, const char* szKey, const char* szValue,
                            bool bCreate) {
    int nSection = FindSection(szSection);
    if (!bCreate && FindKey(nSection, szKey) < 0) {
        return false;
    }
    if (nSection < 0) {
        AddSection(szSection);
        nSection = static_cast<int>(m_sections.size()) - 1;
    }
    putEntry(m_entries[nSection], szKey ? szKey : "", szValue ? szValue : "");
    return true;
}

void C_CLIniFile::putEntry(Section& section, std::string_view key, std::string_view value) {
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
        return false;
    }
    LoadText(text);
    return true;
}

void C_CLIniFile::LoadText(std::string_view text) {
    // Lines of any length; the trim drops the CR of CR LF line ends. A NUL byte ends what a line
    // says, as it would in zero-terminated text. Lines are looked at in place, not copied.
    int nCurrent = -1;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        const std::string_view line = text.substr(0, nEnd);
        text = nEnd == std::string_view::npos ? std::string_view{} : text.substr(nEnd + 1);
        parseLine(line.substr(0, line.find('\0')), nCurrent);
    }
}

void C_CLIniFile::parseLine(std::string_view line, int& nCurrent) {
    line = trimmed(line);
    if (line.empty()) {
        return;
    }
    if (line.front() == '[' && line.back() == ']') {
        line.remove_prefix(std::min(line.find_first_not_of('['), line.size()));
        const size_t nLast = line.find_last_not_of(']');
        nCurrent = sectionNamed(line.substr(0, nLast == std::string_view::npos ? 0 : nLast + 1));
        return;
    }
    if (line.front() == ';') {
        // A comment stays where it stood: in front of the first header, or in the current
        // section in front of the entry that follows it.
        const C_CLString comment{std::string(line)};
        if (nCurrent < 0) {
            m_leadingComments.push_back(comment);
        } else {
            Section& section = m_entries[nCurrent];
            section.comments[section.keys.size()].push_back(comment);
        }
        return;
    }
    if (nCurrent < 0 || m_sections[nCurrent].IsEmpty()) {
        return;
    }
    const size_t nEquals = line.find('=');
    if (nEquals == std::string_view::npos) {
        return;
    }
    const std::string_view key = trimmed(line.substr(0, nEquals));
    if (key.empty()) {
        return;
    }
    putEntry(m_entries[nCurrent], key, trimmed(line.substr(nEquals + 1)));
}

std::string C_CLIniFile::SaveText() const {
    std::string text;
    auto addLines = [&text](const C_CLStringArray& lines) {
        for (const C_CLString& line : lines) {
            text += line.Str() + "\n";
        }
    };
    addLines(m_leadingComments);
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section& section = m_entries[s];
        text += "[" + m_sections[s].Str() + "]\n";
        auto comment = section.comments.begin();
        for (size_t k = 0; k < section.keys.size(); ++k) {
            if (comment != section.comments.end() && comment->first == k) {
                addLines((comment++)->second);
            }
            text += section.keys[k].Str() + "=" + section.values[k].Str() + "\n";
        }
        for (; comment != section.comments.end(); ++comment) {
            addLines(comment->second);
        }
        text += "\n";
    }
    return text;
}

bool C_CLIniFile::Save() {
    // The same bytes on every OS: a Windows text-mode stream would write CR LF, so we do too.
    std::string bytes;
    for (char ch : SaveText()) {
        if (ch == '\n') {
            bytes += '\r';
        }
        bytes += ch;
    }
    int nError = 0;
    if (!WriteFileReplacing(m_szPath, bytes.data(), bytes.size(), &nError)) {
        // The system's reason on a line of its own, after the usual text.
        m_szLastError.SetText(("Access file failure.\n" + SystemErrorText(nError)).c_str());
        return false;
    }
    return true;
}

void C_CLIniFile::Clear() {
    m_sections.clear();
    m_entries.clear();
    m_sectionIndex = NameIndex();
    m_leadingComments.clear();
}

int C_CLIniFile::FindSection(const char* szName) const {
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
    m_sectionIndex.Rebuild(m_sections);
    return true;
}

const C_CLStringArray* C_CLIniFile::GetSectionKeys(const char* szName) const {
    const int nSection = FindSection(szName);
    return nSection < 0 ? nullptr : &m_entries[nSection].keys;
}

int C_CLIniFile::GetKeyCount(const char* szName) const {
    const int nSection = FindSection(szName);
    return nSection < 0 ? -1 : static_cast<int>(m_entries[nSection].keys.size());
}
