// The list of fixed failures against the manual page's DIAGNOSTICS: every
// failure of the list has an entry there that names its message and the
// status the command ends with, and every entry there is a failure of the
// list or one of the few messages that only the command prints.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/failures.h"

namespace zelk {
namespace {

// The messages of the manual's entries, each with its text: the heading's
// fixed words (a .BI heading's first argument, the rest being the name that
// follows), font changes and escapes removed.
std::map<std::string, std::string> Diagnostics() {
  std::ifstream page(ZELK_MANUAL_PAGE);
  std::string line;
  while (std::getline(page, line) && line != ".SH DIAGNOSTICS") {
  }
  std::map<std::string, std::string> entries;
  std::string* body = nullptr;
  bool heading = false;
  while (std::getline(page, line) && line.rfind(".SH", 0) != 0) {
    if (line == ".TP") {
      heading = true;
      continue;
    }
    if (heading) {
      heading = false;
      std::string text;
      if (line.rfind(".BI \"", 0) == 0)
        text = line.substr(5, line.find('"', 5) - 5);
      else if (line.rfind(".B ", 0) == 0)
        text = line.substr(3);
      for (std::string escape : {"\\-", "\\&"})
        for (size_t at; (at = text.find(escape)) != std::string::npos;)
          text.replace(at, 2, escape == "\\-" ? "-" : "");
      body = &entries[text];
      continue;
    }
    if (body) *body += line + "\n";
  }
  return entries;
}

std::string StatusText(int status) {
  if (status == kStatusInterrupted) return "status 128+";
  return "status " + std::to_string(status & 0xff);
}

TEST(FailuresTest, EveryFailureIsInTheManualWithItsStatus) {
  std::map<std::string, std::string> entries = Diagnostics();
  ASSERT_FALSE(entries.empty()) << "no DIAGNOSTICS in " << ZELK_MANUAL_PAGE;
  for (const FixedFailure* failure : kFixedFailures) {
    std::string message = failure->message;
    ASSERT_EQ(message.substr(0, 1), "\n");
    auto entry = entries.find(message.substr(1));
    ASSERT_NE(entry, entries.end()) << "not in the manual:" << message;
    EXPECT_NE(entry->second.find(StatusText(failure->status)), std::string::npos)
        << message.substr(1) << ": the manual does not give " << StatusText(failure->status);
  }
}

TEST(FailuresTest, EveryEntryOfTheManualIsAFailureOrTheCommandsOwn) {
  // What only the command prints: its usage, its notes on the -b option, and
  // a file that packing stores as failed and goes on.
  const std::set<std::string> commandsOwn = {"Call format:", "Invalid range, assuming default",
                                             "Invalid flag", "Can't open "};
  std::set<std::string> listed;
  for (const FixedFailure* failure : kFixedFailures) listed.insert(failure->message + 1);
  for (const auto& [text, body] : Diagnostics())
    EXPECT_TRUE(listed.count(text) || commandsOwn.count(text)) << "not a known message: " << text;
}

TEST(FailuresTest, EachMessageIsListedOnceAndThrownAsListed) {
  std::set<std::string> seen;
  for (const FixedFailure* failure : kFixedFailures)
    EXPECT_TRUE(seen.insert(failure->message).second) << "twice:" << failure->message;
  try {
    ThrowNotAnArchive("a.zk");
  } catch (const Failure& thrown) {
    EXPECT_EQ(std::string(thrown.what()), "\nNot an archive, not replaced: a.zk");
    EXPECT_EQ(thrown.kind(), FailureKind::kCannotCreate);
    EXPECT_EQ(thrown.status(), kStatusFatal);
  }
}

}  // namespace
}  // namespace zelk
