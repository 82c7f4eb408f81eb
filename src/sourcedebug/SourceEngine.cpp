#include "SourceEngine.hpp"

namespace zorn::sourcedebug {

struct SourceEngine::State {
    explicit State(TargetPort& port) : port(port) {}
    TargetPort& port;
    CdbProgram program;
};

SourceEngine::SourceEngine(TargetPort& port) : m_pState(std::make_unique<State>(port)) {}
SourceEngine::~SourceEngine() = default;
bool SourceEngine::Load(const LoadOptions&, std::string& szError, std::vector<std::string>&) {
    szError = "not yet";
    return false;
}
const CdbProgram& SourceEngine::Program() const {
    return m_pState->program;
}
StopInfo SourceEngine::Where() {
    return {};
}
BreakpointInfo SourceEngine::AddBreakpoint(const std::string&) {
    return {};
}
bool SourceEngine::DeleteBreakpoint(int) {
    return false;
}
void SourceEngine::DeleteAllBreakpoints() {}
std::vector<BreakpointInfo> SourceEngine::SetFileBreakpoints(const std::string&,
                                                             const std::vector<uint32_t>&) {
    return {};
}
std::vector<BreakpointInfo> SourceEngine::SetFunctionBreakpoints(const std::vector<std::string>&) {
    return {};
}
std::vector<BreakpointInfo> SourceEngine::Breakpoints() const {
    return {};
}
bool SourceEngine::Resolve(const std::string&, uint16_t&, SourcePosition&, std::string&) const {
    return false;
}
StopInfo SourceEngine::Continue() {
    return {};
}
StopInfo SourceEngine::Next() {
    return {};
}
StopInfo SourceEngine::Step() {
    return {};
}
StopInfo SourceEngine::Finish() {
    return {};
}
StopInfo SourceEngine::Until(const std::string&) {
    return {};
}
StopInfo SourceEngine::StepInstruction() {
    return {};
}
StopInfo SourceEngine::Restart() {
    return {};
}
void SourceEngine::Pause() {
    m_bPauseRequested = true;
    m_pState->port.Halt();
}
std::vector<Frame> SourceEngine::Backtrace(uint32_t) {
    return {};
}
bool SourceEngine::SelectFrame(uint32_t) {
    return false;
}
uint32_t SourceEngine::SelectedFrame() const {
    return 0;
}
std::vector<Scope> SourceEngine::Scopes(uint32_t) {
    return {};
}
std::vector<Variable> SourceEngine::Children(VariableRef) {
    return {};
}
std::vector<Variable> SourceEngine::Locals() {
    return {};
}
std::vector<Variable> SourceEngine::Arguments() {
    return {};
}
EvalResult SourceEngine::Evaluate(const std::string&) {
    return {};
}
EvalResult SourceEngine::Assign(const std::string&, const std::string&) {
    return {};
}
bool SourceEngine::ReadMemory(MemorySpace, uint16_t, uint32_t, std::vector<uint8_t>&) {
    return false;
}
CoreRegisters SourceEngine::Registers() {
    return {};
}
std::vector<std::string> SourceEngine::SourceLines(const std::string&) {
    return {};
}
std::optional<SourcePosition> SourceEngine::Position(uint16_t) const {
    return std::nullopt;
}
void SourceEngine::SetOutputCallback(std::function<void(std::string_view)>) {}

std::string FormatValue(const CdbProgram&, const Type&, const uint8_t*, uint32_t) {
    return {};
}
std::string TypeName(const Type&) {
    return {};
}

} // namespace zorn::sourcedebug
