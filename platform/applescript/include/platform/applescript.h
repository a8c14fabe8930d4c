// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A small script interpreter for the installer's privileged scripts.
//
// It understands exactly this language and refuses anything else before a
// single statement runs (error -2741, "Syntax error on line N: ..."):
//
//   try                                  on error <name>      end try
//   return <expr>                        set <name> to <expr>
//   do shell script <expr> [with administrator privileges]
//   tell application "Finder"  ...  end tell
//     (inside it only: move <expr> to trash,
//                      set <name> to path to application support, return)
//
//   <expr>  := <term> { & <term> }
//   <term>  := "text" | <name> | POSIX file <term> | quoted form of <term>
//            | { [<expr> { , <expr> }] }
//
// String literals may span lines and know the escapes \" \\ \n \r \t; any
// other backslash sequence is refused. Statements end at a line end; blank
// lines and blanks at either end of a line are ignored. Keywords are lower
// case.
//
// Shell bodies run as `/bin/sh -c <body>` with a fixed PATH, in "/" (in the
// active folder root when one is set), after shell functions that give the
// BSD spellings the scripts use their meaning on this system: `cp -X` (no
// extended attributes: dropped), `ln -h` (GNU `-n`), `tar` (bsdtar, which
// also reads .zip archives) and `open -a <app> [--args ...]` (starts
// <app>/Contents/Linux-x86-64/<name> in the background and records the
// launch). A failing body raises its exit status as the error number and
// its standard error, trailing line ends removed, as the message ("The
// command exited with a non-zero status." when it wrote none).
//
// Administrator privileges: before the first step of a run that carries the
// clause, the responder is asked once. A refusal raises -128 "User manually
// cancelled the operation." at that step, which runs not at all. Without a
// responder, privileges are granted only when the process is already root;
// otherwise the step fails with -60007 and does not run.
//
// The Finder: its trash is the folder Trash (files/, info/) in the user's
// Application Support folder of the platform folder layer; moving an item
// there renames it (" 2", " 3", ... on a clash) and writes its .trashinfo.
// When the responder refuses the Finder, every Finder command raises -1743.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtplatform::applescript {

inline constexpr int kUserCancelled = -128;
inline constexpr char kUserCancelledMessage[] = "User manually cancelled the operation.";

struct Error {
  int number = 0;
  std::string message;
};

// What a run left behind.
struct Outcome {
  enum class Kind {
    Text,     // the script returned a text: `text`
    Value,    // it returned a value without a text form (a list, a file)
    Nothing,  // it ended without returning anything
    Failed,   // an error escaped it (or it did not compile): `error`
  };
  Kind kind = Kind::Nothing;
  std::string text;
  Error error;
};

struct ShellStep {
  std::string command;  // the body as the shell received it
  bool privileged = false;
  int status = 0;       // exit status; -1 when it did not run
};

struct Launch {
  std::filesystem::path application;
  std::vector<std::string> arguments;  // what followed --args
  bool privileged = false;             // the step that launched it carried the clause
};

struct TrashMove {
  std::filesystem::path item;
  std::filesystem::path inTrash;
};

struct Record {
  std::vector<ShellStep> steps;     // in order, also those refused at the prompt
  std::vector<Launch> launches;
  std::vector<TrashMove> trashed;
  int administratorPrompts = 0;
  int finderRequests = 0;
};

// Answers the questions a run may ask (tests script it).
class Responder {
 public:
  virtual ~Responder() = default;
  // The administrator prompt, at the first privileged step of a run.
  virtual bool grantAdministrator() = 0;
  // Whether the installer may send commands to the Finder.
  virtual bool allowFinder() = 0;
};

// Process-wide; null restores the system's own rule (see above).
void SetResponder(std::shared_ptr<Responder> responder);

// The compile error of a source, or nothing when it is in the language.
std::optional<Error> Check(std::string_view source);

// Compiles and runs a source. `record`, when given, receives what ran.
// `log`, when 0 or more, is open as descriptor 4 in every shell step, so a
// step appends to the run's log through it (">&4", or ">> /dev/fd/4")
// without naming the log's file.
inline constexpr int kLogDescriptor = 4;
Outcome Run(std::string_view source, Record* record = nullptr, int log = -1);

// The records of the Runs since the last call (at most the newest 64),
// oldest first.
std::vector<Record> TakeRecords();

// The Finder's trash (files/ and info/ below it); nothing when the user's
// folders cannot be found.
std::optional<std::filesystem::path> TrashFolder();

// The text as one single-quoted shell word ('\'' for each quote).
std::string QuotedForm(std::string_view text);

}  // namespace vtplatform::applescript
