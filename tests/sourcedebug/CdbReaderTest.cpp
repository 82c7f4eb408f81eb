// sdcc's debug file read back: a real program's file as sdcc 4 writes it, the older scope form,
// and lines the reader must report rather than trust.

#include "CdbReader.hpp"
#include "SourceEngine.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace zorn::sourcedebug;

// Returns the whole file as text. A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& szPath) {
    std::ifstream in(szPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Linear search returning the first symbol whose name and function both match; an empty function
// matches symbols not tied to a function. The pointer refers into program.symbols.
const Symbol* FindSymbol(const CdbProgram& program, const std::string& szName,
                         const std::string& szFunction = "") {
    for (const Symbol& symbol : program.symbols) {
        if (symbol.szName == szName && symbol.szFunction == szFunction) {
            return &symbol;
        }
    }
    return nullptr;
}

// Each test gets a fresh parse of shapes.cdb from the directory the ZORN_DEBUG_PROGRAMS macro
// names.
class ShapesCdb : public ::testing::Test {
protected:
    void SetUp() override {
        program = ReadCdb(ReadText(ZORN_DEBUG_PROGRAMS "/shapes.cdb"), problems);
    }
    std::vector<CdbProblem> problems;
    CdbProgram program;
};

TEST_F(ShapesCdb, FunctionsHaveTheirEntriesAndExits) {
    // gtest builds the message only when the check fails, so problems[0] is read only when there
    // is at least one problem.
    EXPECT_TRUE(problems.empty()) << problems[0].nLine << ": " << problems[0].szMessage;
    EXPECT_EQ(program.nUnknownRecords, 0u);
    for (const char* szName : {"add", "scale", "main"}) {
        const Function* pFunction = program.FindFunction(szName);
        ASSERT_NE(pFunction, nullptr) << szName;
        EXPECT_TRUE(pFunction->bHasEntry && pFunction->bHasExit) << szName;
        // The entry address must lie below the exit address, so each function covers a non-empty
        // range.
        EXPECT_LT(pFunction->wEntry, pFunction->wExit) << szName;
        EXPECT_FALSE(pFunction->bInterrupt);
        // main is expected as void (void) and the other two as int (void).
        EXPECT_EQ(TypeName(*pFunction->pType),
                  szName == std::string("main") ? "void (void)" : "int (void)");
    }
}

TEST_F(ShapesCdb, SymbolsHaveTheirCTypesAndStorage) {
    struct Case {
        const char* szName;
        const char* szFunction;
        const char* szType;
        Storage storage;
    };
    // Each case pairs a name and its function, where empty means not in a function, with the
    // expected C type text and storage.
    const Case cases[] = {
        {"origin", "", "struct point", Storage::Data},
        {"table", "", "int [3]", Storage::Data},
        {"grid", "", "int [2][3]", Storage::Data},
        {"big", "", "long", Storage::Xdata},
        {"far_point", "", "struct point", Storage::Xdata},
        {"ratio", "", "float", Storage::Data},
        {"letter", "", "unsigned char", Storage::Data}, // sdcc 4: char is unsigned
        {"flag", "", "__bit", Storage::Bit},
        {"counter", "", "unsigned char", Storage::Data},
        {"ibuf", "", "unsigned char [4]", Storage::Idata},
        {"greeting", "", "unsigned char [3]", Storage::Code},
        {"xptr", "", "int __xdata *", Storage::Data},
        {"gptr", "", "unsigned char *", Storage::Data},
        {"word", "", "union word", Storage::Data},
        {"bits", "", "struct flags", Storage::Data},
        {"p", "scale", "struct point *", Storage::Register},
        {"result", "main", "int", Storage::Register},
        {"doubled", "main", "int", Storage::Register},
    };
    for (const Case& test : cases) {
        const Symbol* pSymbol = FindSymbol(program, test.szName, test.szFunction);
        ASSERT_NE(pSymbol, nullptr) << test.szName;
        ASSERT_TRUE(pSymbol->pType) << test.szName;
        EXPECT_EQ(TypeName(*pSymbol->pType), test.szType) << test.szName;
        EXPECT_EQ(pSymbol->storage, test.storage) << test.szName;
    }
    // Beyond type and storage, this checks scope, block level and the parameter flag. The 3-byte
    // pointer p in scale is expected in registers r5, r6 and r7.
    EXPECT_EQ(FindSymbol(program, "counter")->scope, SymbolScope::File);
    EXPECT_EQ(FindSymbol(program, "doubled", "main")->nLevel, 3u);
    EXPECT_TRUE(FindSymbol(program, "p", "scale")->bParameter);
    EXPECT_TRUE(FindSymbol(program, "k", "scale")->bParameter);
    EXPECT_FALSE(FindSymbol(program, "result", "main")->bParameter);
    EXPECT_EQ(FindSymbol(program, "p", "scale")->registers,
              (std::vector<std::string>{"r5", "r6", "r7"}));
}

TEST_F(ShapesCdb, StructsAndUnionsHaveTheirMembers) {
    // Aggregates are looked up by module and tag. point is 4 bytes with y at offset 2, after a
    // 2-byte x.
    const Aggregate* pPoint = program.FindAggregate("shapes", "point");
    ASSERT_NE(pPoint, nullptr);
    EXPECT_FALSE(pPoint->bUnion);
    EXPECT_EQ(pPoint->nSize, 4u);
    ASSERT_EQ(pPoint->members.size(), 2u);
    EXPECT_EQ(pPoint->members[1].szName, "y");
    EXPECT_EQ(pPoint->members[1].nOffset, 2u);
    const Aggregate* pWord = program.FindAggregate("shapes", "word");
    ASSERT_NE(pWord, nullptr);
    EXPECT_TRUE(pWord->bUnion);
    const Aggregate* pFlags = program.FindAggregate("shapes", "flags");
    ASSERT_NE(pFlags, nullptr);
    // The second member of flags is a bit-field starting at bit 3 and 5 bits wide.
    EXPECT_EQ(pFlags->members[1].pType->nBitOffset, 3u);
    EXPECT_EQ(pFlags->members[1].pType->nBitWidth, 5u);
}

TEST_F(ShapesCdb, LineRecordsGiveTheStatementsAddresses) {
    const Function* pMain = program.FindFunction("main");
    bool bFound = false;
    for (const LineRecord& line : program.cLines) {
        if (line.nLine == 64) { // doubled = table[i] * 2, in the loop's block
            bFound = true;
            EXPECT_EQ(line.szFile, "shapes.c");
            EXPECT_GE(line.wAddress, pMain->wEntry);
            EXPECT_LE(line.wAddress, pMain->wExit);
            EXPECT_EQ(line.nLevel, 3u);
        }
    }
    EXPECT_TRUE(bFound);
    EXPECT_FALSE(program.asmLines.empty());
}

// Older files write scopes as "$1$1" rather than "$0_0" and arrays as "DA5" without a trailing d.
// L: records give hex addresses, so ":30" puts x at 0x30, and the XG record sets f's exit to 0x48.
TEST(CdbReader, ReadsTheOlderScopeForm) {
    const std::string szText = "M:old\n"
                               "F:G$f$0$0({2}DF,SC:U),C,0,0,0,0,0\n"
                               "S:Lf$x$1$1({2}SI:S),E,0,0\n"
                               "S:G$arr$0$0({5}DA5,SC:U),F,0,0\n"
                               "L:Lf$x$1$1:30\n"
                               "L:G$arr$0$0:100\n"
                               "L:G$f$0$0:40\n"
                               "L:XG$f$0$0:48\n"
                               "L:C$old.c$7$1$1:42\n";
    std::vector<CdbProblem> problems;
    const CdbProgram program = ReadCdb(szText, problems);
    EXPECT_TRUE(problems.empty());
    const Symbol* pX = FindSymbol(program, "x", "f");
    ASSERT_NE(pX, nullptr);
    EXPECT_TRUE(pX->bHasAddress);
    EXPECT_EQ(pX->dwAddress, 0x30u);
    const Symbol* pArray = FindSymbol(program, "arr");
    ASSERT_NE(pArray, nullptr);
    EXPECT_EQ(TypeName(*pArray->pType), "unsigned char [5]");
    EXPECT_EQ(pArray->dwAddress, 0x100u);
    // Only the C$ record is a source line; the other L: records attach addresses to symbols and
    // functions.
    ASSERT_EQ(program.cLines.size(), 1u);
    EXPECT_EQ(program.cLines[0].nLine, 7u);
    EXPECT_EQ(program.cLines[0].wAddress, 0x42);
    EXPECT_EQ(program.FindFunction("f")->wExit, 0x48);
}

TEST(CdbReader, ReportsMalformedLinesByNumberAndCountsUnknownRecords) {
    const std::string szText = "M:m\n"
                               "S:G$ok$0_0$0({1}SC:U),E,0,0\n"
                               "S:G$bad$0_0$0({1}SC:U\n"
                               "Z:something new\n"
                               "L:C$m.c$x$1_0$1:10\n"
                               "S:G$arr$0_0$0({2}DAxd,SC:U),E,0,0\n"
                               "L:G$ok$0_0$0:zz\n"
                               "T:Fm$s[({0}S:S$a$0_0$0({2}SI:S),Z,0,0)\n"
                               "\n"
                               "S:Q$odd$0_0$0({1}SC:U),E,0,0\n";
    std::vector<CdbProblem> problems;
    const CdbProgram program = ReadCdb(szText, problems);
    std::vector<uint32_t> lines;
    for (const CdbProblem& problem : problems) {
        lines.push_back(problem.nLine);
        EXPECT_FALSE(problem.szMessage.empty());
    }
    EXPECT_EQ(lines, (std::vector<uint32_t>{3, 5, 6, 7, 8, 10}));
    EXPECT_EQ(program.nUnknownRecords, 1u);
    EXPECT_NE(FindSymbol(program, "ok"), nullptr);
}

// The size in braces comes first. D prefixes give pointers by space, and their sizes follow:
// generic 3, code 2, idata, pdata and data 1. DAnd gives arrays, outermost first, so DA2d,DA3d of
// 2-byte int is int [2][3] at 12 bytes.
TEST(CdbReader, TypesOfEveryKind) {
    const struct {
        const char* szText;
        const char* szName;
        uint32_t nSize;
    } cases[] = {
        {"{1}SC:S", "char", 1},
        {"{2}SI:U", "unsigned int", 2},
        {"{4}SL:S", "long", 4},
        {"{8}SI:S", "long long", 8},
        {"{4}SF:S", "float", 4},
        {"{3}DG,SC:U", "unsigned char *", 3},
        {"{2}DC,SC:S", "char __code *", 2},
        {"{1}DI,SI:S", "int __idata *", 1},
        {"{1}DP,SL:S", "long __pdata *", 1},
        {"{1}DD,SC:S", "char __data *", 1},
        {"{12}DA2d,DA3d,SI:S", "int [2][3]", 12},
        {"{3}DG,DA3d,SC:U", "unsigned char (*)[3]", 3},
        {"{2}DC,DF,SV:S", "void (*)(void)", 2},
    };
    for (const auto& test : cases) {
        std::string szError;
        const TypePtr pType = ParseCdbType(test.szText, "m", szError);
        ASSERT_TRUE(pType) << test.szText << ": " << szError;
        EXPECT_EQ(TypeName(*pType), test.szName) << test.szText;
        EXPECT_EQ(pType->nSize, test.nSize) << test.szText;
    }
    // Each malformed text must fail with a message: empty, an unclosed brace, a non-numeric size,
    // a size with no type, and unknown letters.
    for (const char* szBad : {"", "{", "{x}SC:U", "{1}", "{1}QQ:U", "{1}DZ,SC:U", "{1}SB9$:U"}) {
        std::string szError;
        EXPECT_FALSE(ParseCdbType(szBad, "m", szError)) << szBad;
        EXPECT_FALSE(szError.empty()) << szBad;
    }
}

TEST(ValueFormat, FormatsAsGdbPrintsC) {
    CdbProgram program;
    // Parses the type text and formats the given bytes against it; the parse error is not checked,
    // so each type text here must be valid.
    const auto value = [&](const char* szType, std::vector<uint8_t> bytes) {
        std::string szError;
        const TypePtr pType = ParseCdbType(szType, "m", szError);
        return FormatValue(program, *pType, bytes.data(), uint32_t(bytes.size()));
    };
    EXPECT_EQ(value("{1}SC:S", {65}), "65 'A'");
    // A signed char 0xFF prints as -1, with an octal escape for the character.
    EXPECT_EQ(value("{1}SC:S", {0xFF}), "-1 '\\377'");
    EXPECT_EQ(value("{1}SC:U", {10}), "10 '\\n'");
    // Bytes are little-endian: FC FF is 0xFFFC, or -4. A0 86 01 00 is 100000, and 00 00 C0 3F is
    // the float 1.5.
    EXPECT_EQ(value("{2}SI:S", {0xFC, 0xFF}), "-4");
    EXPECT_EQ(value("{4}SL:U", {0xA0, 0x86, 0x01, 0x00}), "100000");
    EXPECT_EQ(value("{4}SF:S", {0x00, 0x00, 0xC0, 0x3F}), "1.5");
    EXPECT_EQ(value("{6}DA3d,SI:S", {1, 0, 2, 0, 3, 0}), "{1, 2, 3}");
    // A char array ending in a NUL prints as a string, not as a list of elements.
    EXPECT_EQ(value("{3}DA3d,SC:S", {'H', 'i', 0}), "\"Hi\"");
    EXPECT_EQ(value("{2}DX,SI:S", {0x02, 0x01}), "(int __xdata *) 0x102");
    // The bit-field takes 5 bits from bit 3: 0xA8 >> 3 gives 0b10101, which is 21.
    EXPECT_EQ(value("{1}SB3$5:U", {0xA8}), "21");
}

} // namespace
