// Interpreter speed: three programs written as images and run by plovex as a
// child process, and the same programs as Lua scripts under lua5.4 and
// luajit -joff (its interpreter alone) as the yardstick, each the best of 3
// wall-clock runs. Every program checks its own answer: an image quits only
// when the answer is right, and returns from its bottom frame (a fatal error)
// otherwise; a script prints its answer for the bench to compare.
//
//   bench_interpreter BUILD_DIR     (runs BUILD_DIR/plovex)
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/heapwriter/kernel.h"

namespace {

constexpr uint32_t QuitPrimitive = 113;
constexpr uint32_t StackReserve = 4;
constexpr int Runs = 3;
constexpr double RepeatBudgetSeconds = 20;  // no further runs of one entry past this
constexpr unsigned ChildTimeLimitSeconds = 60;

constexpr int32_t FibArgument = 32;
constexpr int32_t FibAnswer = 2178309;
constexpr int32_t LoopCount = 100000000;
constexpr int32_t SendLoopCount = 10000000;
constexpr int32_t SendLoopAnswer = 6 * SendLoopCount;  // alpha: +1, beta: +2, gamma 3

// ---- Counting the instructions of assembled code ----------------------------

uint32_t instructionLength(uint8_t opcode) {
  if (opcode >= 207 && opcode <= 209) return 3;  // long jumps
  if (opcode >= 191 && opcode <= 206) return 2;  // one operand byte
  return 1;
}

uint64_t instructionsIn(const MethodAssembler &a, size_t from, size_t to) {
  uint64_t count = 0;
  for (size_t at = from; at < to; at += instructionLength(a.code[at])) count++;
  return count;
}

// A short forward jump, so that a comparison before it is fused with it.
size_t shortJumpForward(MethodAssembler &a, JumpKind kind) {
  size_t at = a.position();
  a.jump(kind, 0);
  return at;
}

void landShort(MethodAssembler &a, size_t jumpAt) {
  int32_t offset = static_cast<int32_t>(a.position()) - static_cast<int32_t>(jumpAt + 2);
  if (offset > 127) a.ok = false;
  a.code[jumpAt + 1] = static_cast<uint8_t>(offset + 128);
}

// ---- The images -------------------------------------------------------------

struct Workload {
  uint64_t bytecodes = 0;
  uint64_t sends = 0;  // sends that activate a method
};

oop method(KernelBuilder &k, const MethodAssembler &a, uint32_t args, uint32_t temps, std::vector<oop> literals) {
  MethodParts parts;
  parts.args = args;
  parts.temps = temps;
  parts.stackReserve = StackReserve;
  parts.bytecodes = a.code;
  parts.literals = std::move(literals);
  return k.compiledMethod(parts);
}

oop quitMethod(KernelBuilder &k) {
  MethodAssembler a;
  a.returnReceiver();  // runs only if the primitive fails
  MethodParts parts;
  parts.primitive = QuitPrimitive;
  parts.stackReserve = StackReserve;
  parts.bytecodes = a.code;
  return k.compiledMethod(parts);
}

// Tail of every main method: top = answer, literal expectedLiteral holds the
// right one, quitLiteral the selector quit, selfDepth is the receiver's depth
// once the answer is consumed. Quits when they are equal, else returns from
// the bottom frame. Answers the position after the quit send.
size_t checkAndQuit(MethodAssembler &a, uint32_t expectedLiteral, uint32_t quitLiteral, uint32_t selfDepth) {
  a.pushLiteral(expectedLiteral);
  a.sendSpecial(SpecialSend::Equal);
  size_t wrong = shortJumpForward(a, JumpKind::IfFalse);
  a.pushSlot(selfDepth);
  a.sendLiteral(quitLiteral, 0);
  size_t afterQuit = a.position();
  a.pop();
  landShort(a, wrong);
  a.returnReceiver();
  return afterQuit;
}

bool finish(KernelBuilder &k, std::vector<std::pair<oop, oop>> nilMethods, oop run, bool assembled,
            const std::string &path) {
  if (!assembled) {
    std::fprintf(stderr, "bench_interpreter: a method did not assemble\n");
    return false;
  }
  nilMethods.push_back({k.symbol("quit"), quitMethod(k)});
  nilMethods.push_back({k.symbol("run"), run});
  k.installMethods(k.classes.undefinedObject, nilMethods);
  k.startProcessIn(k.nil, run);
  if (writeImageFile(k.heap, path, ImageOptions{})) return true;
  std::fprintf(stderr, "bench_interpreter: cannot write %s\n", path.c_str());
  return false;
}

// nil run: nil quit.
bool writeStartupImage(const std::string &path) {
  KernelBuilder k;
  MethodAssembler a;
  a.pushSlot(3);
  a.sendLiteral(0, 0);
  a.returnReceiver();
  return finish(k, {}, method(k, a, 0, 0, {k.symbol("quit")}), a.ok, path);
}

// fib: n  ^n < 2 ifTrue: [n] ifFalse: [(self fib: n - 1) + (self fib: n - 2)]
// Answers the instruction counts of its two paths.
MethodAssembler fibMethod(uint64_t *leafPath, uint64_t *innerPath) {
  MethodAssembler m;
  m.pushSlot(3);  // n
  m.pushInteger(2);
  m.sendSpecial(SpecialSend::LessThan);
  size_t inner = shortJumpForward(m, JumpKind::IfFalse);
  size_t test = m.position();
  m.pushSlot(3);
  m.returnTop();
  size_t leafEnd = m.position();
  landShort(m, inner);
  m.pushSlot(4);  // self
  m.pushSlot(4);  // n
  m.pushInteger(1);
  m.sendSpecial(SpecialSend::Subtract);
  m.sendLiteral(0, 1);
  m.pushSlot(5);  // self, below the first result
  m.pushSlot(5);  // n
  m.pushInteger(2);
  m.sendSpecial(SpecialSend::Subtract);
  m.sendLiteral(0, 1);
  m.sendSpecial(SpecialSend::Add);
  m.returnTop();
  uint64_t head = instructionsIn(m, 0, test);
  *leafPath = head + instructionsIn(m, test, leafEnd);
  *innerPath = head + instructionsIn(m, leafEnd, m.position());
  return m;
}

// Activations of fib: n, and those that take the n < 2 path.
void fibCalls(int32_t n, uint64_t *calls, uint64_t *leaves) {
  uint64_t c0 = 1, c1 = 1, l0 = 1, l1 = 1;  // n = 0, 1
  for (int32_t i = 2; i <= n; i++) {
    uint64_t c = 1 + c1 + c0, l = l1 + l0;
    c0 = c1, c1 = c, l0 = l1, l1 = l;
  }
  *calls = n == 0 ? c0 : c1;
  *leaves = n == 0 ? l0 : l1;
}

// nil run: (self fib: 32) = 2178309 ifTrue: [self quit]
bool writeFibImage(const std::string &path, Workload *work) {
  KernelBuilder k;
  uint64_t leafPath = 0, innerPath = 0;
  MethodAssembler fib = fibMethod(&leafPath, &innerPath);
  oop fibSelector = k.symbol("fib:");
  MethodAssembler a;
  a.pushSlot(3);
  a.pushInteger(FibArgument);
  a.sendLiteral(0, 1);
  size_t afterQuit = checkAndQuit(a, 2, 1, 3);
  oop run = method(k, a, 0, 0, {fibSelector, k.symbol("quit"), smallIntFor(FibAnswer)});
  uint64_t calls = 0, leaves = 0;
  fibCalls(FibArgument, &calls, &leaves);
  work->sends = calls;
  work->bytecodes = instructionsIn(a, 0, afterQuit) + leaves * leafPath + (calls - leaves) * innerPath;
  return finish(k, {{fibSelector, method(k, fib, 1, 0, {fibSelector})}}, run, a.ok && fib.ok, path);
}

// nil run: | i | i := 0. [i < 100000000] whileTrue: [i := i + 1]. i = 100000000 ifTrue: [self quit]
bool writeLoopImage(const std::string &path, Workload *work) {
  KernelBuilder k;
  MethodAssembler a;  // i at depth 0, self at 4
  a.pushInteger(0);
  a.popIntoSlot(1);
  size_t loop = a.position();
  a.pushSlot(0);
  a.pushLiteral(0);
  a.sendSpecial(SpecialSend::LessThan);
  size_t exit = shortJumpForward(a, JumpKind::IfFalse);
  size_t body = a.position();
  a.pushSlot(0);
  a.pushInteger(1);
  a.sendSpecial(SpecialSend::Add);
  a.popIntoSlot(1);
  a.jumpBack(JumpKind::Always, loop);
  size_t done = a.position();
  landShort(a, exit);
  a.pushSlot(0);
  size_t afterQuit = checkAndQuit(a, 0, 1, 4);
  oop run = method(k, a, 0, 1, {smallIntFor(LoopCount), k.symbol("quit")});
  uint64_t n = LoopCount;
  work->bytecodes = instructionsIn(a, 0, loop) + (n + 1) * instructionsIn(a, loop, body) +
                    n * instructionsIn(a, body, done) + instructionsIn(a, done, afterQuit);
  work->sends = 0;
  return finish(k, {}, run, a.ok, path);
}

// A class of one method, with the method's instruction count.
struct OneMethodClass {
  oop instance;
  uint64_t instructions;
};

OneMethodClass oneMethodClass(KernelBuilder &k, const char *name, const char *selector, const MethodAssembler &m,
                              uint32_t args) {
  oop cls = k.makeClass(name, k.classes.object, FormatEmpty, 0);
  k.installMethods(cls, {{k.symbol(selector), method(k, m, args, 0, {})}});
  return {k.instance(cls), instructionsIn(m, 0, m.position())};
}

// A alpha: x ^x + 1, B beta: x ^x + 2, C gamma ^3.
// nil run: | i total | [i < 10000000] whileTrue:
//   [total := (b beta: (a alpha: total)) + c gamma. i := i + 1]. total = 60000000 ifTrue: [self quit]
bool writeSendsImage(const std::string &path, Workload *work) {
  KernelBuilder k;
  MethodAssembler alpha, beta, gamma;
  alpha.pushSlot(3);
  alpha.pushInteger(1);
  alpha.sendSpecial(SpecialSend::Add);
  alpha.returnTop();
  beta.pushSlot(3);
  beta.pushInteger(2);
  beta.sendSpecial(SpecialSend::Add);
  beta.returnTop();
  gamma.pushInteger(3);
  gamma.returnTop();
  OneMethodClass a = oneMethodClass(k, "BenchA", "alpha:", alpha, 1);
  OneMethodClass b = oneMethodClass(k, "BenchB", "beta:", beta, 1);
  OneMethodClass c = oneMethodClass(k, "BenchC", "gamma", gamma, 0);
  enum { Alpha, Beta, Gamma, Quit, A, B, C, Limit, Answer };
  std::vector<oop> literals = {k.symbol("alpha:"), k.symbol("beta:"), k.symbol("gamma"), k.symbol("quit"),
                               a.instance, b.instance, c.instance, smallIntFor(SendLoopCount),
                               smallIntFor(SendLoopAnswer)};
  MethodAssembler m;  // total at depth 0, i at 1, self at 5
  m.pushInteger(0);
  m.popIntoSlot(2);
  m.pushInteger(0);
  m.popIntoSlot(1);
  size_t loop = m.position();
  m.pushSlot(1);
  m.pushLiteral(Limit);
  m.sendSpecial(SpecialSend::LessThan);
  size_t exit = shortJumpForward(m, JumpKind::IfFalse);
  size_t body = m.position();
  m.pushLiteral(B);
  m.pushLiteral(A);
  m.pushSlot(2);  // total
  m.sendLiteral(Alpha, 1);
  m.sendLiteral(Beta, 1);
  m.pushLiteral(C);
  m.sendLiteral(Gamma, 0);
  m.sendSpecial(SpecialSend::Add);
  m.popIntoSlot(1);
  m.pushSlot(1);  // i
  m.pushInteger(1);
  m.sendSpecial(SpecialSend::Add);
  m.popIntoSlot(2);
  m.jumpBack(JumpKind::Always, loop);
  size_t done = m.position();
  landShort(m, exit);
  m.pushSlot(0);
  size_t afterQuit = checkAndQuit(m, Answer, Quit, 5);
  oop run = method(k, m, 0, 2, literals);
  uint64_t n = SendLoopCount;
  work->bytecodes = instructionsIn(m, 0, loop) + (n + 1) * instructionsIn(m, loop, body) +
                    n * (instructionsIn(m, body, done) + a.instructions + b.instructions + c.instructions) +
                    instructionsIn(m, done, afterQuit);
  work->sends = 3 * n;
  bool ok = m.ok && alpha.ok && beta.ok && gamma.ok;
  return finish(k, {}, run, ok, path);
}

// ---- The Lua yardstick --------------------------------------------------------

std::string fibScript() {
  return "local function fib(n)\n"
         "  if n < 2 then return n else return fib(n - 1) + fib(n - 2) end\n"
         "end\n"
         "print(fib(" + std::to_string(FibArgument) + "))\n";
}

std::string loopScript() {
  return "local i = 0\n"
         "while i < " + std::to_string(LoopCount) + " do i = i + 1 end\n"
         "print(i)\n";
}

std::string sendsScript() {
  return "local A = {}; A.__index = A; function A:alpha(x) return x + 1 end\n"
         "local B = {}; B.__index = B; function B:beta(x) return x + 2 end\n"
         "local C = {}; C.__index = C; function C:gamma() return 3 end\n"
         "local a, b, c = setmetatable({}, A), setmetatable({}, B), setmetatable({}, C)\n"
         "local i, total = 0, 0\n"
         "while i < " + std::to_string(SendLoopCount) + " do\n"
         "  total = b:beta(a:alpha(total)) + c:gamma()\n"
         "  i = i + 1\n"
         "end\n"
         "print(total)\n";
}

bool writeText(const std::string &path, const std::string &text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

bool onPath(const std::string &program) {
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ---- Running and timing ---------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct RunResult {
  bool ok = false;  // exited with status 0
  std::string output;
  std::string failure;
  double seconds = 0;
};

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    return "killed after " + std::to_string(ChildTimeLimitSeconds) + " s";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "stopped";
}

// Runs argv with stdout and stderr collected; the wall clock covers fork to
// reaping. The alarm survives exec and ends a run that never finishes.
RunResult runChild(const std::vector<std::string> &argv) {
  RunResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    result.failure = "no pipe";
    return result;
  }
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    alarm(ChildTimeLimitSeconds);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    result.failure = "cannot fork";
    return result;
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!result.ok) result.failure = describeStatus(status);
  return result;
}

std::string trimmed(const std::string &text) {
  size_t first = text.find_first_not_of(" \n\r\t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \n\r\t") - first + 1);
}

// The best of Runs runs; expected, when not empty, is the output a run must
// print. A failed run ends the series.
RunResult bestOf(const std::vector<std::string> &argv, const std::string &expected) {
  RunResult best;
  double spent = 0;
  for (int r = 0; r < Runs && spent < RepeatBudgetSeconds; r++) {
    RunResult run = runChild(argv);
    if (run.ok && !expected.empty() && trimmed(run.output) != expected) {
      run.ok = false;
      run.failure = "printed \"" + trimmed(run.output) + "\", not " + expected;
    }
    if (!run.ok) return run;
    spent += run.seconds;
    if (r == 0 || run.seconds < best.seconds) best = run;
  }
  return best;
}

// ---- The report -------------------------------------------------------------------

struct Program {
  std::string title;
  std::string image, script, answer;
  Workload work;
};

struct Yardstick {
  const char *label, *shortName;
  std::vector<std::string> command;  // the script path is appended
  bool present;
};

void printFailure(const char *who, const RunResult &run) {
  std::printf("  %-13s check FAILED (%s)\n", who, run.failure.c_str());
  std::string output = trimmed(run.output);
  size_t from = 0;
  while (from < output.size()) {
    size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    std::printf("      | %s\n", output.substr(from, end - from).c_str());
    from = end + 1;
  }
}

// Answers whether every present runtime got the right answer.
bool report(const std::string &plovex, const Program &p, const std::vector<Yardstick> &yardsticks) {
  std::printf("%s\n", p.title.c_str());
  RunResult vm = bestOf({plovex, p.image}, "");
  bool allRight = vm.ok;
  if (vm.ok) {
    std::printf("  %-13s %8.3f s   check ok   %7.1f M bytecodes/s", "plovex", vm.seconds,
                p.work.bytecodes / vm.seconds / 1e6);
    if (p.work.sends > 0)
      std::printf("   %6.2f M sends/s", p.work.sends / vm.seconds / 1e6);
    else
      std::printf("   (no real sends)");
    std::printf("\n");
  } else {
    printFailure("plovex", vm);
  }
  for (const Yardstick &y : yardsticks) {
    if (!y.present) continue;
    std::vector<std::string> command = y.command;
    command.push_back(p.script);
    RunResult run = bestOf(command, p.answer);
    allRight = allRight && run.ok;
    if (!run.ok) {
      printFailure(y.label, run);
      continue;
    }
    std::printf("  %-13s %8.3f s   check ok", y.label, run.seconds);
    if (vm.ok) std::printf("   plovex/%s = %.2f", y.shortName, vm.seconds / run.seconds);
    std::printf("\n");
  }
  std::printf("  work: %llu bytecodes, %llu sends that activate a method\n",
              static_cast<unsigned long long>(p.work.bytecodes), static_cast<unsigned long long>(p.work.sends));
  return allRight;
}

bool writePrograms(const std::string &dir, std::vector<Program> *programs) {
  Program fib{"fib(" + std::to_string(FibArgument) + ") by recursive sends", dir + "/fib.image", dir + "/fib.lua",
              std::to_string(FibAnswer), {}};
  Program loop{std::to_string(LoopCount) + " steps of a SmallInteger counting loop", dir + "/loop.image",
               dir + "/loop.lua", std::to_string(LoopCount), {}};
  Program sends{std::to_string(SendLoopCount) + " rounds of three selectors sent to three classes",
                dir + "/sends.image", dir + "/sends.lua", std::to_string(SendLoopAnswer), {}};
  bool ok = writeFibImage(fib.image, &fib.work) && writeLoopImage(loop.image, &loop.work) &&
            writeSendsImage(sends.image, &sends.work) && writeText(fib.script, fibScript()) &&
            writeText(loop.script, loopScript()) && writeText(sends.script, sendsScript());
  *programs = {fib, loop, sends};
  return ok;
}

void removeFiles(const std::string &dir, const std::vector<Program> &programs) {
  for (const Program &p : programs) {
    unlink(p.image.c_str());
    unlink(p.script.c_str());
  }
  unlink((dir + "/startup.image").c_str());
  rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BUILD_DIR\n", argv[0]);
    return 2;
  }
  std::string plovex = std::string(argv[1]) + "/plovex";
  if (access(plovex.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_interpreter: no executable %s\n", plovex.c_str());
    return 2;
  }
  char dirTemplate[] = "/tmp/plovex-bench-interpreter-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) {
    std::fprintf(stderr, "bench_interpreter: cannot make a temporary directory\n");
    return 1;
  }
  std::string dir = dirTemplate;
  std::vector<Program> programs;
  std::string startup = dir + "/startup.image";
  if (!writePrograms(dir, &programs) || !writeStartupImage(startup)) {
    removeFiles(dir, programs);
    return 1;
  }
  std::vector<Yardstick> yardsticks = {{"lua5.4", "lua5.4", {"lua5.4"}, onPath("lua5.4")},
                                       {"luajit -joff", "luajit", {"luajit", "-joff"}, onPath("luajit")}};
  std::printf("best of %d wall-clock runs; ratios are plovex time / yardstick time (above 1: plovex slower)\n", Runs);
  for (const Yardstick &y : yardsticks)
    if (!y.present)
      std::printf("%s not found: its figures are left out (scripts/install-deps.sh installs it)\n", y.shortName);
  RunResult start = bestOf({plovex, startup}, "");
  if (start.ok)
    std::printf("plovex start-up (an image that quits at once): %.1f ms, included in every plovex time\n",
                start.seconds * 1e3);
  else
    printFailure("start-up", start);
  bool allRight = start.ok;
  for (const Program &p : programs) allRight = report(plovex, p, yardsticks) && allRight;
  removeFiles(dir, programs);
  if (!allRight) std::printf("some checks FAILED: their figures are missing\n");
  return allRight ? 0 : 1;
}
