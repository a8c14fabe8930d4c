// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/applescript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/folders.h"
#include "shell.h"

namespace fs = std::filesystem;

namespace vtplatform::applescript {
namespace {

// Compiles a script source and runs it, keeping a record of the shell steps, launches and trash
// moves. The source passes through tokenize(), then Parser, which yields a tree of Stmt and Expr,
// then Machine, which walks that tree. A source that does not compile is refused before Machine
// exists, so none of its statements has run. Three thrown types carry control outwards:
// CompileError from the first two stages, ScriptError for errors a try block can catch, and
// ReturnSignal for return. Run() turns each of them into an Outcome. The responder and the kept
// records are shared by the whole process under gMutex.
constexpr int kSyntaxError = -2741;
constexpr int kNotText = -1700;
constexpr int kCannotGet = -1728;
constexpr int kUndefinedVariable = -2753;
constexpr int kFinderRefused = -1743;
// Raised only when no responder is set and the process is not root; a responder's refusal raises
// kUserCancelled instead.
constexpr int kNoAdministrator = -60007;
constexpr int kFinderFailed = -10000;
constexpr size_t kKeptRecords = 64;
constexpr int kMaxNesting = 100;  // blocks, lists and the terms inside terms

// Guards gResponder and gRecords. Run() takes it in two short scopes and not while the script
// runs, so SetResponder() and TakeRecords() need not wait for a long shell step.
std::mutex gMutex;
std::shared_ptr<Responder> gResponder;
std::vector<Record> gRecords;

// ---------------------------------------------------------------- lexer

struct Token {
  // Newline is a token of its own because statements end at line ends; a line end inside a text
  // belongs to that text and yields none.
  enum class Kind { Word, Text, Amp, Open, Close, Comma, Newline, End } kind;
  std::string text;
  int line = 1;
};

// Kept apart from ScriptError: it leaves the parser before any statement runs, and only Check()
// and Run() catch it.
struct CompileError {
  Error error;
};

[[noreturn]] void refuse(int line, std::string const& what) {
  throw CompileError{{kSyntaxError, "Syntax error on line " + std::to_string(line) + ": " + what}};
}

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

// Splits the source into tokens in one pass. A carriage return outside a text counts as a control
// character and is refused, so a source with CRLF line ends does not compile.
std::vector<Token> tokenize(std::string_view src) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  while (i < src.size()) {
    char c = src[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '\n') {
      out.push_back({Token::Kind::Newline, {}, line});
      ++line;
      ++i;
    } else if (c == '"') {
      int startLine = line;
      std::string text;
      ++i;
      for (;;) {
        // Names the line where the text began, since by now the scan has reached the end of the
        // source and its line would say nothing about the missing quote.
        if (i >= src.size()) refuse(startLine, "a text is not closed by a double quote");
        char d = src[i++];
        if (d == '"') break;
        // A NUL would end the text early wherever it becomes a C string.
        if (d == '\0') refuse(line, "a text holds a NUL character");
        // Line ends within a text must be counted too, or each later error would name a line too
        // small.
        if (d == '\n') ++line;
        if (d != '\\') {
          text += d;
          continue;
        }
        if (i >= src.size()) refuse(line, "a text ends in a backslash");
        char e = src[i++];
        switch (e) {
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case 'n': text += '\n'; break;
          case 'r': text += '\r'; break;
          case 't': text += '\t'; break;
          // A backslash right before a real line end lands here as well: there is no line
          // continuation inside a text.
          default: refuse(line, std::string("unknown escape \\") + e + " in a text");
        }
      }
      out.push_back({Token::Kind::Text, std::move(text), startLine});
    } else if (isWordStart(c)) {
      size_t j = i;
      while (j < src.size() && isWordChar(src[j])) ++j;
      out.push_back({Token::Kind::Word, std::string(src.substr(i, j - i)), line});
      i = j;
    } else if (c == '&') {
      out.push_back({Token::Kind::Amp, "&", line});
      ++i;
    } else if (c == '{') {
      out.push_back({Token::Kind::Open, "{", line});
      ++i;
    } else if (c == '}') {
      out.push_back({Token::Kind::Close, "}", line});
      ++i;
    } else if (c == ',') {
      out.push_back({Token::Kind::Comma, ",", line});
      ++i;
    } else {
      std::string shown = (static_cast<unsigned char>(c) < 0x20) ? "a control character" : std::string("\"") + c + "\"";
      refuse(line, shown + " is not part of the language");
    }
  }
  // The End token is always present, so the parser's token list is never empty and peek() has a
  // last element to fall back on.
  out.push_back({Token::Kind::End, {}, line});
  return out;
}

// ---------------------------------------------------------------- syntax tree

struct Expr {
  // What parts holds depends on the kind: one operand for PosixFile and QuotedForm, two or more
  // for Concat, any number for List, none for the others. The text field is the literal of a Text
  // or the name of a Variable.
  enum class Kind { Text, Variable, PosixFile, QuotedForm, List, Concat, ApplicationSupport } kind;
  std::string text;
  std::vector<Expr> parts;
  int line = 0;
};

struct Stmt {
  // Try and Tell use body, and only Try uses handler. The name is the variable that Set assigns or
  // that receives the message in Try.
  enum class Kind { Try, Return, Set, Shell, Tell, Move } kind;
  std::string name;
  // Return, Set, Shell and Move have exactly one, which lets Machine call front() without a check;
  // Try and Tell have none.
  std::vector<Expr> expr;  // zero or one
  bool privileged = false;
  std::vector<Stmt> body;
  std::vector<Stmt> handler;
  int line = 0;
};

// These words cannot name variables or begin an ordinary expression, so a keyword in the wrong
// place is a syntax error rather than an undefined variable at run time. Matching respects case:
// Try is a usable name, try is not.
const std::set<std::string, std::less<>> kReserved = {
    "try",    "on",   "error",       "end",   "return", "set",    "to",   "do",
    "shell",  "script", "with",      "administrator", "privileges", "tell", "application",
    "move",   "trash", "POSIX",      "file",  "quoted", "form",   "of",   "path",
    "support"};

// Recursive descent over the token list, with _p as the only cursor. The finder flag passed down
// says whether the code being parsed lies in a tell block; it also travels through try blocks, so
// move is accepted in a try inside a tell.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : _t(std::move(tokens)) {}

  std::vector<Stmt> script() {
    auto body = block(false, {});
    if (peek().kind != Token::Kind::End) refuse(peek().line, "expected a statement but found " + describe(peek()));
    return body;
  }

 private:
  // Looking past the end yields the End token again, so callers may look ahead without checking
  // how many tokens remain.
  Token const& peek(size_t ahead = 0) const { return _t[std::min(_p + ahead, _t.size() - 1)]; }
  Token const& next() { return _t[std::min(_p++, _t.size() - 1)]; }

  static std::string describe(Token const& t) {
    switch (t.kind) {
      case Token::Kind::Word: return "\"" + t.text + "\"";
      case Token::Kind::Text: return "a text";
      case Token::Kind::Newline: return "the end of the line";
      case Token::Kind::End: return "the end of the script";
      default: return "\"" + t.text + "\"";
    }
  }

  // Compares the kind as well as the text, so a quoted "end" is not mistaken for the keyword.
  bool isWord(std::string_view w, size_t ahead = 0) const {
    auto const& t = peek(ahead);
    return t.kind == Token::Kind::Word && t.text == w;
  }

  void expectWord(std::string_view w) {
    if (!isWord(w)) refuse(peek().line, "expected \"" + std::string(w) + "\" but found " + describe(peek()));
    ++_p;
  }

  // The end of the script also ends a statement and is not consumed, so the last line needs no
  // line end and block() still finds the End token.
  void endOfStatement() {
    auto const& t = peek();
    if (t.kind == Token::Kind::Newline) {
      ++_p;
    } else if (t.kind != Token::Kind::End) {
      refuse(t.line, "expected the end of the line but found " + describe(t));
    }
  }

  void skipBlankLines() {
    while (peek().kind == Token::Kind::Newline) ++_p;
  }

  // Statements up to (not including) the words `until` (empty: the end).
  std::vector<Stmt> block(bool finder, std::vector<std::string_view> until) {
    std::vector<Stmt> out;
    for (;;) {
      skipBlankLines();
      if (peek().kind == Token::Kind::End) {
        if (!until.empty()) {
          std::string want;
          for (auto w : until) want += (want.empty() ? "" : " ") + std::string(w);
          refuse(peek().line, "expected \"" + want + "\" but found the end of the script");
        }
        return out;
      }
      // All the words must match in sequence. In a tell block that waits for end tell, an end try
      // does not match; it goes on to statement(), which refuses end as a statement.
      if (!until.empty()) {
        bool at = true;
        for (size_t k = 0; k < until.size(); ++k) at = at && isWord(until[k], k);
        if (at) return out;
      }
      out.push_back(statement(finder));
    }
  }

  std::string name() {
    auto const& t = peek();
    if (t.kind != Token::Kind::Word || kReserved.count(t.text)) {
      refuse(t.line, "expected a variable name but found " + describe(t));
    }
    ++_p;
    return t.text;
  }

  // Counts one level of nesting while it lives: a script nested deeper than
  // the limit is refused before it can exhaust the parser's stack.
  class Nested {
   public:
    // Statements and terms share one count. The line return quoted form of x uses three levels:
    // the statement, the quoted form and the variable. Level 100 is still accepted and the 101st
    // refused. The same bound holds for the recursion in Machine, which follows the tree built
    // here.
    Nested(Parser& p, int line) : _p(p) {
      if (_p._depth == kMaxNesting)
        refuse(line, "the script nests more than " + std::to_string(kMaxNesting) + " levels deep");
      ++_p._depth;
    }
    ~Nested() { --_p._depth; }
    Nested(Nested const&) = delete;
    Nested& operator=(Nested const&) = delete;

   private:
    Parser& _p;
  };

  Stmt statement(bool finder) {
    // Refers into _t, which does not change during parsing, so it stays valid while _p moves on.
    Token const& t = peek();
    Nested nested(*this, t.line);
    Stmt s;
    s.line = t.line;
    if (t.kind != Token::Kind::Word) refuse(t.line, "expected a statement but found " + describe(t));
    if (t.text == "try") {
      ++_p;
      s.kind = Stmt::Kind::Try;
      // The line end is checked but left in place, because block() skips it as a blank line. The
      // check is what keeps a statement from following try on the same line.
      if (peek().kind != Token::Kind::Newline) refuse(peek().line, "expected the end of the line but found " + describe(peek()));
      s.body = block(finder, {"on", "error"});
      expectWord("on");
      expectWord("error");
      s.name = name();
      if (peek().kind != Token::Kind::Newline) refuse(peek().line, "expected the end of the line but found " + describe(peek()));
      s.handler = block(finder, {"end", "try"});
      expectWord("end");
      expectWord("try");
    } else if (t.text == "return") {
      ++_p;
      s.kind = Stmt::Kind::Return;
      s.expr.push_back(expression(finder));
    } else if (t.text == "set") {
      ++_p;
      s.kind = Stmt::Kind::Set;
      s.name = name();
      expectWord("to");
      // Must come before expression(): path is a reserved word, so term() would refuse it.
      if (isWord("path")) {
        if (!finder) refuse(peek().line, "\"path to application support\" is understood only inside tell application \"Finder\"");
        ++_p;
        expectWord("to");
        expectWord("application");
        expectWord("support");
        s.expr.push_back(Expr{Expr::Kind::ApplicationSupport, {}, {}, s.line});
      } else {
        s.expr.push_back(expression(finder));
      }
    } else if (t.text == "do") {
      ++_p;
      expectWord("shell");
      expectWord("script");
      s.kind = Stmt::Kind::Shell;
      s.expr.push_back(expression(finder));
      if (isWord("with")) {
        ++_p;
        expectWord("administrator");
        expectWord("privileges");
        s.privileged = true;
      }
    } else if (t.text == "tell") {
      ++_p;
      // The finder flag is still set in a try within a tell block, so a tell hidden one level down
      // is refused too.
      if (finder) refuse(t.line, "a tell block inside a tell block is not understood");
      expectWord("application");
      if (peek().kind != Token::Kind::Text) refuse(peek().line, "expected an application name but found " + describe(peek()));
      if (peek().text != "Finder") refuse(peek().line, "only the application \"Finder\" is understood, not \"" + peek().text + "\"");
      ++_p;
      if (peek().kind != Token::Kind::Newline) refuse(peek().line, "expected the end of the line but found " + describe(peek()));
      s.kind = Stmt::Kind::Tell;
      s.body = block(true, {"end", "tell"});
      expectWord("end");
      expectWord("tell");
    } else if (t.text == "move") {
      if (!finder) refuse(t.line, "\"move\" is understood only inside tell application \"Finder\"");
      ++_p;
      s.kind = Stmt::Kind::Move;
      s.expr.push_back(expression(finder));
      expectWord("to");
      expectWord("trash");
    } else {
      refuse(t.line, "\"" + t.text + "\" is not a statement of the language");
    }
    endOfStatement();
    return s;
  }

  // A single term is returned as it is, without a Concat around it. That matters at run time: a
  // lone list or file keeps its kind, while the operands of & must all be texts.
  Expr expression(bool finder) {
    Expr first = term(finder);
    if (peek().kind != Token::Kind::Amp) return first;
    Expr cat{Expr::Kind::Concat, {}, {}, first.line};
    cat.parts.push_back(std::move(first));
    while (peek().kind == Token::Kind::Amp) {
      ++_p;
      cat.parts.push_back(term(finder));
    }
    return cat;
  }

  // POSIX file and quoted form take one term, not a whole expression, so they bind tighter than &.
  // With quoted form of "a b" & "c" only the first text is quoted, giving 'a b'c. Likewise POSIX
  // file "/x" & "y" tries to join a file to a text and fails with kNotText.
  Expr term(bool finder) {
    Token const& t = peek();
    Nested nested(*this, t.line);
    Expr e{Expr::Kind::Text, {}, {}, t.line};
    switch (t.kind) {
      case Token::Kind::Text:
        ++_p;
        e.text = t.text;
        return e;
      case Token::Kind::Open:
        ++_p;
        e.kind = Expr::Kind::List;
        if (peek().kind == Token::Kind::Close) {
          ++_p;
          return e;
        }
        // A comma must be followed by another expression, so {"a",} is refused in term() at the
        // closing brace.
        for (;;) {
          e.parts.push_back(expression(finder));
          if (peek().kind == Token::Kind::Comma) {
            ++_p;
            continue;
          }
          if (peek().kind == Token::Kind::Close) {
            ++_p;
            return e;
          }
          refuse(peek().line, "expected \",\" or \"}\" but found " + describe(peek()));
        }
      case Token::Kind::Word:
        if (t.text == "POSIX") {
          ++_p;
          expectWord("file");
          e.kind = Expr::Kind::PosixFile;
          e.parts.push_back(term(finder));
          return e;
        }
        if (t.text == "quoted") {
          ++_p;
          expectWord("form");
          expectWord("of");
          e.kind = Expr::Kind::QuotedForm;
          e.parts.push_back(term(finder));
          return e;
        }
        if (!kReserved.count(t.text)) {
          ++_p;
          e.kind = Expr::Kind::Variable;
          e.text = t.text;
          return e;
        }
        refuse(t.line, "\"" + t.text + "\" cannot begin an expression");
      default:
        refuse(t.line, "expected an expression but found " + describe(t));
    }
  }

  std::vector<Token> _t;
  size_t _p = 0;
  int _depth = 0;
};

std::vector<Stmt> compile(std::string_view source) { return Parser(tokenize(source)).script(); }

// ---------------------------------------------------------------- evaluation

struct Value {
  enum class Kind { Text, File, List } kind = Kind::Text;
  std::string text;  // the text, or the file's path
  std::vector<Value> items;
};

struct ScriptError {
  Error error;
};
// A separate type from ScriptError, so a return inside a try block passes the handler by and ends
// the whole script.
struct ReturnSignal {
  Value value;
};

[[noreturn]] void raise(int number, std::string message) { throw ScriptError{{number, std::move(message)}}; }

std::string describe(Value const& v) {
  switch (v.kind) {
    case Value::Kind::Text: return "\"" + v.text + "\"";
    case Value::Kind::File: return "file \"" + v.text + "\"";
    default: return "a list";
  }
}

std::string trimLineEnds(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Encodes byte by byte for the Path line of a .trashinfo: a space becomes %20 and a two-byte UTF-8
// letter becomes two escapes. Slashes stay as they are. The loop variable must be unsigned, or
// bytes from 0x80 up could give a negative index into hex.
std::string percentEncoded(std::string const& path) {
  static char const* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Runs one compiled script once. Variables and the answers about privileges and the Finder live in
// the object, so none of them carries over to another run. It writes into the caller's Record as
// it goes, and what happened before an error therefore stays recorded.
class Machine {
 public:
  Machine(std::shared_ptr<Responder> responder, Record& record, int log)
      : _responder(std::move(responder)), _record(record), _log(log) {
    auto root = vtplatform::folders::ActiveRoot();
    _cwd = root ? *root : fs::path("/");
  }

  void block(std::vector<Stmt> const& statements) {
    for (auto const& s : statements) statement(s);
  }

 private:
  void statement(Stmt const& s) {
    switch (s.kind) {
      case Stmt::Kind::Try:
        // Only ScriptError is caught. The handler sees the message but not the number, and effects
        // of the body before the error are not undone. An error raised in the handler goes on to
        // the next enclosing try.
        try {
          block(s.body);
        } catch (ScriptError const& e) {
          _vars[s.name] = Value{Value::Kind::Text, e.error.message, {}};
          block(s.handler);
        }
        return;
      case Stmt::Kind::Return: throw ReturnSignal{eval(s.expr.front())};
      // There is one set of variables for the run; blocks open no scope, so a name set inside a
      // try or tell is still defined after it.
      case Stmt::Kind::Set: _vars[s.name] = eval(s.expr.front()); return;
      case Stmt::Kind::Shell: shell(text(eval(s.expr.front())), s.privileged); return;
      // Entering the block asks nothing. The Finder question comes with the first command that
      // needs it, so a tell block holding only a return makes no request.
      case Stmt::Kind::Tell: block(s.body); return;
      case Stmt::Kind::Move: move(eval(s.expr.front())); return;
    }
  }

  // The one gate between values and places that need a text: files and lists are refused, not
  // converted.
  std::string text(Value const& v) {
    if (v.kind != Value::Kind::Text) raise(kNotText, "Can't make " + describe(v) + " into type text.");
    return v.text;
  }

  Value eval(Expr const& e) {
    switch (e.kind) {
      case Expr::Kind::Text: return Value{Value::Kind::Text, e.text, {}};
      case Expr::Kind::Variable: {
        auto it = _vars.find(e.text);
        if (it == _vars.end()) raise(kUndefinedVariable, "The variable " + e.text + " is not defined.");
        return it->second;
      }
      case Expr::Kind::PosixFile: return Value{Value::Kind::File, text(eval(e.parts.front())), {}};
      case Expr::Kind::QuotedForm: return Value{Value::Kind::Text, QuotedForm(text(eval(e.parts.front()))), {}};
      case Expr::Kind::List: {
        Value list{Value::Kind::List, {}, {}};
        for (auto const& p : e.parts) list.items.push_back(eval(p));
        return list;
      }
      case Expr::Kind::Concat: {
        std::string out;
        // Operands are evaluated from left to right, and the first that is not a text stops the
        // script with kNotText.
        for (auto const& p : e.parts) out += text(eval(p));
        return Value{Value::Kind::Text, std::move(out), {}};
      }
      case Expr::Kind::ApplicationSupport: {
        finder();
        auto folder = vtplatform::folders::UserApplicationSupportFolder();
        if (!folder) raise(kCannotGet, "Finder got an error: Can't get path to application support.");
        return Value{Value::Kind::File, folder->string(), {}};
      }
    }
    raise(kNotText, "unknown expression");
  }

  // Returns only when the step may run. A grant lasts for the rest of the run. A refusal is not
  // remembered, so when a try block catches it, a later privileged step asks again and adds to
  // administratorPrompts. Both failing paths record the step before raising, because shell() does
  // not get to do it.
  void authorise(ShellStep& step) {
    if (_authorised) return;
    ++_record.administratorPrompts;
    if (_responder) {
      if (_responder->grantAdministrator()) {
        _authorised = true;
        return;
      }
      _record.steps.push_back(step);
      raise(kUserCancelled, kUserCancelledMessage);
    }
    if (geteuid() == 0) {
      _authorised = true;
      return;
    }
    _record.steps.push_back(step);
    raise(kNoAdministrator, "Administrator privileges are needed for this step and there is no one to grant them.");
  }

  void shell(std::string const& body, bool privileged) {
    // The status starts at -1, so a step stopped in authorise() is recorded as not run.
    ShellStep step{body, privileged, -1};
    if (privileged) authorise(step);
    auto r = detail::RunShell(body, _cwd, _log);
    step.status = r.spawnError.empty() ? r.status : -1;
    // The step and its launches are recorded before the result is judged, so a failing command
    // shows up in the record as well.
    _record.steps.push_back(step);
    for (auto& l : r.launches) {
      l.privileged = privileged;
      _record.launches.push_back(std::move(l));
    }
    if (!r.spawnError.empty()) raise(1, "The shell could not be started: " + r.spawnError);
    if (r.status != 0) {
      std::string message = trimLineEnds(r.err);
      if (message.empty()) message = "The command exited with a non-zero status.";
      // A command that exits with 3 and writes "disk full" and a line end to standard error raises
      // error 3 with the message "disk full".
      raise(r.status, message);
    }
  }

  // Asks at most once per run and remembers both answers, unlike authorise(): after a refusal,
  // each later Finder command raises the same error without a new request. Without a responder the
  // Finder is allowed.
  void finder() {
    if (_finderAsked) {
      if (!_finderAllowed) raise(kFinderRefused, "Not authorized to send Apple events to Finder.");
      return;
    }
    _finderAsked = true;
    ++_record.finderRequests;
    _finderAllowed = !_responder || _responder->allowFinder();
    if (!_finderAllowed) raise(kFinderRefused, "Not authorized to send Apple events to Finder.");
  }

  // Works in three passes: collect the items, check that they all exist, then move them one by
  // one. A list with one missing item therefore moves nothing, while an error during the last pass
  // leaves the earlier items in the trash.
  void move(Value const& v) {
    finder();
    std::vector<fs::path> items;
    auto add = [&](Value const& item) {
      if (item.kind != Value::Kind::File) raise(kCannotGet, "Finder got an error: Can't get " + describe(item) + ".");
      items.emplace_back(item.text);
    };
    if (v.kind == Value::Kind::List) {
      for (auto const& item : v.items) add(item);
    } else {
      add(v);
    }
    for (auto const& item : items) {
      std::error_code ec;
      // Looks at the entry itself and not at a link's target, so a dangling symbolic link can
      // still be moved to the trash.
      if (!item.is_absolute() || !fs::exists(fs::symlink_status(item, ec))) {
        raise(kCannotGet, "Finder got an error: Can't get file \"" + item.string() + "\".");
      }
    }
    auto trash = TrashFolder();
    if (!trash) raise(kFinderFailed, "Finder got an error: the trash cannot be found.");
    std::error_code ec;
    // The error code is not examined here; if the parent could not be made, the lstat() below
    // fails and raises.
    fs::create_directories(trash->parent_path(), ec);
    // The trash and its two folders are real folders, never followed links.
    for (fs::path const& folder : {*trash, *trash / "files", *trash / "info"}) {
      ::mkdir(folder.c_str(), 0700);
      struct stat st {};
      // This check decides, not the result of mkdir(), which fails in the ordinary case that the
      // folder already exists. Using lstat() rather than stat() makes a symbolic link to a folder
      // count as no folder.
      if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        raise(kFinderFailed, "Finder got an error: the trash folder \"" + folder.string() + "\" is not a folder.");
      }
    }
    for (auto const& item : items) {
      std::string name = item.filename().string();
      // A path with a trailing slash has an empty last component: for "/x/Foo/" the name is taken
      // from "/x/Foo", giving Foo.
      if (name.empty()) name = item.parent_path().filename().string();
      fs::path target = *trash / "files" / name;
      fs::path info = *trash / "info" / (name + ".trashinfo");
      // The entry's name is claimed by creating its .trashinfo exclusively.
      int infoFd = -1;
      // A name is free only when both its entry in files and its .trashinfo are. If "a.txt" is
      // taken in either place, the next try is "a.txt 2" with "a.txt 2.trashinfo", then "a.txt 3".
      // Exclusive creation lets only one of several concurrent movers claim a name.
      for (int n = 2;; ++n) {
        if (!fs::exists(fs::symlink_status(target, ec))) {
          infoFd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
          if (infoFd >= 0) break;
          // Only an existing .trashinfo leads to the next number. Another error, such as a full
          // disk, would likely recur for each name, so it ends the loop.
          if (errno != EEXIST) {
            raise(kFinderFailed, "Finder got an error: \"" + item.string() + "\" could not be moved to the trash: " +
                                     std::strerror(errno) + ".");
          }
        }
        target = *trash / "files" / (name + " " + std::to_string(n));
        info = *trash / "info" / (target.filename().string() + ".trashinfo");
      }
      {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
        // The original location is written before the item moves, so an item arriving in files
        // already has its description.
        const std::string text =
            "[Trash Info]\nPath=" + percentEncoded(item.string()) + "\nDeletionDate=" + stamp + "\n";
        const bool written = ::write(infoFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int writeError = errno;
        ::close(infoFd);
        // Gives the claimed name back, or a .trashinfo without an item would remain.
        if (!written) {
          ::unlink(info.c_str());
          raise(kFinderFailed, "Finder got an error: \"" + item.string() + "\" could not be moved to the trash: " +
                                   std::strerror(writeError) + ".");
        }
      }
      std::error_code moveError;
      // Renaming moves a whole folder in one step and a symbolic link as the link itself, but
      // works only within one file system.
      fs::rename(item, target, moveError);
      if (moveError == std::errc::cross_device_link) {
        // Another file system: a whole copy first; a partial one goes again.
        moveError.clear();
        fs::copy(item, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, moveError);
        if (moveError) {
          std::error_code cleanup;
          fs::remove_all(target, cleanup);
        } else {
          // The original goes only after the copy has succeeded. If removing it fails, the
          // complete copy stays in the trash and the error is still raised.
          fs::remove_all(item, moveError);
        }
      }
      if (moveError) {
        // The .trashinfo is dropped only when nothing stands at the target. After a complete copy
        // whose original could not be removed, it stays to describe that copy.
        if (!fs::exists(fs::symlink_status(target, ec))) ::unlink(info.c_str());
        raise(kFinderFailed, "Finder got an error: \"" + item.string() + "\" could not be moved to the trash: " +
                                 moveError.message() + ".");
      }
      // Reached only after a complete move, so the record lists no item whose move failed.
      _record.trashed.push_back({item, target});
    }
  }

  std::shared_ptr<Responder> _responder;
  Record& _record;
  fs::path _cwd;
  int _log = -1;
  std::map<std::string, Value> _vars;
  bool _authorised = false;
  bool _finderAsked = false;
  bool _finderAllowed = false;
};

}  // namespace

void SetResponder(std::shared_ptr<Responder> responder) {
  std::lock_guard lock(gMutex);
  gResponder = std::move(responder);
}

// Goes no further than the parser. What shows only at run time, such as an undefined variable or a
// list where a text is needed, is not reported.
std::optional<Error> Check(std::string_view source) {
  try {
    compile(source);
    return std::nullopt;
  } catch (CompileError const& e) {
    return e.error;
  }
}

// Script and syntax errors come back in the Outcome and are not thrown to the caller. A source
// that does not compile still leaves a record, an empty one.
Outcome Run(std::string_view source, Record* record, int log) {
  Record local;
  Outcome outcome;
  std::shared_ptr<Responder> responder;
  {
    std::lock_guard lock(gMutex);
    // The copied pointer keeps this responder alive and in use until the run ends, even if
    // SetResponder() replaces it meanwhile.
    responder = gResponder;
  }
  try {
    auto program = compile(source);
    Machine machine(responder, local, log);
    try {
      machine.block(program);
      outcome.kind = Outcome::Kind::Nothing;
    } catch (ReturnSignal const& r) {
      // Only a text is handed back as such; for a file or a list the caller learns that a value
      // was returned, but not which.
      if (r.value.kind == Value::Kind::Text) {
        outcome.kind = Outcome::Kind::Text;
        outcome.text = r.value.text;
      } else {
        outcome.kind = Outcome::Kind::Value;
      }
    } catch (ScriptError const& e) {
      outcome.kind = Outcome::Kind::Failed;
      outcome.error = e.error;
    }
  } catch (CompileError const& e) {
    outcome.kind = Outcome::Kind::Failed;
    outcome.error = e.error;
  }
  {
    std::lock_guard lock(gMutex);
    gRecords.push_back(local);
    // Each run adds one record, so removing one is enough to keep the limit: the 65th pushes out
    // the oldest.
    if (gRecords.size() > kKeptRecords) gRecords.erase(gRecords.begin());
  }
  // Must follow the push above, which copies local; after this move its contents are gone.
  if (record) *record = std::move(local);
  return outcome;
}

std::vector<Record> TakeRecords() {
  std::lock_guard lock(gMutex);
  return std::exchange(gRecords, {});
}

// Only computes the path. The folders are created in Machine::move() when something is first moved
// there.
std::optional<fs::path> TrashFolder() {
  auto support = vtplatform::folders::UserApplicationSupportFolder();
  if (!support) return std::nullopt;
  return *support / "Trash";
}

// Inside single quotes the shell gives no character a special meaning, so only the quote itself
// needs care: it closes the word, adds an escaped quote and opens the word again. The text it's
// becomes 'it'\''s', and an empty text becomes '', which is still one argument.
std::string QuotedForm(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace vtplatform::applescript
