/*
 * Writes the list of steps that turns staged files into final outputs, carries it out, and
 * finishes a list that an earlier process left behind. The writing side goes writeJournal,
 * applyJournal, closeJournal, in that order: the list is on disk before the first rename, and the
 * renames are on disk before the list is removed. completeInterruptedCommit is the recovering
 * side: it classifies what readJournal finds, checks the staged files' owner, then runs the same
 * applyJournal and closeJournal. Repeating a step does no harm because a missing source counts as
 * a step already taken. The state shared between processes is the directory itself.
 */
#include "commit_journal.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/diagnostics.h"
#include "core/output_names.h"
#include "core/signals.h"

namespace {

// Written as the first line and compared whole on reading, so a journal left under a different
// header is refused as unreadable rather than completed.
const char* const header = "tausens commit journal 1";
// Far above any journal a run writes (a dozen short lines).
const long maxJournalBytes = 64 << 10;
// stagedNameTemplate and isStagedName both build on this length, so the names one makes are those
// the other accepts.
const size_t randomPart = 6;  // mkostemp's XXXXXX

std::string inDir(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Whether a removed or renamed entry stays so after a crash of the system.
int syncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is saved before close, which may overwrite it.
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

// Returns 0 or an errno. A short write continues from where it stopped, an interrupted one is
// retried, and a write that accepts nothing without an error becomes EIO, so the loop cannot spin.
int writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// One step per line, the fields separated by a blank: "rename .x.Ab12Cd x" or "remove x".
// readJournal splits on whitespace, so a name that contains any would not read back.
std::string journalText(const CommitJournal& journal) {
  std::string text = std::string(header) + "\nrun " + journal.runId + "\n";
  for (const CommitStep& s : journal.steps) {
    text +=
        s.staged.empty() ? "remove " + s.final + "\n" : "rename " + s.staged + " " + s.final + "\n";
  }
  // The closing line is the mark of completeness, so it has to stay the last thing written.
  return text + "end\n";
}

bool validRunId(const std::string& id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

enum class Found { none, complete, cutOff, unreadable, notOwned };

// Reads the journal of `dir`. A journal without its last line
// was cut off while being written; one that has it but does not parse, or
// names anything but outputs and their staged files, is left alone.
Found readJournal(const std::string& dir, CommitJournal* journal, uid_t* owner) {
  // O_NOFOLLOW makes a symbolic link fail to open, which counts as unreadable, and O_NONBLOCK
  // keeps the open from waiting when the name is a FIFO.
  int fd = open(inDir(dir, journalName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Found::none : Found::unreadable;
  struct stat st;
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != geteuid()) {
    // Another user's steps would make their files this run's results.
    *owner = st.st_uid;
    close(fd);
    return Found::notOwned;
  }
  // A directory or device, or a file over the limit, is turned away before its size decides an
  // allocation.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxJournalBytes) {
    text.resize(static_cast<size_t>(st.st_size));
    ssize_t n = read(fd, &text[0], text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  } else {
    close(fd);
    return Found::unreadable;
  }
  close(fd);
  // The newline in front is part of the test, so a last line that merely finishes in "end" does
  // not count.
  bool ended = text.size() >= 5 && text.compare(text.size() - 5, 5, "\nend\n") == 0;
  std::istringstream lines(text);
  std::string line, word;
  bool parsed = std::getline(lines, line) && line == header && std::getline(lines, line);
  std::istringstream first(line);
  parsed = parsed && first >> word && word == "run" && first >> journal->runId &&
           validRunId(journal->runId);
  while (parsed && std::getline(lines, line) && line != "end") {
    std::istringstream fields(line);
    CommitStep step;
    std::string extra, output;
    fields >> word;
    if (word == "rename") {
      // The staged name must carry the final name inside it: ".x.Ab12Cd" can only become "x". A
      // journal therefore cannot move one output's file over another's.
      parsed = static_cast<bool>(fields >> step.staged >> step.final) &&
               isStagedName(step.staged, &output) && output == step.final;
    } else {
      parsed = word == "remove" && fields >> step.final && isOutputName(step.final.c_str());
    }
    // A word left over on the line invalidates the whole journal.
    parsed = parsed && !(fields >> extra);
    journal->steps.push_back(step);
  }
  // The closing line decides between the two failures: with it, a bad line means unreadable and
  // the file is kept; without it, the result is cutOff whatever the lines before it hold.
  if (parsed && ended) return Found::complete;
  return ended ? Found::unreadable : Found::cutOff;
}

// The first file a rename step of `journal` would make an output that is
// not a regular file of this user's ("" when there is none), and its owner.
std::string foreignStagedFile(const std::string& dir, const CommitJournal& journal, uid_t* owner) {
  for (const CommitStep& s : journal.steps) {
    struct stat st;
    // lstat looks at a symbolic link itself, which then fails the regular-file test, instead of at
    // its target. A staged file that is gone is passed over, since its rename may already have
    // been done.
    if (s.staged.empty() || lstat(inDir(dir, s.staged).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      *owner = st.st_uid;
      return s.staged;
    }
  }
  return "";
}

}  // namespace

std::string stagedNameTemplate(const char* name) {
  return "." + std::string(name) + "." + std::string(randomPart, 'X');
}

bool isStagedName(const std::string& file, std::string* output) {
  const size_t n = file.size();
  // The shortest match is nine characters, as in ".x.Ab12Cd": two dots, one character of name, six
  // random ones. The length test comes first because n - randomPart - 1 would wrap around for a
  // shorter string.
  if (n < randomPart + 3 || file[0] != '.' || file[n - randomPart - 1] != '.') return false;
  for (size_t i = n - randomPart; i < n; i++) {
    if (!isalnum(static_cast<unsigned char>(file[i]))) return false;
  }
  std::string name = file.substr(1, n - randomPart - 2);
  if (!isOutputName(name.c_str())) return false;
  if (output) *output = name;
  return true;
}

int writeJournal(const std::string& dir, const CommitJournal& journal) {
  const std::string path = inDir(dir, journalName);
  // O_EXCL makes an existing journal fail here with EEXIST, before the unlink below could remove
  // it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int err = writeAll(fd, journalText(journal));
  if (err == 0 && fsync(fd) != 0) err = errno;
  // The first error is the one reported; close still runs after a failed write or fsync.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = syncDirectory(dir);
  if (err != 0) unlink(path.c_str());
  return err;
}

int applyJournal(const std::string& dir, const CommitJournal& journal, int* taken) {
  if (taken) *taken = 0;
  for (size_t i = 0; i < journal.steps.size(); i++) {
    const CommitStep& s = journal.steps[i];
    const std::string final = inDir(dir, s.final);
    bool now = s.staged.empty() ? unlink(final.c_str()) == 0
                                : rename(inDir(dir, s.staged).c_str(), final.c_str()) == 0;
    // ENOENT: taken before the run died
    bool done = now || (errno == ENOENT && (s.staged.empty() || access(dir.c_str(), F_OK) == 0));
    if (!done) return static_cast<int>(i);
    if (taken && now) ++*taken;
  }
  return -1;
}

int closeJournal(const std::string& dir) {
  // The renames must be durable before the journal goes. If its removal reached the disk first, a
  // crash could leave old and new outputs mixed with nothing to say which steps remain.
  if (int err = syncDirectory(dir)) {
    printDiagnostic(
        "Error: cannot synchronise the directory '%s' after replacing the results: %s; the new "
        "results are in place but may not survive a crash of the system, and the journal '%s' "
        "is left for the next run there, which finds the commit complete\n",
        dir.c_str(), strerror(err), journalName);
    return -1;
  }
  if (unlink(inDir(dir, journalName).c_str()) != 0) {
    printDiagnostic(
        "Error: cannot remove the commit journal '%s' in '%s' after replacing the results: %s; "
        "the new results are in place, and the next run there removes the journal\n",
        journalName, dir.c_str(), strerror(errno));
    return -1;
  }
  return 0;
}

int completeInterruptedCommit(const std::string& outputDir) {
  // inDir would turn an empty name into a path under the root directory.
  const std::string dir = outputDir.empty() ? "." : outputDir;
  CommitJournal journal;
  uid_t owner = 0;
  Found found = readJournal(dir, &journal, &owner);
  if (found == Found::none) return 0;
  std::string foreign;
  // The steps are used only from a journal that parsed to its end; on a match this also sets the
  // owner that the message below prints.
  if (found == Found::complete) foreign = foreignStagedFile(dir, journal, &owner);
  if (found == Found::notOwned || !foreign.empty()) {
    const std::string what =
        foreign.empty() ? "'" + std::string(journalName) + "'"
                        : "'" + foreign + "', named by the commit journal '" + journalName + "',";
    printDiagnostic(
        "Error: %s is not a regular file of this user's (its owner is uid %u); the journal is "
        "left as it is, and nothing is run here until it is removed: run in a directory of your "
        "own\n",
        what.c_str(), static_cast<unsigned>(owner));
    return -1;
  }
  if (found == Found::cutOff) {
    // Its run renamed nothing: it died before the journal was on disk.
    unlink(inDir(dir, journalName).c_str());
    return 0;
  }
  if (found == Found::unreadable) {
    printDiagnostic(
        "Error: '%s' is not a commit journal this program can read; it is left as it is, and "
        "nothing is run here until it is removed\n",
        journalName);
    return -1;
  }
  sigset_t saved;
  // Results are kept in variables until releaseInterruptions, with no return in between, so the
  // saved mask is restored on every path.
  holdInterruptions(&saved);
  int taken = 0;
  int failed = applyJournal(dir, journal, &taken);
  // Read at once, because closeJournal and releaseInterruptions may change errno.
  int err = errno;
  // After a failed step the journal is not closed, so a later run can try the remaining steps
  // again.
  bool closed = failed < 0 && closeJournal(dir) == 0;
  releaseInterruptions(&saved);
  if (failed >= 0) {
    reportCommitStep(journal.steps[failed], err,
                     ("the results of the run " + journal.runId +
                      ", which died while committing them, stay incomplete until that is possible "
                      "(its journal '" +
                      journalName + "' names what is left)")
                         .c_str());
    return -1;
  }
  // closeJournal has already printed the reason.
  if (!closed) return -1;
  if (taken == 0) {
    // Its run had taken every step, and then could not remove the journal
    // (or died before it did).
    printDiagnostic(
        "Note: completed the commit of the run %s: its results were already in place, and its "
        "journal is removed\n",
        journal.runId.c_str());
  } else {
    printDiagnostic(
        "Note: completed the commit of the run %s, which died while replacing the results in "
        "this directory\n",
        journal.runId.c_str());
  }
  return 0;
}

// Takes the error as an argument instead of reading errno, which calls made since the failure may
// have changed. An empty staged name selects the wording for a removal, as it selects unlink in
// applyJournal.
void reportCommitStep(const CommitStep& step, int err, const char* outcome) {
  if (step.staged.empty()) {
    printDiagnostic("Error: cannot remove '%s' of an earlier run: %s; %s\n", step.final.c_str(),
                    strerror(err), outcome);
  } else {
    printDiagnostic("Error: cannot replace '%s' with the new results (in '%s'): %s; %s\n",
                    step.final.c_str(), step.staged.c_str(), strerror(err), outcome);
  }
}
