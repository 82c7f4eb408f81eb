// Variables of the source engine: where each symbol's bytes are, expressions over them (names,
// members, elements, dereference, address-of), gdb's formatting and assignment.

#include "SourceEngineDetail.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zorn::sourcedebug {

namespace {

// Caps the children shown for an array: RenderOne's nChildCount and Expand's loop both stop here,
// so an array of 5000 elements reports and lists only its first 1000.
constexpr uint32_t kMaxChildren = 1000;

// Returns the reason unchanged; RenderOne passes either the read error or the location's
// szWhyMissing, and this text becomes the displayed value of an unavailable variable.
std::string MissingText(const std::string& szWhy) {
    return szWhy;
}

// The space and address a pointer value points at.
bool PointerTarget(const Type& pointer, const std::vector<uint8_t>& bytes, MemorySpace& space,
                   uint16_t& wAddress) {
    // The address is little-endian in the first one or two bytes. A zero-sized pointer, or fewer
    // bytes than the type's size, gives no target.
    if (bytes.size() < pointer.nSize || pointer.nSize == 0) {
        return false;
    }
    // For example, bytes {0x34, 0x12} of a 2-byte pointer give 0x1234, while a 1-byte pointer
    // takes only bytes[0].
    wAddress = uint16_t(bytes[0] | (pointer.nSize > 1 ? bytes[1] << 8 : 0));
    switch (pointer.space) {
    case PointerSpace::Generic: {
        // A generic pointer's third byte selects the space by range: 0x80 and above is code, 0x60
        // to 0x7F pdata, 0x40 to 0x5F idata, and anything lower xdata.
        const uint8_t nTag = bytes[2];
        space = nTag >= 0x80   ? MemorySpace::Code
                : nTag >= 0x60 ? MemorySpace::Pdata
                : nTag >= 0x40 ? MemorySpace::Idata
                               : MemorySpace::Xdata;
        // Only code and xdata keep 16-bit addresses here; for example, 0x1234 with tag 0x40
        // resolves to idata 0x34.
        if (space != MemorySpace::Code && space != MemorySpace::Xdata) {
            wAddress &= 0xFF;
        }
        return true;
    }
    case PointerSpace::Code:
    case PointerSpace::Function:
        space = MemorySpace::Code;
        return true;
    case PointerSpace::Xdata:
        space = MemorySpace::Xdata;
        return true;
    // Data and idata pointers both resolve to MemorySpace::Idata, so reads through them use the
    // same space.
    case PointerSpace::Data:
    case PointerSpace::Idata:
        space = MemorySpace::Idata;
        return true;
    case PointerSpace::Pdata:
        space = MemorySpace::Pdata;
        return true;
    }
    // Reached only for a PointerSpace value outside the cases above.
    return false;
}

// Narrows a location to a member or element. A memory location moves its address by the offset.
// Register-byte lists and constant values keep only the bytes in [offset, offset + size), clamped
// to the bytes that exist, so a slice past the end comes out empty instead of reading out of
// range. Bit and missing locations come back unchanged.
Location Slice(const Location& whole, uint32_t nOffset, uint32_t nSize) {
    Location part = whole;
    switch (whole.kind) {
    case Location::Kind::Memory:
        // The sum wraps at 16 bits, so 0xFFFE plus offset 4 gives 0x0002.
        part.wAddress = uint16_t(whole.wAddress + nOffset);
        break;
    case Location::Kind::DataBytes:
        part.bytes.assign(whole.bytes.begin() + std::min<size_t>(nOffset, whole.bytes.size()),
                          whole.bytes.begin() +
                              std::min<size_t>(nOffset + nSize, whole.bytes.size()));
        break;
    case Location::Kind::Value:
        part.value.assign(whole.value.begin() + std::min<size_t>(nOffset, whole.value.size()),
                          whole.value.begin() +
                              std::min<size_t>(nOffset + nSize, whole.value.size()));
        break;
    default:
        break;
    }
    return part;
}

// These are the kinds accepted where an integer is required: subscripts through IntegerOf, and
// both sides of Assign. Bit and sbit-bool count as integers.
bool IsInteger(TypeKind kind) {
    return kind == TypeKind::Char || kind == TypeKind::Short || kind == TypeKind::Int ||
           kind == TypeKind::Long || kind == TypeKind::LongLong || kind == TypeKind::Bit ||
           kind == TypeKind::SbitBool;
}

// Builds a fresh type that the caller may modify: size 1 becomes char, size 2 int, and any other
// size long.
TypePtr IntType(uint32_t nSize, bool bUnsigned) {
    auto pType = std::make_shared<Type>();
    pType->kind = nSize == 1 ? TypeKind::Char : nSize == 2 ? TypeKind::Int : TypeKind::Long;
    pType->nSize = nSize;
    pType->bUnsigned = bUnsigned;
    return pType;
}

// A number as the bytes of an integer or float type.
std::vector<uint8_t> Encode(const Type& type, uint32_t nSize, bool bFloat, double dValue,
                            int64_t nValue) {
    // Produces nSize little-endian bytes. A Float target stores an IEEE single in at most the
    // first 4 bytes and leaves any extra bytes zero, converting an integer source when bFloat is
    // false.
    std::vector<uint8_t> bytes(nSize);
    if (type.kind == TypeKind::Float) {
        const float fValue = bFloat ? float(dValue) : float(nValue);
        uint32_t dwBits = 0;
        std::memcpy(&dwBits, &fValue, sizeof dwBits);
        for (uint32_t n = 0; n < 4 && n < nSize; ++n) {
            bytes[n] = uint8_t(dwBits >> (8 * n));
        }
        return bytes;
    }
    // A float going into an integer type is truncated toward zero, so -2.7 becomes -2, which is
    // stored in two's complement: 0xFE, 0xFF for nSize 2.
    const int64_t nInteger = bFloat ? int64_t(std::trunc(dValue)) : nValue;
    for (uint32_t n = 0; n < nSize; ++n) {
        // The shift is clamped at 7 bytes, so sizes above 8 repeat the top byte instead of
        // shifting by 64 bits or more.
        bytes[n] = uint8_t(uint64_t(nInteger) >> (8 * std::min<uint32_t>(n, 7)));
    }
    return bytes;
}

// A parsed expression over the engine's symbols.
class Parser {
public:
    // The parser is recursive descent over one string. It evaluates each subexpression as soon as
    // it recognizes it, reading target memory through the engine state, rather than building a
    // tree first.
    Parser(SourceEngine::State& state, const std::string& szText)
        : m_state(state), m_text(szText) {}

    // The whole text must form one unary expression. Leftover text, as in "a b", is reported as a
    // syntax error that quotes the rest.
    bool Parse(Object& result, std::string& szError) {
        if (!Unary(result, szError)) {
            return false;
        }
        Skip();
        if (m_nAt != m_text.size()) {
            szError = "A syntax error in expression, near `" + m_text.substr(m_nAt) + "'.";
            return false;
        }
        return true;
    }

private:
    void Skip() {
        while (m_nAt < m_text.size() && std::isspace(uint8_t(m_text[m_nAt]))) {
            ++m_nAt;
        }
    }
    // Skips whitespace, then matches a literal token. Postfix tries "->" before "." so that the
    // arrow is not split into two tokens.
    bool Accept(const char* szToken) {
        Skip();
        const size_t nLength = std::strlen(szToken);
        if (m_text.compare(m_nAt, nLength, szToken) == 0) {
            m_nAt += nLength;
            return true;
        }
        return false;
    }

    // The prefixes *, & and - bind right to left to the unary expression that follows, so "*&x"
    // takes x's address first and then dereferences it. Negation reads the operand's bytes at
    // once, so "-x" yields a constant and not an lvalue.
    bool Unary(Object& result, std::string& szError) {
        if (Accept("*")) {
            Object inner;
            return Unary(inner, szError) && Deref(inner, result, szError);
        }
        if (Accept("&")) {
            Object inner;
            if (!Unary(inner, szError)) {
                return false;
            }
            return AddressOf(inner, result, szError);
        }
        if (Accept("-")) {
            Object inner;
            if (!Unary(inner, szError)) {
                return false;
            }
            std::vector<uint8_t> bytes;
            if (!m_state.ReadObject(inner, bytes, szError)) {
                return false;
            }
            return Negate(inner, bytes, result, szError);
        }
        return Postfix(result, szError);
    }

    // After a primary, the operators ->, . and [] apply left to right until no operator follows.
    // "p->m" is Deref followed by MemberOf.
    bool Postfix(Object& result, std::string& szError) {
        if (!Primary(result, szError)) {
            return false;
        }
        for (;;) {
            if (Accept("->")) {
                Object target;
                if (!Deref(result, target, szError) || !MemberOf(target, result, szError)) {
                    return false;
                }
            } else if (Accept(".")) {
                // Copied because MemberOf writes result while it is still reading from whole.
                Object whole = result;
                if (!MemberOf(whole, result, szError)) {
                    return false;
                }
            } else if (Accept("[")) {
                Object index;
                // A subscript may be any unary expression, such as a[i] or a[*p]. An error raised
                // inside it keeps its own message; only a missing ']' gets the generic one.
                if (!Unary(index, szError) || !Accept("]")) {
                    szError =
                        szError.empty() ? "A syntax error in expression: missing `]'." : szError;
                    return false;
                }
                int64_t nIndex = 0;
                // The index must be integer-typed; a float subscript fails in IntegerOf with
                // "Integer value expected.".
                if (!IntegerOf(index, nIndex, szError) || !Element(result, nIndex, szError)) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }

    // A primary is a parenthesized expression, a character literal, a number or a name.
    bool Primary(Object& result, std::string& szError) {
        Skip();
        if (Accept("(")) {
            if (!Unary(result, szError) || !Accept(")")) {
                szError = szError.empty() ? "A syntax error in expression: missing `)'." : szError;
                return false;
            }
            return true;
        }
        const size_t nStart = m_nAt;
        // The body runs up to the next quote. When the body starts with a backslash, the search
        // starts after the escaped character, so the quote in '\'' is skipped.
        if (m_nAt < m_text.size() && m_text[m_nAt] == '\'') {
            // 'A', '\n', '\0'
            size_t nEnd = m_text.find('\'', m_nAt + 1 + (m_text[m_nAt + 1] == '\\' ? 2 : 0));
            if (nEnd == std::string::npos) {
                szError = "Unmatched single quote.";
                return false;
            }
            const std::string szBody = m_text.substr(m_nAt + 1, nEnd - m_nAt - 1);
            m_nAt = nEnd + 1;
            // The value is the body's first byte; an empty literal '' gives 0.
            int nChar = szBody.empty() ? 0 : uint8_t(szBody[0]);
            if (szBody.size() == 2 && szBody[0] == '\\') {
                // The table holds pairs of escape letter and character, and only a match at an
                // even index counts. For example, '\n' finds 'n' at index 0 and takes the
                // character at index 1. An unmatched escape such as '\q' gives 0.
                const std::string szEscapes = "n\nr\rt\t0\0\\\\''a\ab\b";
                const size_t nFound = szEscapes.find(szBody[1]);
                nChar = nFound != std::string::npos && nFound % 2 == 0
                            ? uint8_t(szEscapes[nFound + 1])
                            : 0;
            }
            // A character literal becomes an unsigned one-byte char constant whose name and
            // expression are the literal as written.
            result = Constant(IntType(1, false), {uint8_t(nChar)},
                              m_text.substr(nStart, m_nAt - nStart));
            result.pType = std::make_shared<Type>(*result.pType);
            return true;
        }
        // Token characters are letters, digits, '_' and '$', plus '.' only when the token starts
        // with a digit. So "1.5" stays one token, while "s.m" stops at the dot and leaves it for
        // Postfix.
        while (m_nAt < m_text.size() &&
               (std::isalnum(uint8_t(m_text[m_nAt])) || m_text[m_nAt] == '_' ||
                m_text[m_nAt] == '$' ||
                (m_text[m_nAt] == '.' && std::isdigit(uint8_t(m_text[nStart]))))) {
            ++m_nAt;
        }
        const std::string szToken = m_text.substr(nStart, m_nAt - nStart);
        if (szToken.empty()) {
            szError = "A syntax error in expression, near `" + m_text.substr(nStart) + "'.";
            return false;
        }
        // A leading digit means a number. Anything else is looked up through Lookup, which
        // searches the selected frame's locals and arguments, then file-scope and global symbols,
        // then functions.
        if (std::isdigit(uint8_t(szToken[0]))) {
            return Number(szToken, result, szError);
        }
        if (!m_state.Lookup(szToken, result)) {
            szError = "No symbol \"" + szToken + "\" in current context.";
            return false;
        }
        return true;
    }

    // A Value location carries its own bytes. ReadObject returns them, while WriteObject and
    // AddressOf refuse them.
    static Object Constant(TypePtr pType, std::vector<uint8_t> bytes, const std::string& szText) {
        Object object;
        object.szName = szText;
        object.szExpression = szText;
        object.pType = std::move(pType);
        object.where.kind = Location::Kind::Value;
        object.where.value = std::move(bytes);
        return object;
    }

    // A token containing '.', 'e' or 'E' is a 4-byte float unless it starts with "0x", so "0x1e"
    // stays hexadecimal. strtod must consume every character, so "1.5x" is invalid.
    bool Number(const std::string& szToken, Object& result, std::string& szError) {
        if (szToken.find_first_of(".eE") != std::string::npos && szToken.rfind("0x", 0) != 0) {
            char* pEnd = nullptr;
            const double dValue = std::strtod(szToken.c_str(), &pEnd);
            if (*pEnd) {
                szError = "Invalid number \"" + szToken + "\".";
                return false;
            }
            auto pFloat = std::make_shared<Type>();
            pFloat->kind = TypeKind::Float;
            pFloat->nSize = 4;
            result = Constant(pFloat, Encode(*pFloat, 4, true, dValue, 0), szToken);
            return true;
        }
        // Accepts either the 0x or the 0X prefix; OR-ing with 0x20 folds 'X' to 'x'.
        const bool bHex = szToken.size() > 2 && szToken[0] == '0' && (szToken[1] | 0x20) == 'x';
        uint64_t qwValue = 0;
        const char* pFirst = szToken.data() + (bHex ? 2 : 0);
        const char* pEnd = szToken.data() + szToken.size();
        // from_chars fails on values above 64 bits and on trailing characters, as in "12u".
        const auto [pStop, error] = std::from_chars(pFirst, pEnd, qwValue, bHex ? 16 : 10);
        if (error != std::errc() || pStop != pEnd) {
            szError = "Invalid number \"" + szToken + "\".";
            return false;
        }
        // Values up to 0x7FFF become a 2-byte int and larger ones take 4 bytes. Only values above
        // 0x7FFFFFFF are marked unsigned: 40000 is a signed 4-byte long, and 0x80000000 an
        // unsigned one. Encode keeps only the low 4 bytes of anything wider.
        const uint32_t nSize = qwValue <= 0x7FFF ? 2 : 4;
        TypePtr pType = IntType(nSize, false);
        // The type from IntType is fresh, so changing it affects only this constant.
        std::const_pointer_cast<Type>(pType)->bUnsigned = qwValue > 0x7FFFFFFF;
        result = Constant(pType, Encode(*pType, nSize, false, 0, int64_t(qwValue)), szToken);
        return true;
    }

    // For a float, the operand's 4 bytes are read and negated. For an integer, the result is a
    // signed constant of at least 2 bytes; for example, -'A' on a one-byte char becomes the 2-byte
    // int -65, stored as 0xBF, 0xFF.
    bool Negate(const Object& inner, const std::vector<uint8_t>& bytes, Object& result,
                std::string& szError) {
        if (inner.pType->kind == TypeKind::Float) {
            float fValue = 0;
            std::memcpy(&fValue, bytes.data(), 4);
            result = Constant(inner.pType, Encode(*inner.pType, 4, true, -double(fValue), 0),
                              "-" + inner.szExpression);
            return true;
        }
        int64_t nValue = 0;
        if (!IntegerOf(inner, nValue, szError)) {
            return false;
        }
        TypePtr pType = IntType(std::max<uint32_t>(inner.pType->nSize, 2), false);
        result = Constant(pType, Encode(*pType, pType->nSize, false, 0, -nValue),
                          "-" + inner.szExpression);
        return true;
    }

    // Assembles the bytes little-endian and sign-extends them unless the type is unsigned. A
    // 2-byte 0xFFFE gives -2 when signed and 65534 when unsigned. A read error keeps its own
    // message; other failures report "Integer value expected.".
    bool IntegerOf(const Object& object, int64_t& nValue, std::string& szError) {
        std::vector<uint8_t> bytes;
        if (!object.pType || !IsInteger(object.pType->kind) ||
            !m_state.ReadObject(object, bytes, szError)) {
            szError = szError.empty() ? "Integer value expected." : szError;
            return false;
        }
        uint64_t qwRaw = 0;
        for (size_t n = bytes.size(); n-- > 0;) {
            qwRaw = qwRaw << 8 | bytes[n];
        }
        const uint32_t nBits = uint32_t(bytes.size() * 8);
        // The nBits < 64 test keeps the shift below 64 bits.
        if (!object.pType->bUnsigned && nBits < 64 && (qwRaw >> (nBits - 1)) & 1) {
            qwRaw |= ~uint64_t(0) << nBits;
        }
        nValue = int64_t(qwRaw);
        return true;
    }

    // Reads a member name made of letters, digits and '_' after the dot or arrow. The whole must
    // be a struct or union whose aggregate is found by module and tag. The member's location is a
    // slice of the whole at the member's offset. An empty name matches no member.
    bool MemberOf(const Object& whole, Object& result, std::string& szError) {
        Skip();
        const size_t nStart = m_nAt;
        while (m_nAt < m_text.size() &&
               (std::isalnum(uint8_t(m_text[m_nAt])) || m_text[m_nAt] == '_')) {
            ++m_nAt;
        }
        const std::string szName = m_text.substr(nStart, m_nAt - nStart);
        if (!whole.pType ||
            (whole.pType->kind != TypeKind::Struct && whole.pType->kind != TypeKind::Union)) {
            szError = "Attempt to extract a component of a value that is not a structure.";
            return false;
        }
        const Aggregate* pAggregate =
            m_state.program.FindAggregate(whole.pType->szModule, whole.pType->szTag);
        if (pAggregate) {
            for (const Member& member : pAggregate->members) {
                if (member.szName == szName) {
                    result.szName = szName;
                    result.szExpression = whole.szExpression + "." + szName;
                    result.pType = member.pType;
                    result.where = Slice(whole.where, member.nOffset, member.pType->nSize);
                    return true;
                }
            }
        }
        szError = "There is no member named " + szName + ".";
        return false;
    }

    // An array element i lies at i times the element's TypeSize; for a 2-byte int array a, a[2] is
    // at offset 4. For a pointer, the index moves the address read from the pointer, so p[3] with
    // 2-byte targets adds 6. The object is replaced in place.
    bool Element(Object& object, int64_t nIndex, std::string& szError) {
        if (object.pType && object.pType->kind == TypeKind::Array) {
            const Type& element = *object.pType->pTarget;
            const uint32_t nSize = TypeSize(m_state.program, element);
            Object item;
            item.szName = "[" + std::to_string(nIndex) + "]";
            item.szExpression = object.szExpression + item.szName;
            item.pType = object.pType->pTarget;
            item.where = Slice(object.where, uint32_t(nIndex * nSize), nSize);
            object = item;
            return true;
        }
        if (object.pType && object.pType->kind == TypeKind::Pointer) {
            Object target;
            if (!Deref(object, target, szError)) {
                return false;
            }
            const uint32_t nSize = TypeSize(m_state.program, *target.pType);
            // The address wraps at 16 bits and keeps the space resolved by Deref.
            target.where.wAddress = uint16_t(target.where.wAddress + nIndex * nSize);
            target.szExpression = object.szExpression + "[" + std::to_string(nIndex) + "]";
            object = target;
            return true;
        }
        szError = "cannot subscript something of type `" +
                  (object.pType ? TypeName(*object.pType) : "?") + "'";
        return false;
    }

    // An array decays to its first element, so *a equals a[0]. A pointer's bytes are read and
    // resolved by PointerTarget into a memory location of the target type.
    bool Deref(const Object& pointer, Object& result, std::string& szError) {
        if (pointer.pType && pointer.pType->kind == TypeKind::Array) {
            Object element = pointer;
            return Element(element, 0, szError) && (result = element, true);
        }
        if (!pointer.pType || pointer.pType->kind != TypeKind::Pointer) {
            szError = "Attempt to take contents of a non-pointer value.";
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!m_state.ReadObject(pointer, bytes, szError)) {
            return false;
        }
        MemorySpace space = MemorySpace::Data;
        uint16_t wAddress = 0;
        if (!PointerTarget(*pointer.pType, bytes, space, wAddress)) {
            szError = "Cannot access memory through this pointer.";
            return false;
        }
        // A void target is refused with the same message as a non-pointer, after its bytes have
        // been read.
        if (pointer.pType->pTarget->kind == TypeKind::Void) {
            szError = "Attempt to take contents of a non-pointer value.";
            return false;
        }
        result.szName = "*" + pointer.szName;
        result.szExpression = "*" + pointer.szExpression;
        result.pType = pointer.pType->pTarget;
        result.where.kind = Location::Kind::Memory;
        result.where.space = space;
        result.where.wAddress = wAddress;
        return true;
    }

    // Only memory-located objects have an address. The result is a 3-byte generic pointer constant
    // whose third byte is a tag that PointerTarget decodes. Data, idata and any other unlisted
    // space get 0x40, which reads back as idata with the address cut to 8 bits.
    bool AddressOf(const Object& object, Object& result, std::string& szError) {
        if (object.where.kind != Location::Kind::Memory) {
            szError = "Attempt to take address of value not located in memory.";
            return false;
        }
        auto pPointer = std::make_shared<Type>();
        pPointer->kind = TypeKind::Pointer;
        pPointer->space = PointerSpace::Generic;
        pPointer->nSize = 3;
        pPointer->pTarget = object.pType;
        const MemorySpace space = object.where.space;
        const uint8_t nTag = space == MemorySpace::Code    ? 0x80
                             : space == MemorySpace::Pdata ? 0x60
                             : space == MemorySpace::Xdata ? 0x00
                                                           : 0x40;
        result = Constant(
            pPointer, {uint8_t(object.where.wAddress), uint8_t(object.where.wAddress >> 8), nTag},
            "&" + object.szExpression);
        return true;
    }

    // The engine state is shared with the caller. m_nAt is the cursor into m_text and only moves
    // forward.
    SourceEngine::State& m_state;
    std::string m_text;
    size_t m_nAt = 0;
};

// Decides whether RenderOne gives a variable a child handle. Structs and unions qualify when their
// aggregate is known, arrays when their count is non-zero, and pointers unless they point to void
// or a function.
bool CanExpand(const CdbProgram& program, const Type& type) {
    switch (type.kind) {
    case TypeKind::Struct:
    case TypeKind::Union:
        return program.FindAggregate(type.szModule, type.szTag) != nullptr;
    case TypeKind::Array:
        return type.nCount > 0;
    case TypeKind::Pointer:
        return type.pTarget && type.pTarget->kind != TypeKind::Void &&
               type.pTarget->kind != TypeKind::Function;
    default:
        return false;
    }
}

} // namespace

// The output is always nCount bytes, zero-filled first. Code memory comes byte by byte from
// code.At, and other spaces through port.Read. A zero count succeeds without calling the port.
bool SourceEngine::State::ReadBytes(MemorySpace space, uint16_t wAddress, uint32_t nCount,
                                    std::vector<uint8_t>& bytes) {
    bytes.assign(nCount, 0);
    if (space == MemorySpace::Code) {
        for (uint32_t n = 0; n < nCount; ++n) {
            bytes[n] = code.At(wAddress + n);
        }
        return true;
    }
    return nCount == 0 || port.Read(space, wAddress, bytes.data(), nCount);
}

namespace {

// Where the registers of an outer frame (level > 0) are. An interrupt handler saves what it
// uses on entry, and leaves the rest untouched; around a call, a function saves the registers
// it needs afterwards, and what it does not save is dead. Turns `bytes` into the stack copies;
// false when a register's value is gone.
bool FindSavedRegisters(const std::vector<FrameState>& frames, uint32_t nLevel,
                        std::vector<Location::Byte>& bytes) {
    // The callee is the frame one level further in. If the callee is an interrupt handler, its own
    // pushes hold the registers; otherwise the outer frame's pushes do. A register that is not
    // found keeps its live location under an interrupt, and otherwise makes the lookup fail.
    const FrameState& callee = frames[nLevel - 1];
    const FrameState& saver = callee.frame.bInterrupt ? callee : frames[nLevel];
    for (Location::Byte& byte : bytes) {
        const auto saved = std::find(saver.pushed.rbegin(), saver.pushed.rend(), byte.wAddress);
        if (saver.frame.bExact && saved != saver.pushed.rend()) {
            // The reverse search finds the last push of the register, and this converts it to a
            // forward slot index. For example, entry SP 0x40 and slot 2 give idata 0x43, wrapped
            // to 8 bits.
            const size_t nSlot = size_t(saver.pushed.rend() - saved) - 1;
            byte = {MemorySpace::Idata, uint16_t(uint8_t(saver.nEntrySp + 1 + nSlot))};
        } else if (!callee.frame.bInterrupt) {
            return false;
        }
    }
    return true;
}

} // namespace

// Builds a symbol's location in the given frame. When the symbol cannot be found, the object
// carries a reason in szWhyMissing instead of a location; ReadObject and RenderOne then report
// that reason.
Object SourceEngine::State::SymbolObject(const Symbol& symbol, const FrameState* pFrame) {
    Object object;
    object.szName = symbol.szName;
    object.szExpression = symbol.szName;
    object.pType = symbol.pType;
    Location& where = object.where;
    if (!symbol.pType) {
        where.szWhyMissing = "<not described: sdcc writes no type for overlaid locals of "
                             "functions that call nothing; build with --nooverlay to see them>";
        return object;
    }
    // Stack locals need an exact frame. The address is entry SP + 1 + offset in idata, cut to 8
    // bits; entry SP 0x50 and offset 2 give 0x53.
    if (symbol.bOnStack) {
        if (!pFrame || !pFrame->frame.bExact) {
            where.szWhyMissing = "<frame base unknown>";
            return object;
        }
        // The frame pointer is SP after the entry's "push _bp".
        where.kind = Location::Kind::Memory;
        where.space = MemorySpace::Idata;
        where.wAddress = uint8_t(pFrame->nEntrySp + 1 + symbol.nStackOffset);
        return object;
    }
    switch (symbol.storage) {
    case Storage::Register: {
        if (symbol.registers.empty()) {
            where.szWhyMissing = "<optimized out>";
            return object;
        }
        // r0 to r7 map into the frame's register bank, 8 bytes per bank, so r3 in bank 2 is byte
        // 19 (0x13). Without a frame, bank 0 is used.
        const uint8_t nBank = pFrame ? pFrame->nBank : 0;
        where.kind = Location::Kind::DataBytes;
        for (const std::string& szRegister : symbol.registers) {
            constexpr std::pair<const char*, uint16_t> kNamed[] = {
                {"a", 0xE0}, {"b", 0xF0}, {"dpl", 0x82}, {"dph", 0x83}};
            uint16_t wAddress = 0xFFFF;
            // OR-ing with 0x20 accepts both 'R' and 'r'.
            if (szRegister.size() == 2 && (szRegister[0] | 0x20) == 'r' && szRegister[1] >= '0' &&
                szRegister[1] <= '7') {
                wAddress = uint16_t(nBank * 8 + (szRegister[1] - '0'));
            }
            for (const auto& [szName, wSfr] : kNamed) {
                if (szRegister == szName) {
                    wAddress = wSfr;
                }
            }
            // An unknown register name makes the whole symbol missing and drops the bytes gathered
            // so far.
            if (wAddress == 0xFFFF) {
                where = {};
                where.szWhyMissing = "<in register " + szRegister + ">";
                return object;
            }
            where.bytes.push_back(
                {wAddress < 0x80 ? MemorySpace::Data : MemorySpace::Sfr, wAddress});
        }
        // In outer frames the registers now hold the callee's values, so their bytes are
        // redirected to the stack copies. If any is lost, the symbol shows "<not saved>".
        if (pFrame && pFrame->frame.nLevel > 0 &&
            !FindSavedRegisters(frames, pFrame->frame.nLevel, where.bytes)) {
            where = {};
            where.szWhyMissing = "<not saved>";
        }
        return object;
    }
    // Bit symbols with an address use a Bit location. Those without one fall through to "<address
    // not in the debug file>".
    case Storage::Bit:
    case Storage::Sbit:
        if (!symbol.bHasAddress) {
            break;
        }
        where.kind = Location::Kind::Bit;
        where.wAddress = uint16_t(symbol.dwAddress);
        return object;
    default:
        break;
    }
    if (!symbol.bHasAddress) {
        where.szWhyMissing = "<address not in the debug file>";
        return object;
    }
    where.kind = Location::Kind::Memory;
    where.wAddress = uint16_t(symbol.dwAddress);
    switch (symbol.storage) {
    case Storage::Code:
        where.space = MemorySpace::Code;
        break;
    case Storage::Xdata:
        where.space = MemorySpace::Xdata;
        break;
    case Storage::Pdata:
        where.space = MemorySpace::Pdata;
        break;
    case Storage::Idata:
        where.space = MemorySpace::Idata;
        break;
    case Storage::Sfr:
        where.space = MemorySpace::Sfr;
        break;
    // Other storage classes choose the space by address: 0x80 and above is idata, and anything
    // below is data.
    default:
        where.space = where.wAddress >= 0x80 ? MemorySpace::Idata : MemorySpace::Data;
        break;
    }
    return object;
}

// Sizes the result by the type's TypeSize. Memory is read exactly. A register list is read one
// byte at a time, then padded or truncated. A bit becomes 0 or 1 in byte 0 of at least one byte. A
// constant is copied and padded. A missing location fails with its reason.
bool SourceEngine::State::ReadObject(const Object& object, std::vector<uint8_t>& bytes,
                                     std::string& szError) {
    const uint32_t nSize = object.pType ? TypeSize(program, *object.pType) : 0;
    const Location& where = object.where;
    switch (where.kind) {
    case Location::Kind::Memory:
        if (!ReadBytes(where.space, where.wAddress, nSize, bytes)) {
            szError = "Cannot access memory at address " + std::to_string(where.wAddress);
            return false;
        }
        return true;
    case Location::Kind::DataBytes:
        bytes.clear();
        for (const Location::Byte& byte : where.bytes) {
            std::vector<uint8_t> one;
            if (!ReadBytes(byte.space, byte.wAddress, 1, one)) {
                szError = "Cannot read the registers";
                return false;
            }
            bytes.push_back(one[0]);
        }
        // Truncates or zero-pads to the type size, so a long held in two registers reads its upper
        // bytes as zero.
        bytes.resize(nSize, 0);
        return true;
    case Location::Kind::Bit: {
        const uint16_t wBit = where.wAddress;
        // Bits below 0x80 live in bytes 0x20 and up, eight per byte, so bit 0x13 is bit 3 of data
        // byte 0x22. From 0x80 up, the byte is the bit address with its low 3 bits cleared, so
        // 0x8A is bit 2 of SFR 0x88.
        const uint16_t wByte = wBit < 0x80 ? uint16_t(0x20 + wBit / 8) : uint16_t(wBit & 0xF8);
        std::vector<uint8_t> one;
        if (!ReadBytes(wByte < 0x80 ? MemorySpace::Data : MemorySpace::Sfr, wByte, 1, one)) {
            szError = "Cannot read the bit";
            return false;
        }
        bytes.assign(std::max<uint32_t>(nSize, 1), 0);
        bytes[0] = uint8_t((one[0] >> (wBit & 7)) & 1);
        return true;
    }
    case Location::Kind::Value:
        bytes = where.value;
        bytes.resize(nSize, 0);
        return true;
    case Location::Kind::Missing:
        szError = where.szWhyMissing;
        return false;
    }
    return false;
}

// Clears the child handles first, so VariableRefs handed out earlier return no children from
// Children afterwards. Memory writes take the whole byte vector but refuse code memory. Register
// lists write up to the shorter of the two lengths. Values and missing locations are not lvalues.
bool SourceEngine::State::WriteObject(const Object& object, const std::vector<uint8_t>& bytes,
                                      std::string& szError) {
    const Location& where = object.where;
    handles.clear();
    switch (where.kind) {
    case Location::Kind::Memory:
        if (where.space == MemorySpace::Code) {
            szError = "Cannot change a value in code memory.";
            return false;
        }
        if (!port.Write(where.space, where.wAddress, bytes.data(), uint32_t(bytes.size()))) {
            szError = "Cannot access memory at address " + std::to_string(where.wAddress);
            return false;
        }
        return true;
    case Location::Kind::DataBytes:
        for (size_t n = 0; n < where.bytes.size() && n < bytes.size(); ++n) {
            if (!port.Write(where.bytes[n].space, where.bytes[n].wAddress, &bytes[n], 1)) {
                szError = "Cannot write the registers";
                return false;
            }
        }
        return true;
    case Location::Kind::Bit: {
        const uint16_t wBit = where.wAddress;
        const uint16_t wByte = wBit < 0x80 ? uint16_t(0x20 + wBit / 8) : uint16_t(wBit & 0xF8);
        const MemorySpace space = wByte < 0x80 ? MemorySpace::Data : MemorySpace::Sfr;
        std::vector<uint8_t> one;
        if (!ReadBytes(space, wByte, 1, one)) {
            szError = "Cannot read the bit";
            return false;
        }
        const uint8_t nMask = uint8_t(1 << (wBit & 7));
        // Read-modify-write on the containing byte: only bit 0 of bytes[0] is used, and the other
        // seven bits are written back as read.
        const uint8_t nByte = uint8_t((bytes[0] & 1) ? one[0] | nMask : one[0] & ~nMask);
        if (!port.Write(space, wByte, &nByte, 1)) {
            szError = "Cannot write the bit";
            return false;
        }
        return true;
    }
    default:
        szError = "Left operand of assignment is not an lvalue.";
        return false;
    }
}

// Calls Unwind before using frames. Keeps the locals of the frame's function, matched by name and
// module, whose parameter flag equals bArguments. Symbols at level 1 or below are always shown.
// Deeper block locals are shown only when the line at the frame's PC is in the same scope id and
// at least as deep. The order follows program.symbols.
std::vector<Object> SourceEngine::State::FrameSymbols(uint32_t nFrame, bool bArguments) {
    Unwind();
    std::vector<Object> objects;
    if (nFrame >= frames.size() || !frames[nFrame].pFunction) {
        return objects;
    }
    const FrameState& frame = frames[nFrame];
    const LineEntry* pLine = EntryAt(frame.wPc);
    for (const Symbol& symbol : program.symbols) {
        if (symbol.scope != SymbolScope::Local || symbol.szFunction != frame.pFunction->szName ||
            symbol.szModule != frame.pFunction->szModule || symbol.bParameter != bArguments) {
            continue;
        }
        const bool bVisible =
            symbol.nLevel <= 1 || (pLine && pLine->pRecord->nLevel >= symbol.nLevel &&
                                   pLine->pRecord->nScopeId == symbol.nScopeId);
        if (bVisible) {
            objects.push_back(SymbolObject(symbol, &frame));
        }
    }
    return objects;
}

// The search order is: the selected frame's locals, then its arguments, latest-listed first; then
// a file-scope symbol of the current module; then any other non-local symbol; and finally a
// function with an entry point, as a 2-byte function-pointer constant.
bool SourceEngine::State::Lookup(const std::string& szName, Object& object) {
    Unwind();
    const FrameState* pFrame = nSelected < frames.size() ? &frames[nSelected] : nullptr;
    if (pFrame) {
        // The innermost visible block's symbol first.
        for (bool bArguments : {false, true}) {
            std::vector<Object> visible = FrameSymbols(nSelected, bArguments);
            for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
                if (it->szName == szName) {
                    object = *it;
                    return true;
                }
            }
        }
    }
    const std::string szModule = pFrame && pFrame->pFunction ? pFrame->pFunction->szModule : "";
    const Symbol* pGlobal = nullptr;
    for (const Symbol& symbol : program.symbols) {
        if (symbol.szName != szName || symbol.scope == SymbolScope::Local) {
            continue;
        }
        if (symbol.scope == SymbolScope::File && symbol.szModule == szModule) {
            object = SymbolObject(symbol, pFrame);
            return true;
        }
        // The first non-local match of any scope is kept until a Global-scope one appears; each
        // later Global replaces it, so the last Global-scope match wins.
        if (!pGlobal || symbol.scope == SymbolScope::Global) {
            pGlobal = &symbol;
        }
    }
    if (pGlobal) {
        object = SymbolObject(*pGlobal, pFrame);
        return true;
    }
    for (const Function& function : program.functions) {
        if (function.szName == szName && function.bHasEntry) {
            auto pPointer = std::make_shared<Type>();
            pPointer->kind = TypeKind::Pointer;
            pPointer->space = PointerSpace::Function;
            pPointer->nSize = 2;
            pPointer->pTarget = function.pType;
            object.szName = object.szExpression = szName;
            object.pType = pPointer;
            object.where.kind = Location::Kind::Value;
            object.where.value = {uint8_t(function.wEntry), uint8_t(function.wEntry >> 8)};
            return true;
        }
    }
    return false;
}

// An unreadable object comes back unavailable, with the read error or the location's reason as its
// value. An expandable one gets a new handle whose 1-based ref is the table size after pushing; 0
// means no children. Arrays report at most kMaxChildren, pointers one child, and aggregates their
// member count.
Variable SourceEngine::State::RenderOne(const Object& object) {
    Variable variable;
    variable.szName = object.szName;
    variable.szExpression = object.szExpression;
    variable.szType = object.pType ? TypeName(*object.pType) : "?";
    std::vector<uint8_t> bytes;
    std::string szError;
    if (!object.pType || !ReadObject(object, bytes, szError)) {
        variable.bAvailable = false;
        variable.szValue = MissingText(szError.empty() ? object.where.szWhyMissing : szError);
        return variable;
    }
    variable.szValue = FormatValue(program, *object.pType, bytes.data(), uint32_t(bytes.size()));
    if (CanExpand(program, *object.pType)) {
        Expandable entry;
        entry.parent = object;
        handles.push_back(std::move(entry));
        variable.children = VariableRef(handles.size());
        const Type& type = *object.pType;
        if (type.kind == TypeKind::Array) {
            variable.nChildCount = std::min(type.nCount, kMaxChildren);
        } else if (type.kind == TypeKind::Pointer) {
            variable.nChildCount = 1;
        } else if (const Aggregate* pAggregate = program.FindAggregate(type.szModule, type.szTag)) {
            variable.nChildCount = uint32_t(pAggregate->members.size());
        }
    }
    return variable;
}

std::vector<Variable> SourceEngine::State::Render(const std::vector<Object>& objects) {
    std::vector<Variable> variables;
    for (const Object& object : objects) {
        variables.push_back(RenderOne(object));
    }
    return variables;
}

// Uses the same location rules as Element, Deref and MemberOf, but yields every child. An array
// yields at most kMaxChildren elements. A pointer yields one target, or nothing if its bytes
// cannot be read or resolved.
std::vector<Object> SourceEngine::State::Expand(const Object& object) {
    std::vector<Object> children;
    const Type& type = *object.pType;
    std::string szError;
    if (type.kind == TypeKind::Array) {
        const uint32_t nSize = TypeSize(program, *type.pTarget);
        for (uint32_t n = 0; n < type.nCount && n < kMaxChildren; ++n) {
            Object item;
            item.szName = "[" + std::to_string(n) + "]";
            item.szExpression = object.szExpression + item.szName;
            item.pType = type.pTarget;
            item.where = Slice(object.where, n * nSize, nSize);
            children.push_back(std::move(item));
        }
    } else if (type.kind == TypeKind::Pointer) {
        Object target;
        std::vector<uint8_t> bytes;
        MemorySpace space = MemorySpace::Data;
        uint16_t wAddress = 0;
        if (ReadObject(object, bytes, szError) && PointerTarget(type, bytes, space, wAddress)) {
            target.szName = "*" + object.szName;
            target.szExpression = "*" + object.szExpression;
            target.pType = type.pTarget;
            target.where.kind = Location::Kind::Memory;
            target.where.space = space;
            target.where.wAddress = wAddress;
            children.push_back(std::move(target));
        }
    } else if (const Aggregate* pAggregate = program.FindAggregate(type.szModule, type.szTag)) {
        for (const Member& member : pAggregate->members) {
            Object item;
            item.szName = member.szName;
            item.szExpression = object.szExpression + "." + member.szName;
            item.pType = member.pType;
            item.where = Slice(object.where, member.nOffset, member.pType->nSize);
            children.push_back(std::move(item));
        }
    }
    return children;
}

// Each call pushes three list handles, for Locals, Arguments and Globals, and the table keeps
// growing until WriteObject clears it. Globals cover global symbols and the frame module's
// file-scope ones, leaving out sfr and sbit storage and names starting with "__xinit_".
std::vector<Scope> SourceEngine::State::Scopes(uint32_t nFrame) {
    std::vector<Scope> scopes;
    const auto add = [&](ScopeKind kind, const char* szName, std::vector<Object> list) {
        Expandable entry;
        entry.bList = true;
        entry.list = std::move(list);
        handles.push_back(std::move(entry));
        scopes.push_back({kind, szName, VariableRef(handles.size())});
    };
    add(ScopeKind::Locals, "Locals", FrameSymbols(nFrame, false));
    add(ScopeKind::Arguments, "Arguments", FrameSymbols(nFrame, true));
    std::vector<Object> globals;
    const FrameState* pFrame = nFrame < frames.size() ? &frames[nFrame] : nullptr;
    const std::string szModule = pFrame && pFrame->pFunction ? pFrame->pFunction->szModule : "";
    for (const Symbol& symbol : program.symbols) {
        const bool bShown = (symbol.scope == SymbolScope::Global ||
                             (symbol.scope == SymbolScope::File && symbol.szModule == szModule)) &&
                            symbol.storage != Storage::Sfr && symbol.storage != Storage::Sbit &&
                            symbol.szName.rfind("__xinit_", 0) != 0;
        if (bShown) {
            globals.push_back(SymbolObject(symbol, pFrame));
        }
    }
    add(ScopeKind::Globals, "Globals", std::move(globals));
    return scopes;
}

std::vector<Variable> SourceEngine::State::Children(VariableRef ref) {
    // Refs are 1-based indexes into handles. Zero, or a ref left over after WriteObject cleared
    // the table, gives no children.
    if (ref == 0 || ref > handles.size()) {
        return {};
    }
    // Copied out: rendering adds handles and may move the table.
    const Expandable entry = handles[ref - 1];
    return Render(entry.bList ? entry.list : Expand(entry.parent));
}

// Parses and renders the expression, then names the value after the text as typed. A parse error
// returns with bOk false. A failed read copies the displayed reason into szError.
EvalResult SourceEngine::State::Evaluate(const std::string& szExpression) {
    EvalResult result;
    Object object;
    Parser parser(*this, szExpression);
    if (!parser.Parse(object, result.szError)) {
        return result;
    }
    result.value = RenderOne(object);
    result.value.szName = szExpression;
    result.bOk = result.value.bAvailable;
    if (!result.bOk) {
        result.szError = result.value.szValue;
    }
    return result;
}

EvalResult SourceEngine::State::Assign(const std::string& szTarget, const std::string& szValue) {
    EvalResult result;
    Object target, source;
    Parser targetParser(*this, szTarget);
    if (!targetParser.Parse(target, result.szError)) {
        return result;
    }
    Parser sourceParser(*this, szValue);
    if (!sourceParser.Parse(source, result.szError)) {
        return result;
    }
    // The target's type drives the conversion. Both sides are parsed before anything is read, and
    // the source is read before the target is written.
    const Type& type = *target.pType;
    std::vector<uint8_t> sourceBytes;
    if (!ReadObject(source, sourceBytes, result.szError)) {
        return result;
    }
    const uint32_t nSize = TypeSize(program, type);
    std::vector<uint8_t> bytes;
    // Pointer to pointer copies the raw bytes resized to the target, so a 3-byte generic address
    // put into a 2-byte pointer drops its tag byte.
    if (type.kind == TypeKind::Pointer && source.pType->kind == TypeKind::Pointer) {
        // A generic address into a pointer of one space keeps the address.
        bytes = sourceBytes;
        bytes.resize(nSize, 0);
    } else if (IsInteger(type.kind) || type.kind == TypeKind::Float ||
               type.kind == TypeKind::Pointer) {
        const Type& from = *source.pType;
        double dValue = 0;
        int64_t nValue = 0;
        // A float source is read as a 4-byte single.
        const bool bFloat = from.kind == TypeKind::Float;
        if (bFloat) {
            float fValue = 0;
            std::memcpy(&fValue, sourceBytes.data(), 4);
            dValue = fValue;
        } else if (IsInteger(from.kind) || from.kind == TypeKind::Pointer) {
            // Integer sources are sign-extended unless unsigned; pointer sources never are.
            uint64_t qwRaw = 0;
            for (size_t n = sourceBytes.size(); n-- > 0;) {
                qwRaw = qwRaw << 8 | sourceBytes[n];
            }
            const uint32_t nBits = uint32_t(sourceBytes.size() * 8);
            if (!from.bUnsigned && from.kind != TypeKind::Pointer && nBits < 64 &&
                (qwRaw >> (nBits - 1)) & 1) {
                qwRaw |= ~uint64_t(0) << nBits;
            }
            nValue = int64_t(qwRaw);
        } else {
            result.szError = "Invalid cast.";
            return result;
        }
        // A bit-field wider than one bit, or one at a non-zero offset, is merged into the bytes
        // that hold it. For width 3 at offset 2 the mask is 0x1C, and the value 5 becomes 0x14
        // within those bits, leaving the others as read.
        if (type.nBitWidth && (type.nBitWidth > 1 || type.nBitOffset) &&
            target.where.kind != Location::Kind::Bit) {
            // A bit-field: the bits of the value into the bytes around it.
            std::vector<uint8_t> old;
            if (!ReadObject(target, old, result.szError)) {
                return result;
            }
            uint64_t qwOld = 0;
            for (size_t n = old.size(); n-- > 0;) {
                qwOld = qwOld << 8 | old[n];
            }
            const uint64_t qwMask = ((uint64_t(1) << type.nBitWidth) - 1) << type.nBitOffset;
            const int64_t nField = bFloat ? int64_t(dValue) : nValue;
            qwOld = (qwOld & ~qwMask) | ((uint64_t(nField) << type.nBitOffset) & qwMask);
            bytes.resize(old.size());
            for (size_t n = 0; n < old.size(); ++n) {
                bytes[n] = uint8_t(qwOld >> (8 * n));
            }
        } else {
            bytes = Encode(type, nSize, bFloat, dValue, nValue);
        }
    } else {
        result.szError = "Assignment to a " + TypeName(type) + " is not supported.";
        return result;
    }
    if (!WriteObject(target, bytes, result.szError)) {
        return result;
    }
    // Renders the target again after the write. WriteObject cleared the handles, so any children
    // ref it returns is newly allocated.
    result.value = RenderOne(target);
    result.bOk = result.value.bAvailable;
    return result;
}

} // namespace zorn::sourcedebug
