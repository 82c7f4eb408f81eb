// Values and types as gdb prints C: "{x = 3, y = -4}", "{1, 2, 3}", "65 'A'", "\"Hi\"", "1.5".

#include "SourceEngine.hpp"

#include <cstdio>
#include <cstring>

namespace zorn::sourcedebug {

namespace {

std::string BaseName(const Type& type) {
    const std::string szSign = type.bUnsigned ? "unsigned " : "";
    switch (type.kind) {
    case TypeKind::Void:
        return "void";
    case TypeKind::Char:
        return szSign + "char";
    case TypeKind::Short:
        return szSign + "short";
    case TypeKind::Int:
        return szSign + "int";
    case TypeKind::Long:
        return szSign + "long";
    case TypeKind::LongLong:
        return szSign + "long long";
    case TypeKind::Float:
        return "float";
    case TypeKind::Fixed16x16:
        return "__fixed16x16";
    case TypeKind::Bit:
        // A one-bit field at offset 0 prints as __bit; any wider or shifted field prints as a
        // plain int of its signedness.
        return type.nBitWidth > 1 || type.nBitOffset ? szSign + "int" : "__bit";
    case TypeKind::SbitBool:
        return "__sbit";
    case TypeKind::Struct:
        return "struct " + type.szTag;
    case TypeKind::Union:
        return "union " + type.szTag;
    default:
        return "?";
    }
}

const char* SpaceQualifier(PointerSpace space) {
    switch (space) {
    case PointerSpace::Code:
        return "__code ";
    case PointerSpace::Xdata:
        return "__xdata ";
    case PointerSpace::Data:
        return "__data ";
    case PointerSpace::Idata:
        return "__idata ";
    case PointerSpace::Pdata:
        return "__pdata ";
    default:
        return "";
    }
}

// Builds the declarator from the inside out, wrapping szInner with each pointer, array or function
// layer. For a pointer to int[3], the pointer yields "(*)", the array yields "(*)[3]", and the
// base gives "int (*)[3]".
std::string Declarator(const Type& type, const std::string& szInner) {
    switch (type.kind) {
    case TypeKind::Pointer: {
        const Type& target = *type.pTarget;
        std::string szPointer = std::string(SpaceQualifier(type.space)) + "*" + szInner;
        // Without the parentheses, a pointer to an array would read as an array of pointers.
        if (target.kind == TypeKind::Array || target.kind == TypeKind::Function) {
            szPointer = "(" + szPointer + ")";
        }
        return Declarator(target, szPointer);
    }
    case TypeKind::Array:
        return Declarator(*type.pTarget, szInner + "[" + std::to_string(type.nCount) + "]");
    case TypeKind::Function:
        return Declarator(*type.pTarget, szInner + "(void)");
    default: {
        std::string szBase = BaseName(type);
        if (szInner.empty()) {
            return szBase;
        }
        return szBase + (szInner[0] == '[' || szInner[0] == '(' ? " " : " ") + szInner;
    }
    }
}

// Reads at most 8 bytes, highest address first. Bytes 0x34, 0x12 give 0x1234.
uint64_t LittleEndian(const uint8_t* pBytes, uint32_t nCount) {
    uint64_t qwValue = 0;
    for (uint32_t n = std::min<uint32_t>(nCount, 8); n-- > 0;) {
        qwValue = qwValue << 8 | pBytes[n];
    }
    return qwValue;
}

// Keeps the low nBits and flips the sign bit. For nBits 4 and 0xE: mask 0xF, sign 8, and (0xE ^ 8)
// − 8 = −2.
int64_t SignExtend(uint64_t qwValue, uint32_t nBits) {
    if (nBits >= 64) {
        return int64_t(qwValue);
    }
    const uint64_t qwSign = uint64_t(1) << (nBits - 1);
    qwValue &= (qwSign << 1) - 1;
    return int64_t(qwValue ^ qwSign) - int64_t(qwSign);
}

// Named escapes come first, then the surrounding quote. Any other byte outside printable ASCII
// becomes a three-digit octal escape such as "\001".
std::string Escaped(uint8_t nChar, char cQuote) {
    switch (nChar) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\v':
        return "\\v";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    if (nChar == uint8_t(cQuote)) {
        return std::string("\\") + cQuote;
    }
    if (nChar >= 0x20 && nChar < 0x7F) {
        return std::string(1, char(nChar));
    }
    char szOctal[8];
    std::snprintf(szOctal, sizeof szOctal, "\\%03o", nChar);
    return szOctal;
}

std::string Hex(uint64_t qwValue) {
    char szText[24];
    std::snprintf(szText, sizeof szText, "0x%llx", static_cast<unsigned long long>(qwValue));
    return szText;
}

// A struct or union stored with size 0 takes its size from the program's aggregate. When none is
// found the size is 0.
uint32_t SizeOf(const CdbProgram& program, const Type& type) {
    if ((type.kind == TypeKind::Struct || type.kind == TypeKind::Union) && type.nSize == 0) {
        const Aggregate* pAggregate = program.FindAggregate(type.szModule, type.szTag);
        return pAggregate ? pAggregate->nSize : 0;
    }
    return type.nSize;
}

// Nesting deeper than this is a type that contains itself (only a broken file describes one).
constexpr int kMaxDepth = 16;

// bTop is true only for the outermost value, so only it gets the gdb-style "(type)" prefix on
// pointers. nDepth rises with each array element or member.
std::string Format(const CdbProgram& program, const Type& type, const uint8_t* pBytes,
                   uint32_t nCount, bool bTop, int nDepth = 0) {
    const uint32_t nSize = SizeOf(program, type);
    // A value is never decoded from fewer bytes than its type needs. The depth check ends
    // recursion through a type that contains itself.
    if (nSize > nCount || nDepth > kMaxDepth) {
        return "<unreadable>";
    }
    const uint64_t qwRaw = LittleEndian(pBytes, nSize);
    switch (type.kind) {
    case TypeKind::Char: {
        const uint8_t nChar = uint8_t(qwRaw);
        const std::string szNumber =
            type.bUnsigned ? std::to_string(nChar) : std::to_string(int8_t(nChar));
        return szNumber + " '" + Escaped(nChar, '\'') + "'";
    }
    case TypeKind::Short:
    case TypeKind::Int:
    case TypeKind::Long:
    case TypeKind::LongLong:
        return type.bUnsigned ? std::to_string(qwRaw)
                              : std::to_string(SignExtend(qwRaw, nSize * 8));
    case TypeKind::Bit:
    case TypeKind::SbitBool: {
        // A width of 0 is read as one bit. One-bit fields always print unsigned as 0 or 1. For raw
        // 0xB4, offset 2 and width 3, the field is 5, which prints as −3 when signed.
        const uint32_t nWidth = type.nBitWidth ? type.nBitWidth : 1;
        const uint64_t qwField = (qwRaw >> type.nBitOffset) & ((uint64_t(1) << nWidth) - 1);
        return type.bUnsigned || nWidth == 1 ? std::to_string(qwField)
                                             : std::to_string(SignExtend(qwField, nWidth));
    }
    case TypeKind::Float: {
        float fValue = 0;
        // The low 32 bits are reinterpreted as an IEEE float; nine significant digits are enough
        // to tell any two floats apart.
        const uint32_t dwBits = uint32_t(qwRaw);
        std::memcpy(&fValue, &dwBits, sizeof fValue);
        char szText[40];
        std::snprintf(szText, sizeof szText, "%.9g", double(fValue));
        return szText;
    }
    case TypeKind::Fixed16x16: {
        char szText[40];
        // The signed 32-bit raw value is divided by 65536. For example, 0x00018000 is 98304 and
        // prints 1.5.
        std::snprintf(szText, sizeof szText, "%.9g", double(int32_t(qwRaw)) / 65536.0);
        return szText;
    }
    case TypeKind::Pointer: {
        std::string szValue = Hex(qwRaw);
        // Each function whose entry equals the low 16 bits adds " <name>", so a shared entry lists
        // several names.
        if (type.pTarget->kind == TypeKind::Function || type.space == PointerSpace::Function) {
            for (const Function& function : program.functions) {
                if (function.bHasEntry && function.wEntry == uint16_t(qwRaw)) {
                    szValue += " <" + function.szName + ">";
                }
            }
        }
        return bTop ? "(" + TypeName(type) + ") " + szValue : szValue;
    }
    case TypeKind::Array: {
        const Type& element = *type.pTarget;
        const uint32_t nElement = SizeOf(program, element);
        // A one-byte char array prints as a string, dropping only one final NUL: char[3] holding
        // "Hi" and a NUL prints "\"Hi\"".
        if (element.kind == TypeKind::Char && nElement == 1) {
            uint32_t nEnd = type.nCount;
            if (nEnd > 0 && pBytes[nEnd - 1] == 0) {
                --nEnd; // the terminating NUL
            }
            std::string szText = "\"";
            for (uint32_t n = 0; n < nEnd; ++n) {
                szText += Escaped(pBytes[n], '"');
            }
            return szText + "\"";
        }
        std::string szText = "{";
        // Stops at a zero element size, or before an element that would run past nCount.
        for (uint32_t n = 0; n < type.nCount && nElement && (n + 1) * nElement <= nCount; ++n) {
            szText += (n ? ", " : "") + Format(program, element, pBytes + n * nElement,
                                               nCount - n * nElement, false, nDepth + 1);
        }
        return szText + "}";
    }
    case TypeKind::Struct:
    case TypeKind::Union: {
        const Aggregate* pAggregate = program.FindAggregate(type.szModule, type.szTag);
        if (!pAggregate) {
            return "<incomplete type>";
        }
        std::string szText = "{";
        for (size_t n = 0; n < pAggregate->members.size(); ++n) {
            const Member& member = pAggregate->members[n];
            szText +=
                (n ? ", " : "") + member.szName + " = " +
                (member.nOffset > nCount ? std::string("<unreadable>")
                                         : Format(program, *member.pType, pBytes + member.nOffset,
                                                  nCount - member.nOffset, false, nDepth + 1));
        }
        return szText + "}";
    }
    case TypeKind::Void:
        return "void";
    case TypeKind::Function:
        // A function type is shown by its type name in braces, with no value.
        return "{" + TypeName(type) + "}";
    }
    return "?";
}

} // namespace

std::string TypeName(const Type& type) {
    return Declarator(type, "");
}

std::string FormatValue(const CdbProgram& program, const Type& type, const uint8_t* pBytes,
                        uint32_t nCount) {
    return Format(program, type, pBytes, nCount, true);
}

uint32_t TypeSize(const CdbProgram& program, const Type& type) {
    return SizeOf(program, type);
}

} // namespace zorn::sourcedebug
