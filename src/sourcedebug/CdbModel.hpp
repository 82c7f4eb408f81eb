#pragma once
// The program as SDCC's debug file (NAME.cdb, written by `sdcc --debug`) describes it: modules,
// functions, C and assembler line addresses, symbols with their scope and storage, and types.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorn::sourcedebug {

// Where an object lives, from the symbol's address-space letter.
enum class Storage : uint8_t {
    None,          // Z: struct members and symbols without storage
    ExternalStack, // A
    InternalStack, // B: reentrant (stack-auto) locals, at SP-relative offsets
    Code,          // C, D: code memory
    Data,          // E: direct internal RAM (0x00-0x7F)
    Xdata,         // F
    Idata,         // G: indirect internal RAM (0x00-0xFF)
    Bit,           // H: bit-addressable variable (the address is a bit number)
    Sfr,           // I
    Sbit,          // J
    Pdata,         // P: one page of xdata
    Register,      // R: kept in registers R0-R7 (listed) or nowhere (empty list: optimised)
};

// The memory space a pointer points into.
enum class PointerSpace : uint8_t { Generic, Code, Xdata, Data, Idata, Pdata, Function };

enum class TypeKind : uint8_t {
    Void,
    Char,
    Short,
    Int,
    Long,
    LongLong,
    Float,
    Fixed16x16,
    Bit,
    SbitBool,
    Pointer,
    Array,
    Function,
    Struct,
    Union,
};

struct Type;
using TypePtr = std::shared_ptr<const Type>;

// One C type: a base (Char...Union) or a declarator (Pointer, Array, Function) over `pTarget`.
struct Type {
    TypeKind kind = TypeKind::Void;
    uint32_t nSize = 0; // bytes (for Bit: 1)
    bool bUnsigned = false;
    PointerSpace space = PointerSpace::Generic; // pointers
    uint32_t nCount = 0;                        // arrays: elements
    TypePtr pTarget;                            // element, pointee or return type
    std::string szTag;                          // struct/union tag...
    std::string szModule;                       // ...as the module defining it knows it
    uint8_t nBitOffset = 0, nBitWidth = 0;      // bit-fields (width 0: not a bit-field)
};

struct Member {
    std::string szName;
    uint32_t nOffset = 0;
    TypePtr pType;
};

// A struct or union definition ("T:F<module>$<tag>[...]").
struct Aggregate {
    std::string szTag;
    std::string szModule;
    bool bUnion = false;
    uint32_t nSize = 0;
    std::vector<Member> members;
};

enum class SymbolScope : uint8_t { Global, File, Local };

struct Symbol {
    std::string szName;
    SymbolScope scope = SymbolScope::Global;
    std::string szModule;    // file scope and locals: the module
    std::string szFunction;  // locals: the function
    uint32_t nLevel = 0;     // block nesting level (1: the function's outermost block)
    uint32_t nBlock = 0;     // block number within the function
    uint32_t nScopeId = 0;   // the compiler's scope number (sdcc 4: the "$id" after the level)
    bool bParameter = false; // a function parameter
    TypePtr pType;           // empty when only an address record names the symbol
    Storage storage = Storage::None;
    bool bOnStack = false;
    int32_t nStackOffset = 0;           // on stack: offset from the frame base
    std::vector<std::string> registers; // Register storage: lowest byte first
    bool bHasAddress = false;           // from the linker's address record
    uint32_t dwAddress = 0;
};

struct Function {
    std::string szName;
    std::string szModule;
    bool bGlobal = true;
    TypePtr pType; // Function type over the return type
    bool bReentrant = false;
    bool bInterrupt = false;
    uint32_t nInterrupt = 0;
    uint32_t nBank = 0; // register bank (using)
    bool bHasEntry = false, bHasExit = false;
    uint16_t wEntry = 0; // first instruction
    uint16_t wExit = 0;  // the ret/reti
};

// "L:C$file$line$level_block:addr" and "L:A$module$asmline:addr".
struct LineRecord {
    std::string szFile; // C: the source file name as sdcc saw it; A: the module
    uint32_t nLine = 0;
    uint16_t wAddress = 0;
    uint32_t nLevel = 0, nBlock = 0;
    uint32_t nScopeId = 0; // the compiler's scope number, as symbols carry it
};

struct CdbProgram {
    std::vector<std::string> modules;
    std::vector<Function> functions;
    std::vector<Symbol> symbols;
    std::vector<Aggregate> aggregates;
    std::vector<LineRecord> cLines;   // in file order
    std::vector<LineRecord> asmLines; // in file order
    // Address records for symbols the file lists nowhere else, by their full cdb name.
    std::map<std::string, uint32_t> linkerOnly;
    uint32_t nUnknownRecords = 0;

    const Function* FindFunction(const std::string& szName) const;
    const Aggregate* FindAggregate(const std::string& szModule, const std::string& szTag) const;
};

// A line the reader could not use, with its 1-based number.
struct CdbProblem {
    uint32_t nLine = 0;
    std::string szMessage;
};

} // namespace zorn::sourcedebug
