#include "IniFile.hpp"

#include "AtomicFile.hpp"
#include "NumberText.hpp"
#include "Paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kBlanks = " \t\r\n";

C_CLString withoutQuotes(const char* szText) {
    C_CLString text(szText);
    text.Replace("\"", "");
    return text;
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
    return std::strtod(withoutQuotes(GetString(szSection, szKey, szDefault)), nullptr);
}

int32_t C_CLIniFile::GetInt(const char* szSection, const char* szKey, int32_t nDefault) const {
    C_CLString szDefault;
    szDefault.Format("%d", nDefault);
    return ReadConfigSigned(withoutQuotes(GetString(szSection, szKey, szDefault)));
}

uint32_t C_CLIniFile::GetUInt(const char* szSection, const char* szKey, uint32_t dwDefault) const {
    C_CLString szDefault;
    szDefault.Format("%u", dwDefault);
    return ReadConfigUnsigned(withoutQuotes(GetString(szSection, szKey, szDefault)));
}

bool C_CLIniFile::SetString(const char* szSection, const char* szKey, const char* szValue,
                            bool bCreate) {
    int nSection = FindSection(szSection);
    const int nKey = nSection < 0 ? -1 : FindKey(nSection, szKey);
    if (nKey >= 0) {
        m_entries[nSection].values[nKey].SetText(szValue);
        return true;
    }
    if (!bCreate) {
        return false;
    }
    if (nSection < 0) {
        AddSection(szSection);
        nSection = static_cast<int>(m_sections.size()) - 1;
    }
    m_entries[nSection].keys.emplace_back(szKey);
    m_entries[nSection].values.emplace_back(szValue);
    return true;
}

bool C_CLIniFile::SetInt(const char* szSection, const char* szKey, int32_t nValue, bool bCreate) {
    C_CLString text;
    text.Format("%d", nValue);
    return SetString(szSection, szKey, text, bCreate);
}

bool C_CLIniFile::SetUInt(const char* szSection, const char* szKey, uint32_t dwValue,
                          bool bCreate) {
    C_CLString text;
    text.Format("%u", dwValue);
    return SetString(szSection, szKey, text, bCreate);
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
    std::FILE* pFile = IsDirectory(m_szPath) ? nullptr : std::fopen(m_szPath, "rb");
    if (!pFile) {
        m_szLastError.SetText("Unable to open ini file.");
        return false;
    }
    // Lines of any length; the trim below drops the CR of CR LF line ends. Text is zero-terminated,
    // so a NUL byte ends what a line says.
    int nCurrent = -1;
    std::string line;
    char buffer[2048];
    size_t nRead = 0;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0) {
        for (size_t i = 0; i < nRead; ++i) {
            if (buffer[i] == '\n') {
                parseLine(C_CLString(line.c_str()), nCurrent);
                line.clear();
            } else {
                line += buffer[i];
            }
        }
    }
    if (!line.empty()) {
        parseLine(C_CLString(line.c_str()), nCurrent);
    }
    std::fclose(pFile);
    return true;
}

void C_CLIniFile::parseLine(C_CLString line, int& nCurrent) {
    line.Trim(kBlanks);
    const int nLength = line.GetLength();
    if (nLength == 0) {
        return;
    }
    const char* szLine = line.GetText();
    if (szLine[0] == '[' && szLine[nLength - 1] == ']') {
        line.TrimLeft('[').TrimRight(']');
        AddSection(line);
        nCurrent = FindSection(line);
        return;
    }
    if (szLine[0] == ';') {
        // Comments attach to the last section of the list and its entry count at this moment;
        // both positions are kept in a byte.
        const size_t nSections = m_sections.size() % 256;
        const uint8_t nSection = static_cast<uint8_t>(nSections ? nSections - 1 : 0);
        const uint8_t nKey =
            static_cast<uint8_t>(m_entries.empty() ? 0 : m_entries[nSection].keys.size());
        for (CommentBlock& block : m_comments) {
            if (block.nSection == nSection && block.nKey == nKey) {
                block.lines.push_back(line);
                return;
            }
        }
        m_comments.push_back(CommentBlock{nSection, nKey, {line}});
        return;
    }
    if (nCurrent < 0 || m_sections[nCurrent].IsEmpty()) {
        return;
    }
    const int nEquals = line.Find("=");
    C_CLString key = line.Left(nEquals);
    key.Trim(kBlanks);
    if (nEquals < 0 || key.IsEmpty()) {
        return;
    }
    C_CLString value = line.Mid(nEquals + 1);
    value.Trim(kBlanks);
    const C_CLString section = m_sections[nCurrent];
    SetString(section, key, value, true);
}

std::string C_CLIniFile::SaveText() const {
    std::string text;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section& section = m_entries[s];
        if (section.keys.empty()) {
            continue;
        }
        text += "[" + m_sections[s].Str() + "]\n";
        for (size_t k = 0; k < section.keys.size(); ++k) {
            for (const CommentBlock& block : m_comments) {
                if (block.nSection == static_cast<uint8_t>(s) &&
                    block.nKey == static_cast<uint8_t>(k)) {
                    for (const C_CLString& comment : block.lines) {
                        text += comment.Str() + "\n";
                    }
                }
            }
            text += section.keys[k].Str() + "=" + section.values[k].Str() + "\n";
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
    if (!WriteFileReplacing(m_szPath, bytes.data(), bytes.size(), nullptr)) {
        m_szLastError.SetText("Access file failure.");
        return false;
    }
    return true;
}

void C_CLIniFile::Clear() {
    m_sections.clear();
    m_entries.clear();
    m_comments.clear();
}

int C_CLIniFile::FindSection(const char* szName) const {
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].Compare(szName) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int C_CLIniFile::FindKey(int nSection, const char* szKey) const {
    if (nSection < 0 || nSection >= static_cast<int>(m_entries.size())) {
        return -1;
    }
    const C_CLStringArray& keys = m_entries[nSection].keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].Compare(szKey) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool C_CLIniFile::AddSection(const char* szName) {
    if (FindSection(szName) < 0) {
        m_sections.emplace_back(szName);
        m_entries.emplace_back();
    }
    return true;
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
    return true;
}

bool C_CLIniFile::DeleteSection(const char* szName) {
    const int nSection = FindSection(szName);
    if (nSection < 0) {
        return false;
    }
    m_sections.erase(m_sections.begin() + nSection);
    m_entries.erase(m_entries.begin() + nSection);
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
