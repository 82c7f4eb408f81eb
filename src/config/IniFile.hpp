#pragma once
// The INI document: sections in order of first appearance, each with ordered key/value entries.
// Names compare exactly, byte for byte. Sections and keys are indexed, so loading and looking up
// stay linear in the size of the file. The text it was loaded from is kept: a save changes the
// values that were set, drops the entries and sections that were deleted and adds the new ones,
// and keeps every other byte (comments, lines it does not understand, repeated sections, line
// ends, trailing blanks, text after a NUL) as it was.

#include "CLString.hpp"
#include "NameIndex.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using C_CLStringArray = std::vector<C_CLString>;

class I_CLIniFile {
public:
    virtual const char* GetFileName() const = 0;
    // The stored value, or `szDefault` itself when the section or key does not exist.
    virtual const char* GetString(const char* szSection, const char* szKey,
                                  const char* szDefault) const = 0;
    virtual double GetDouble(const char* szSection, const char* szKey,
                             const char* szDefault) const = 0;
    virtual int32_t GetInt(const char* szSection, const char* szKey, int32_t nDefault) const = 0;
    virtual uint32_t GetUInt(const char* szSection, const char* szKey,
                             uint32_t dwDefault) const = 0;
    virtual bool SetString(const char* szSection, const char* szKey, const char* szValue,
                           bool bCreate) = 0;
    virtual bool SetInt(const char* szSection, const char* szKey, int32_t nValue, bool bCreate) = 0;
    virtual bool SetUInt(const char* szSection, const char* szKey, uint32_t dwValue,
                         bool bCreate) = 0;
    virtual bool SetDouble(const char* szSection, const char* szKey, double dValue,
                           bool bCreate) = 0;
    virtual ~I_CLIniFile() = default;
};

class C_CLIniFile : public I_CLIniFile {
public:
    C_CLIniFile() = default;
    explicit C_CLIniFile(const char* szPath) { SetFilePath(szPath); }

    const char* GetFileName() const override { return m_szPath.GetText(); }
    const char* GetString(const char* szSection, const char* szKey,
                          const char* szDefault) const override;
    double GetDouble(const char* szSection, const char* szKey,
                     const char* szDefault) const override;
    int32_t GetInt(const char* szSection, const char* szKey, int32_t nDefault) const override;
    uint32_t GetUInt(const char* szSection, const char* szKey, uint32_t dwDefault) const override;
    bool SetString(const char* szSection, const char* szKey, const char* szValue,
                   bool bCreate) override;
    bool SetInt(const char* szSection, const char* szKey, int32_t nValue, bool bCreate) override;
    bool SetUInt(const char* szSection, const char* szKey, uint32_t dwValue, bool bCreate) override;
    bool SetDouble(const char* szSection, const char* szKey, double dValue, bool bCreate) override;

    void SetFilePath(const char* szPath) { m_szPath.SetText(szPath); }
    // Reads the file into the document (merging with what is there). False with
    // "File is not exist." or "Unable to open ini file." as the last failure; a file that is not
    // INI text (binary bytes, UTF-16) is not read, and a later Save refuses to replace it.
    bool Load();
    // Reads the text of a file into the document, as Load does.
    void LoadText(std::string_view text);
    // Writes the loaded text with the document's changes, replacing the file in one step
    // (temporary file, then rename). New lines end like the file's lines, or in CR LF. False
    // with "Access file failure." when the file cannot be written or is not one to replace (a
    // folder, a device, a file Load refused); the file is then unchanged, and LastSystemReason
    // says why.
    bool Save();
    void Clear();
    // Why the last Save failed, in the system's words; empty when it did not.
    const std::string& LastSystemReason() const { return m_szSaveReason; }

    int FindSection(const char* szName) const;
    int FindKey(int nSection, const char* szKey) const;
    bool AddSection(const char* szName);
    bool DeleteKey(const char* szSection, const char* szKey);
    bool DeleteSection(const char* szName);
    // The section's key names, or null when the section is missing.
    const C_CLStringArray* GetSectionKeys(const char* szName) const;
    int GetKeyCount(const char* szName) const;
    const C_CLStringArray& GetSectionNames() const { return m_sections; }
    const char* GetLastError() const { return m_szLastError.GetText(); }

    // What Save writes; new lines of a document not loaded from text end in LF here.
    std::string SaveText() const;

private:
    struct Section {
        C_CLStringArray keys;
        C_CLStringArray values;
        NameIndex keyIndex;
    };

    void parseLine(std::string_view line, int& nCurrent);
    // The loaded text with the document's changes; `szNewLineEnd` ends lines of a text that has
    // none of its own.
    std::string render(std::string_view szNewLineEnd) const;
    // Sets the key's value, adding the key at the end when the section does not have it.
    static void putEntry(Section& section, std::string_view key, std::string_view value);
    // The index of the named section, added at the end when there is none.
    int sectionNamed(std::string_view name);

    C_CLString m_szPath;
    C_CLStringArray m_sections;
    std::vector<Section> m_entries; // parallel to m_sections
    NameIndex m_sectionIndex;
    std::string m_text;      // as loaded
    bool m_bRefused = false; // Load found something that is not INI text there
    C_CLString m_szLastError;
    std::string m_szSaveReason;
};
