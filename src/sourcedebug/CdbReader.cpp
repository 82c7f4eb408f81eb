/*
 * Turns the text of an SDCC debug file into a CdbProgram. ReadCdb hands each line to a Reader,
 * which picks a parser by the record letter (M, F, S, T or L). The parsers share the helpers for
 * names, type chains and storage fields. A record that cannot be parsed becomes a CdbProblem with
 * its line number, and reading goes on. Address records and symbol records may come in either
 * order, so the Reader keeps maps between them. Finish then runs the steps that need the whole
 * file: it marks parameters, completes struct types and flags reentrant functions. ParseCdbType
 * exposes the type parser on its own.
 */
#include "CdbReader.hpp"

#include <algorithm>
#include <charconv>

namespace zorn::sourcedebug {

namespace {

// Succeeds only when the whole text is digits of nBase and fits in uint32_t. from_chars stops at a
// sign, an "0x" prefix or a space, so the end check fails on those. An out-of-range value such as
// "4294967296" makes from_chars report an error. Empty text is refused before the call.
bool ParseUnsigned(std::string_view text, uint32_t& nValue, int nBase = 10) {
    if (text.empty()) {
        return false;
    }
    const auto [pEnd, error] =
        std::from_chars(text.data(), text.data() + text.size(), nValue, nBase);
    return error == std::errc() && pEnd == text.data() + text.size();
}

// The signed form, used for the stack offset field. from_chars accepts a leading '-' but not '+'.
bool ParseSigned(std::string_view text, int32_t& nValue) {
    if (text.empty()) {
        return false;
    }
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    return error == std::errc() && pEnd == text.data() + text.size();
}

// Always returns at least one part: empty text gives one empty view. Each separator starts a new
// part, so "a$$b" gives "a", "", "b", and a trailing separator gives a trailing empty part. The
// views point into text, so they are valid only as long as text is. For the last part nAt is npos,
// and substr clamps the overlong count to the end.
std::vector<std::string_view> Split(std::string_view text, char cSeparator) {
    std::vector<std::string_view> parts;
    size_t nStart = 0;
    for (;;) {
        const size_t nAt = text.find(cSeparator, nStart);
        parts.push_back(text.substr(nStart, nAt - nStart));
        if (nAt == std::string_view::npos) {
            return parts;
        }
        nStart = nAt + 1;
    }
}

// "1_0" (sdcc 4) or "1$0" split by the caller into level and block.
bool ParseLevelBlock(std::string_view text, uint32_t& nLevel, uint32_t& nBlock) {
    const size_t nAt = text.find('_');
    // Without '_' the whole field is the level, so "1" gives level 1 and block 0.
    if (nAt == std::string_view::npos) {
        nBlock = 0;
        return ParseUnsigned(text, nLevel);
    }
    return ParseUnsigned(text.substr(0, nAt), nLevel) &&
           ParseUnsigned(text.substr(nAt + 1), nBlock);
}

// A symbol's name part: "G$name$1_0$id", "F<module>$name$...", "L<module>.<function>$name$...",
// or the older "L<function>$name$level$block".
struct NameParts {
    SymbolScope scope = SymbolScope::Global;
    std::string szModule, szFunction, szName;
    uint32_t nLevel = 0, nBlock = 0, nScopeId = 0;
};

// Needs at least three '$' fields, with a non-empty scope field and a non-empty name. Otherwise it
// sets szError and returns false, possibly after filling some of parts.
bool ParseName(std::string_view text, NameParts& parts, std::string& szError) {
    const std::vector<std::string_view> fields = Split(text, '$');
    if (fields.size() < 3 || fields[0].empty() || fields[1].empty()) {
        szError = "malformed symbol name \"" + std::string(text) + "\"";
        return false;
    }
    const std::string_view scope = fields[0];
    // The scope is the first character of the first field. The rest of that field is the module
    // (F) or the owner (L).
    switch (scope[0]) {
    case 'G':
    case 'S': // struct members
        parts.scope = SymbolScope::Global;
        break;
    case 'F':
        parts.scope = SymbolScope::File;
        parts.szModule = scope.substr(1);
        break;
    case 'L': {
        parts.scope = SymbolScope::Local;
        const std::string_view owner = scope.substr(1);
        // The function is the part after the last dot, so a module name with dots stays whole:
        // "Lmy.mod.main" gives module "my.mod" and function "main". Without a dot, the module is
        // left empty for the caller to fill.
        const size_t nDot = owner.rfind('.');
        if (nDot == std::string_view::npos) {
            parts.szFunction = owner;
        } else {
            parts.szModule = owner.substr(0, nDot);
            parts.szFunction = owner.substr(nDot + 1);
        }
        break;
    }
    default:
        szError = "unknown scope \"" + std::string(scope) + "\"";
        return false;
    }
    parts.szName = fields[1];
    bool bOk = false;
    // A '_' in the third field marks the sdcc 4 form: "G$x$1_0$5" gives level 1, block 0 and id 5.
    // With only three fields the id stays 0. Fields after the fourth are not read.
    if (fields[2].find('_') != std::string_view::npos) {
        bOk = ParseLevelBlock(fields[2], parts.nLevel, parts.nBlock) &&
              (fields.size() == 3 || ParseUnsigned(fields[3], parts.nScopeId));
    } else if (fields.size() == 4) {
        // The older form: level and block as separate fields, no id.
        bOk = ParseUnsigned(fields[2], parts.nLevel) && ParseUnsigned(fields[3], parts.nBlock);
        // The block number becomes the scope id. LinkerRecord does the same for old-form C line
        // records, so Finish compares values of the same kind.
        parts.nScopeId = parts.nBlock;
    } else {
        // Three fields without '_', or five or more, carry only a level; block and id stay 0.
        bOk = ParseUnsigned(fields[2], parts.nLevel);
    }
    if (!bOk) {
        szError = "malformed scope level in \"" + std::string(text) + "\"";
    }
    return bOk;
}

// Byte size of a base kind. It is 0 for Void and for the declarator and aggregate kinds, whose
// sizes BuildType takes from counts, pointer spaces or the record's total.
uint32_t BaseSize(TypeKind kind) {
    switch (kind) {
    case TypeKind::Char:
    case TypeKind::Bit:
    case TypeKind::SbitBool:
        return 1;
    case TypeKind::Short:
    case TypeKind::Int:
        return 2;
    case TypeKind::Long:
    case TypeKind::Float:
    case TypeKind::Fixed16x16:
        return 4;
    case TypeKind::LongLong:
        return 8;
    default:
        return 0;
    }
}

// Generic pointers take 3 bytes; code, xdata and function pointers 2; data, idata and pdata
// pointers 1.
uint32_t PointerSize(PointerSpace space) {
    switch (space) {
    case PointerSpace::Generic:
        return 3;
    case PointerSpace::Code:
    case PointerSpace::Xdata:
    case PointerSpace::Function:
        return 2;
    default:
        return 1;
    }
}

// Splits "{4}DA2d,SI:S" into the size, the declarator links and the sign.
TypePtr BuildType(std::string_view text, const std::string& szModule, std::string& szError) {
    // Trace of "{4}DA2d,SI:S": total 4, sign "S" (signed), links "DA2d" and "SI". The base is Int
    // of size 2, wrapped in an array of 2 of size 4. Any malformed part sets szError and returns
    // nullptr.
    if (text.size() < 3 || text[0] != '{') {
        szError = "malformed type \"" + std::string(text) + "\"";
        return nullptr;
    }
    const size_t nClose = text.find('}');
    uint32_t nTotal = 0;
    // The size is the text between the opening brace and the first '}'. "{}" gives an empty field,
    // which ParseUnsigned refuses.
    if (nClose == std::string_view::npos || !ParseUnsigned(text.substr(1, nClose - 1), nTotal)) {
        szError = "malformed type size in \"" + std::string(text) + "\"";
        return nullptr;
    }
    std::string_view chain = text.substr(nClose + 1);
    bool bUnsigned = false;
    // The sign follows the last ':'. Only "U" means unsigned, and it is set on the base link only.
    const size_t nColon = chain.rfind(':');
    if (nColon != std::string_view::npos) {
        bUnsigned = chain.substr(nColon + 1) == "U";
        chain = chain.substr(0, nColon);
    }
    const std::vector<std::string_view> links = Split(chain, ',');
    // The last link must be 'S' plus a base letter, so "{2}DG:S", which has no base, is refused.
    if (links.empty() || links.back().size() < 2 || links.back()[0] != 'S') {
        szError = "type without a base in \"" + std::string(text) + "\"";
        return nullptr;
    }
    // The base first, then the declarators from the inside out.
    auto pBase = std::make_shared<Type>();
    const std::string_view base = links.back().substr(1);
    switch (base[0]) {
    case 'C':
        pBase->kind = TypeKind::Char;
        break;
    case 'S':
        pBase->kind = TypeKind::Short;
        break;
    case 'I':
        pBase->kind = TypeKind::Int;
        break;
    case 'L':
        pBase->kind = TypeKind::Long;
        break;
    case 'F':
        pBase->kind = TypeKind::Float;
        break;
    case 'Q':
        pBase->kind = TypeKind::Fixed16x16;
        break;
    case 'V':
        pBase->kind = TypeKind::Void;
        break;
    case 'X':
        pBase->kind = TypeKind::SbitBool;
        break;
    case 'B': {
        // A bit variable or a bit-field: "B<offset>$<width>".
        const size_t nDollar = base.find('$');
        uint32_t nOffset = 0, nWidth = 0;
        if (nDollar == std::string_view::npos ||
            !ParseUnsigned(base.substr(1, nDollar - 1), nOffset) ||
            !ParseUnsigned(base.substr(nDollar + 1), nWidth) || nOffset > 31 || nWidth == 0 ||
            nWidth > 32) {
            szError = "malformed bit-field \"" + std::string(base) + "\"";
            return nullptr;
        }
        pBase->kind = TypeKind::Bit;
        pBase->nBitOffset = uint8_t(nOffset);
        pBase->nBitWidth = uint8_t(nWidth);
        break;
    }
    case 'T':
        pBase->kind = TypeKind::Struct;
        pBase->szTag = base.substr(1);
        pBase->szModule = szModule;
        break;
    default:
        szError = "unknown base type \"" + std::string(base) + "\"";
        return nullptr;
    }
    pBase->bUnsigned = bUnsigned;
    pBase->nSize = BaseSize(pBase->kind);
    // The total replaces the base size only when there are no declarators, as for "{6}STpoint:S",
    // which gives 6. When there are declarators, the total is the size of the outermost type.
    if (links.size() == 1 && nTotal != 0) {
        pBase->nSize = nTotal;
        if (pBase->kind == TypeKind::Int && nTotal == 8) {
            pBase->kind = TypeKind::LongLong; // sdcc writes long long as an 8-byte int
        }
    }
    std::vector<std::shared_ptr<Type>> outer; // outermost first
    TypePtr pType = pBase;
    // n starts at links.size()-1 and is decremented before use, so the link next to the base is
    // wrapped first. Each earlier link then wraps the type built so far. "DG,DA3d,SC" becomes a
    // pointer to an array of 3 char.
    for (size_t n = links.size() - 1; n-- > 0;) {
        const std::string_view link = links[n];
        auto pOuter = std::make_shared<Type>();
        pOuter->pTarget = pType;
        if (link.size() < 2 || link[0] != 'D') {
            szError = "unknown declarator \"" + std::string(link) + "\"";
            return nullptr;
        }
        switch (link[1]) {
        case 'A': {
            std::string_view count = link.substr(2);
            if (!count.empty() && count.back() == 'd') {
                count.remove_suffix(1);
            }
            // A trailing 'd' on the count is dropped, and counts above 0x10000 are refused. The
            // size is count times element size, which is 0 for a struct element until the walk
            // over outer sets it.
            if (!ParseUnsigned(count, pOuter->nCount) || pOuter->nCount > 0x10000) {
                szError = "malformed array \"" + std::string(link) + "\"";
                return nullptr;
            }
            pOuter->kind = TypeKind::Array;
            pOuter->nSize = pOuter->nCount * pType->nSize;
            break;
        }
        case 'F':
            pOuter->kind = TypeKind::Function;
            break;
        case 'G':
        case 'C':
        case 'X':
        case 'D':
        case 'I':
        case 'P': {
            constexpr std::pair<char, PointerSpace> kSpaces[] = {
                {'G', PointerSpace::Generic}, {'C', PointerSpace::Code},
                {'X', PointerSpace::Xdata},   {'D', PointerSpace::Data},
                {'I', PointerSpace::Idata},   {'P', PointerSpace::Pdata}};
            pOuter->kind = TypeKind::Pointer;
            // The table holds every letter the case labels admit, so space is always set here.
            for (const auto& [cLetter, space] : kSpaces) {
                if (link[1] == cLetter) {
                    pOuter->space = space;
                }
            }
            // A code-space pointer to a function gets Function space; both take 2 bytes.
            if (pType->kind == TypeKind::Function && pOuter->space == PointerSpace::Code) {
                pOuter->space = PointerSpace::Function;
            }
            pOuter->nSize = PointerSize(pOuter->space);
            break;
        }
        default:
            szError = "unknown declarator \"" + std::string(link) + "\"";
            return nullptr;
        }
        outer.insert(outer.begin(), pOuter);
        pType = pOuter;
    }
    // Arrays of structs: the sizes come down from the total the compiler wrote.
    uint32_t nSize = nTotal;
    // Walks outer from the outermost link while the link is an array and a size remains. Each
    // array takes the remaining total and passes total/count inward. "{12}DA2d,DA3d,STs:S" gives
    // 12 and 6 for the arrays and 2 for the struct. A pointer link ends the walk, since its size
    // does not follow from the total.
    for (const std::shared_ptr<Type>& pLink : outer) {
        if (pLink->kind != TypeKind::Array || nSize == 0) {
            break;
        }
        pLink->nSize = nSize;
        nSize = pLink->nCount ? nSize / pLink->nCount : 0;
        // Only an element size that is still 0, as for a struct, is taken from the division; a
        // known base size is kept.
        if (pLink->pTarget == pBase && pBase->nSize == 0) {
            pBase->nSize = nSize;
        }
    }
    return pType;
}

// Sets bKnown false for a letter not in the list, so the caller can refuse the record instead of
// taking None.
Storage StorageOf(char cLetter, bool& bKnown) {
    bKnown = true;
    switch (cLetter) {
    case 'A':
        return Storage::ExternalStack;
    case 'B':
        return Storage::InternalStack;
    case 'C':
    case 'D':
        return Storage::Code;
    case 'E':
        return Storage::Data;
    case 'F':
        return Storage::Xdata;
    case 'G':
        return Storage::Idata;
    case 'H':
        return Storage::Bit;
    case 'I':
        return Storage::Sfr;
    case 'J':
        return Storage::Sbit;
    case 'P':
        return Storage::Pdata;
    case 'R':
        return Storage::Register;
    case 'Z':
        return Storage::None;
    default:
        bKnown = false;
        return Storage::None;
    }
}

// "name$...(type),space,onStack,stack[,regs...]": the name parts, type text and the rest.
bool SplitSymbol(std::string_view text, std::string_view& name, std::string_view& type,
                 std::string_view& rest, std::string& szError) {
    // A type may nest parentheses, so it ends at the ')' that closes the first '(' by depth count.
    // "G$x$0_0$0({2}SI:S),E,0,0" gives name "G$x$0_0$0", type "{2}SI:S" and rest "E,0,0".
    const size_t nOpen = text.find('(');
    if (nOpen == std::string_view::npos) {
        szError = "symbol without a type";
        return false;
    }
    int nDepth = 0;
    size_t nClose = std::string_view::npos;
    for (size_t n = nOpen; n < text.size(); ++n) {
        nDepth += text[n] == '(' ? 1 : text[n] == ')' ? -1 : 0;
        if (nDepth == 0) {
            nClose = n;
            break;
        }
    }
    if (nClose == std::string_view::npos) {
        szError = "unbalanced parentheses";
        return false;
    }
    name = text.substr(0, nOpen);
    type = text.substr(nOpen + 1, nClose - nOpen - 1);
    rest = text.substr(nClose + 1);
    if (!rest.empty() && rest[0] == ',') {
        rest.remove_prefix(1);
    }
    return true;
}

// Builds the program line by line. It keeps the state that records need from one another: the
// module of the last M: record, the symbol index by key, and addresses that arrived before their
// symbol record. Problems go into the caller's vector.
class Reader {
public:
    explicit Reader(std::vector<CdbProblem>& problems) : m_problems(problems) {}

    // A record is a letter followed by ':'. A line of another shape, or with an unhandled letter,
    // only increments nUnknownRecords and is not reported. A failing record adds nothing to the
    // program and one CdbProblem with nLine.
    void Line(uint32_t nLine, std::string_view text) {
        // Dropping a trailing '\r' lets CRLF files parse like LF files.
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (text.empty()) {
            return;
        }
        std::string szError;
        bool bOk = true;
        if (text.size() < 2 || text[1] != ':') {
            ++m_program.nUnknownRecords;
            return;
        }
        const std::string_view body = text.substr(2);
        switch (text[0]) {
        case 'M':
            // Symbols, types and address records that name no module take this module, until the
            // next M: record.
            m_szModule = body;
            m_program.modules.emplace_back(body);
            break;
        case 'F':
            bOk = FunctionRecord(body, szError);
            break;
        case 'S':
            bOk = SymbolRecord(body, szError);
            break;
        case 'T':
            bOk = TypeRecord(body, szError);
            break;
        case 'L':
            bOk = LinkerRecord(body, szError);
            break;
        default:
            ++m_program.nUnknownRecords;
            return;
        }
        if (!bOk) {
            m_problems.push_back({nLine, szError});
        }
    }

    // Runs after every line has been read, because each step needs records that may come later in
    // the file. It moves m_program out, so it is meant to be called once.
    CdbProgram Finish() {
        // A function's parameters sit in the outermost scope, whose number none of the
        // function's body lines carry; its locals share the body's scope numbers.
        std::map<std::string, std::vector<uint32_t>> bodyScopes; // "module.function"
        for (const Function& function : m_program.functions) {
            // Only functions with both an entry and an exit address have a body range. Others
            // collect no scope ids, so none of their locals is marked a parameter.
            if (!function.bHasEntry || !function.bHasExit) {
                continue;
            }
            std::vector<uint32_t>& scopes = bodyScopes[function.szModule + "." + function.szName];
            for (const LineRecord& line : m_program.cLines) {
                // Lines at level 0 lie outside any block and are skipped. For example, main at
                // 0x100-0x140 collects the ids of the lines in that range.
                if (line.wAddress >= function.wEntry && line.wAddress <= function.wExit &&
                    line.nLevel >= 1) {
                    scopes.push_back(line.nScopeId);
                }
            }
        }
        for (Symbol& symbol : m_program.symbols) {
            const auto found = bodyScopes.find(symbol.szModule + "." + symbol.szFunction);
            // A level-1 local counts as a parameter only if its function collected scope ids and
            // its own id is not among them. With body ids {1, 2}, a level-1 local with id 0 is a
            // parameter and one with id 1 is not.
            symbol.bParameter = symbol.scope == SymbolScope::Local && symbol.nLevel == 1 &&
                                found != bodyScopes.end() && !found->second.empty() &&
                                std::find(found->second.begin(), found->second.end(),
                                          symbol.nScopeId) == found->second.end();
        }
        // Struct types name their tag only; the definitions tell unions from structs and give
        // the sizes. The types are still this reader's own, so they are completed in place.
        for (Symbol& symbol : m_program.symbols) {
            // Address-only locals have a null type, and Complete's loop does not run for them.
            Complete(symbol.pType);
        }
        for (Aggregate& aggregate : m_program.aggregates) {
            for (Member& member : aggregate.members) {
                // Members are completed too, so a struct member that is itself a struct gets its
                // kind and size.
                Complete(member.pType);
            }
        }
        // Functions whose locals live on the stack are reentrant.
        for (Function& function : m_program.functions) {
            // Any local with bOnStack whose function name matches marks that function reentrant.
            // The match is by name only.
            for (const Symbol& symbol : m_program.symbols) {
                if (symbol.scope == SymbolScope::Local && symbol.szFunction == function.szName &&
                    symbol.bOnStack) {
                    function.bReentrant = true;
                }
            }
        }
        return std::move(m_program);
    }

private:
    // Shared by the F:, S: and member records. It fills the name, scope, module (the current M:
    // module when the name gives none), levels and type. It leaves the storage field and any later
    // fields in fields as views into body, so they are valid only while body is.
    bool ParseSymbolText(std::string_view body, Symbol& symbol,
                         std::vector<std::string_view>& fields, std::string& szError) {
        std::string_view name, type, rest;
        if (!SplitSymbol(body, name, type, rest, szError)) {
            return false;
        }
        NameParts parts;
        if (!ParseName(name, parts, szError)) {
            return false;
        }
        symbol.szName = parts.szName;
        symbol.scope = parts.scope;
        symbol.szModule = parts.szModule.empty() ? m_szModule : parts.szModule;
        symbol.szFunction = parts.szFunction;
        symbol.nLevel = parts.nLevel;
        symbol.nBlock = parts.nBlock;
        symbol.nScopeId = parts.nScopeId;
        symbol.pType = BuildType(type, symbol.szModule, szError);
        if (!symbol.pType) {
            return false;
        }
        // Registers come last, in brackets: "[r6,r7]".
        const size_t nBracket = rest.find('[');
        // The list is cut off before the comma split so its commas do not become fields. "[]"
        // leaves registers empty. For rest "R,0,0,[r6,r7]" the registers are r6 and r7, and the
        // fields are "R", "0" and "0".
        if (nBracket != std::string_view::npos) {
            std::string_view regs = rest.substr(nBracket + 1);
            const size_t nEnd = regs.find(']');
            if (nEnd == std::string_view::npos) {
                szError = "unclosed register list";
                return false;
            }
            regs = regs.substr(0, nEnd);
            if (!regs.empty()) {
                for (std::string_view reg : Split(regs, ',')) {
                    symbol.registers.emplace_back(reg);
                }
            }
            rest = rest.substr(0, nBracket);
        }
        fields = Split(rest, ',');
        // The comma before '[' leaves an empty last field, which is dropped here.
        if (!fields.empty() && fields.back().empty()) {
            fields.pop_back();
        }
        // The first three fields are the storage letter, which must be one character, the on-stack
        // flag and the signed stack offset.
        if (fields.size() < 3 || fields[0].size() != 1) {
            szError = "symbol without its storage fields";
            return false;
        }
        bool bKnown = false;
        symbol.storage = StorageOf(fields[0][0], bKnown);
        uint32_t nOnStack = 0;
        if (!bKnown || !ParseUnsigned(fields[1], nOnStack) ||
            !ParseSigned(fields[2], symbol.nStackOffset)) {
            szError = "malformed storage fields";
            return false;
        }
        symbol.bOnStack = nOnStack != 0;
        return true;
    }

    bool FunctionRecord(std::string_view body, std::string& szError) {
        Symbol symbol;
        std::vector<std::string_view> fields;
        if (!ParseSymbolText(body, symbol, fields, szError)) {
            return false;
        }
        Function function;
        function.szName = symbol.szName;
        function.szModule = symbol.szModule;
        function.bGlobal = symbol.scope == SymbolScope::Global;
        function.pType = symbol.pType;
        uint32_t nIsr = 0;
        // Fields 3 to 5 (isr flag, interrupt number, register bank) are read only when there are
        // at least six fields. With fewer, they stay 0 and the function is not an interrupt.
        if (fields.size() >= 6 &&
            (!ParseUnsigned(fields[3], nIsr) || !ParseUnsigned(fields[4], function.nInterrupt) ||
             !ParseUnsigned(fields[5], function.nBank))) {
            szError = "malformed function fields";
            return false;
        }
        function.bInterrupt = nIsr != 0;
        // An address record may have come first.
        for (Function& known : m_program.functions) {
            if (known.szName == function.szName && known.szModule == function.szModule) {
                function.bHasEntry = known.bHasEntry;
                function.wEntry = known.wEntry;
                function.bHasExit = known.bHasExit;
                function.wExit = known.wExit;
                known = function;
                return true;
            }
        }
        m_program.functions.push_back(function);
        return true;
    }

    bool SymbolRecord(std::string_view body, std::string& szError) {
        Symbol symbol;
        std::vector<std::string_view> fields;
        if (!ParseSymbolText(body, symbol, fields, szError)) {
            return false;
        }
        // Only the outermost link is checked, so a pointer to a function is kept as a symbol.
        if (symbol.pType->kind == TypeKind::Function) {
            return true; // functions come from their F: records
        }
        // The key is the name up to its third '$' field: "G$x$0_0$0(...)" is keyed "G$x$0_0$". An
        // address record seen earlier under the same key supplies the address here.
        const std::string szKey = Key(body.substr(0, body.find('(')));
        const auto found = m_pendingAddresses.find(szKey);
        if (found != m_pendingAddresses.end()) {
            symbol.bHasAddress = true;
            symbol.dwAddress = found->second;
        }
        // When a key repeats, the map points at the newest symbol, so later address records update
        // that one.
        m_symbolByKey[szKey] = m_program.symbols.size();
        m_program.symbols.push_back(std::move(symbol));
        return true;
    }

    // The module is the text up to the first '$' of the head, and the tag is the rest. Each member
    // is a parenthesised "{offset}S:" followed by symbol text, parsed like a symbol record. One
    // malformed member refuses the whole record.
    bool TypeRecord(std::string_view body, std::string& szError) {
        // "F<module>$<tag>[({offset}S:S$name$...(type),Z,0,0)...]"
        const size_t nOpen = body.find('[');
        if (body.size() < 2 || body[0] != 'F' || nOpen == std::string_view::npos ||
            body.back() != ']') {
            szError = "malformed type record";
            return false;
        }
        const std::string_view head = body.substr(1, nOpen - 1);
        const size_t nDollar = head.find('$');
        if (nDollar == std::string_view::npos) {
            szError = "type record without a tag";
            return false;
        }
        Aggregate aggregate;
        aggregate.szModule = head.substr(0, nDollar);
        aggregate.szTag = head.substr(nDollar + 1);
        std::string_view members = body.substr(nOpen + 1, body.size() - nOpen - 2);
        while (!members.empty()) {
            if (members[0] != '(' || members.size() < 4 || members[1] != '{') {
                szError = "malformed member list";
                return false;
            }
            int nDepth = 0;
            size_t nEnd = 0;
            // Depth counting finds the ')' that closes the member and skips the parentheses of its
            // type. members[0] is '(', so depth returns to 0 only at a matching ')'. nEnd 0
            // therefore means no match was found.
            for (size_t n = 0; n < members.size(); ++n) {
                nDepth += members[n] == '(' ? 1 : members[n] == ')' ? -1 : 0;
                if (nDepth == 0) {
                    nEnd = n;
                    break;
                }
            }
            if (nEnd == 0) {
                szError = "unbalanced member";
                return false;
            }
            std::string_view member = members.substr(1, nEnd - 1);
            members = members.substr(nEnd + 1);
            const size_t nBrace = member.find('}');
            Member entry;
            if (nBrace == std::string_view::npos ||
                !ParseUnsigned(member.substr(1, nBrace - 1), entry.nOffset) ||
                member.substr(nBrace + 1, 2) != "S:") {
                szError = "malformed member";
                return false;
            }
            Symbol symbol;
            std::vector<std::string_view> fields;
            if (!ParseSymbolText(member.substr(nBrace + 3), symbol, fields, szError)) {
                return false;
            }
            entry.szName = symbol.szName;
            entry.pType = symbol.pType;
            aggregate.members.push_back(std::move(entry));
        }
        // A union has all its members at offset 0; so have the bit-fields of a struct's first
        // unit, told apart by their bit offsets.
        bool bAllAtZero = aggregate.members.size() > 1;
        // Members at offsets 0 (int) and 2 (long) give size 6 and a struct. Two or more members
        // all at offset 0 with bit offset 0 give a union. A single member always gives a struct. A
        // member of size 0, such as a struct not yet completed, adds only its offset to the size.
        for (const Member& member : aggregate.members) {
            bAllAtZero = bAllAtZero && member.nOffset == 0 && member.pType->nBitOffset == 0;
            aggregate.nSize = std::max(aggregate.nSize, member.nOffset + member.pType->nSize);
        }
        aggregate.bUnion = bAllAtZero;
        m_program.aggregates.push_back(std::move(aggregate));
        return true;
    }

    bool LinkerRecord(std::string_view body, std::string& szError) {
        // The address is hex after the last ':', without "0x", and at most 0xFFFFFF. Line records
        // must also fit in 16 bits.
        const size_t nColon = body.rfind(':');
        uint32_t dwAddress = 0;
        if (nColon == std::string_view::npos ||
            !ParseUnsigned(body.substr(nColon + 1), dwAddress, 16) || dwAddress > 0xFFFFFF) {
            szError = "malformed address record";
            return false;
        }
        const std::string_view name = body.substr(0, nColon);
        if (name.size() < 2) {
            szError = "malformed address record";
            return false;
        }
        if (name[0] == 'A' && name[1] == '$') {
            const std::vector<std::string_view> fields = Split(name, '$');
            LineRecord line;
            if (fields.size() != 3 || !ParseUnsigned(fields[2], line.nLine) || dwAddress > 0xFFFF) {
                szError = "malformed assembler line record";
                return false;
            }
            line.szFile = fields[1];
            line.wAddress = uint16_t(dwAddress);
            m_program.asmLines.push_back(line);
            return true;
        }
        if (name[0] == 'C' && name[1] == '$') {
            // "C$file$line$level_block$id" (sdcc 4) or "C$file$line$level$block"; the file
            // name may hold '$'.
            std::vector<std::string_view> fields = Split(name.substr(2), '$');
            LineRecord line;
            // Trace of "C$a$b.c$12$1_0$3:1A". The fields are a, b.c, 12, 1_0 and 3. The '_' in the
            // next-to-last field selects the sdcc 4 form: id 3, level 1, block 0. Dropping two
            // fields leaves a, b.c and 12, so the line is 12, the file is "a$b.c" and the address
            // 0x1A.
            bool bOk = fields.size() >= 4 && dwAddress <= 0xFFFF;
            if (bOk && fields[fields.size() - 2].find('_') != std::string_view::npos) {
                bOk = ParseUnsigned(fields.back(), line.nScopeId) &&
                      ParseLevelBlock(fields[fields.size() - 2], line.nLevel, line.nBlock);
            } else if (bOk) {
                bOk = ParseUnsigned(fields[fields.size() - 2], line.nLevel) &&
                      ParseUnsigned(fields.back(), line.nBlock);
                line.nScopeId = line.nBlock;
            }
            // On failure the resize to 0 makes the next check fail as well, so both failures give
            // the same message.
            fields.resize(bOk ? fields.size() - 2 : 0);
            bOk = bOk && fields.size() >= 2 && ParseUnsigned(fields.back(), line.nLine);
            if (!bOk) {
                szError = "malformed C line record";
                return false;
            }
            fields.pop_back();
            for (size_t n = 0; n < fields.size(); ++n) {
                line.szFile += (n ? "$" : "") + std::string(fields[n]);
            }
            line.wAddress = uint16_t(dwAddress);
            m_program.cLines.push_back(line);
            return true;
        }
        // Function entries ("G$f$0$0") and exits ("XG$f$0$0", "XFmod$f$0$0").
        const bool bExit = name[0] == 'X';
        const std::string_view symbolName = bExit ? name.substr(1) : name;
        NameParts parts;
        if (!ParseName(symbolName, parts, szError)) {
            return false;
        }
        const std::string szKey = Key(symbolName);
        // A symbol already seen under this key takes the address directly. Exit records always go
        // on to the function search.
        if (const auto found = m_symbolByKey.find(szKey); found != m_symbolByKey.end() && !bExit) {
            m_program.symbols[found->second].bHasAddress = true;
            m_program.symbols[found->second].dwAddress = dwAddress;
            return true;
        }
        const std::string szModule = parts.szModule.empty() ? m_szModule : parts.szModule;
        // A global record matches a global function of that name, and a file-scope record matches
        // a function in its module; the first match wins. Local names never match a function.
        for (Function& function : m_program.functions) {
            if (function.szName == parts.szName && parts.scope != SymbolScope::Local &&
                (parts.scope == SymbolScope::Global ? function.bGlobal
                                                    : function.szModule == szModule)) {
                (bExit ? function.bHasExit : function.bHasEntry) = true;
                (bExit ? function.wExit : function.wEntry) = uint16_t(dwAddress);
                return true;
            }
        }
        // An exit with no matching function is dropped and not reported.
        if (bExit) {
            return true; // the exit of a function the file does not describe
        }
        // An entry address with no known symbol or function waits under its key for a later S:
        // record. It is also kept in linkerOnly under the full name, including the id.
        m_pendingAddresses[szKey] = dwAddress;
        m_program.linkerOnly[std::string(symbolName)] = dwAddress;
        if (parts.scope == SymbolScope::Local) {
            // A local whose symbol record sdcc left out (overlaid locals): known by address only.
            Symbol symbol;
            symbol.szName = parts.szName;
            symbol.scope = parts.scope;
            symbol.szModule = szModule;
            symbol.szFunction = parts.szFunction;
            symbol.nLevel = parts.nLevel;
            symbol.nBlock = parts.nBlock;
            symbol.nScopeId = parts.nScopeId;
            symbol.bHasAddress = true;
            symbol.dwAddress = dwAddress;
            m_symbolByKey[szKey] = m_program.symbols.size();
            m_program.symbols.push_back(std::move(symbol));
        }
        return true;
    }

    // Walks the whole chain through pTarget, so struct elements of arrays and pointed-to structs
    // are completed too. An unknown tag leaves the link as Struct with its size. A size already
    // set, from the record's total, is kept.
    void Complete(const TypePtr& pType) {
        for (const Type* pLink = pType.get(); pLink; pLink = pLink->pTarget.get()) {
            if (pLink->kind != TypeKind::Struct) {
                continue;
            }
            const Aggregate* pAggregate = m_program.FindAggregate(pLink->szModule, pLink->szTag);
            if (pAggregate) {
                // Every Type is created non-const by make_shared<Type>, so writing to it through
                // this const_cast is defined behaviour.
                Type& type = const_cast<Type&>(*pLink);
                type.kind = pAggregate->bUnion ? TypeKind::Union : TypeKind::Struct;
                type.nSize = type.nSize ? type.nSize : pAggregate->nSize;
            }
        }
    }

    // Address records name a symbol as "G$x$0_0$0"; the "$id" part of symbol records may differ
    // between the two, so the key is the name without it.
    static std::string Key(std::string_view name) {
        // Keeps the first three '$' fields, each followed by '$': "G$x$0_0$5" and "G$x$0_0$0" both
        // give "G$x$0_0$". For the old form, "Lmain$i$1$2" gives "Lmain$i$1$" without the block.
        const std::vector<std::string_view> fields = Split(name, '$');
        std::string szKey;
        for (size_t n = 0; n < fields.size() && n < 3; ++n) {
            szKey += std::string(fields[n]) + "$";
        }
        return szKey;
    }

    std::vector<CdbProblem>& m_problems;
    CdbProgram m_program;
    std::string m_szModule;
    std::map<std::string, size_t> m_symbolByKey;
    std::map<std::string, uint32_t> m_pendingAddresses;
};

} // namespace

// Returns the first function of that name in file order, whatever its module, or nullptr.
const Function* CdbProgram::FindFunction(const std::string& szName) const {
    for (const Function& function : functions) {
        if (function.szName == szName) {
            return &function;
        }
    }
    return nullptr;
}

// Prefers the tag in the given module. Otherwise it returns the first aggregate with that tag in
// file order, or nullptr when none has it.
const Aggregate* CdbProgram::FindAggregate(const std::string& szModule,
                                           const std::string& szTag) const {
    const Aggregate* pAny = nullptr;
    for (const Aggregate& aggregate : aggregates) {
        if (aggregate.szTag == szTag) {
            if (aggregate.szModule == szModule) {
                return &aggregate;
            }
            pAny = pAny ? pAny : &aggregate;
        }
    }
    return pAny;
}

// Lines are split on '\n' and numbered from 1. A last line without a newline is still read, and a
// trailing newline adds no empty line. Problems are appended to the caller's vector, which is not
// cleared.
CdbProgram ReadCdb(std::string_view text, std::vector<CdbProblem>& problems) {
    Reader reader(problems);
    uint32_t nLine = 0;
    while (!text.empty()) {
        const size_t nEnd = text.find('\n');
        reader.Line(++nLine, text.substr(0, nEnd));
        if (nEnd == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nEnd + 1);
    }
    return reader.Finish();
}

// The type is not completed against any definitions: a struct stays Struct and keeps only the size
// its text gives.
TypePtr ParseCdbType(std::string_view text, const std::string& szModule, std::string& szError) {
    return BuildType(text, szModule, szError);
}

} // namespace zorn::sourcedebug
