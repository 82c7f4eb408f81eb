#include "CdbReader.hpp"

namespace zorn::sourcedebug {

CdbProgram ReadCdb(std::string_view, std::vector<CdbProblem>&) {
    return {};
}

TypePtr ParseCdbType(std::string_view, const std::string&, std::string& szError) {
    szError = "not yet";
    return nullptr;
}

} // namespace zorn::sourcedebug
