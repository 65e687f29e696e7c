// README.md's jobs, run as it shows them, so that what a new user reads
// there is what the tools do. Every indented block of the README is a job:
// its lines that begin with "$ " are the commands (a "> " line after one
// goes on with it), and the lines up to the next command are what they
// print on a UTF-8 terminal, standard output and standard error together;
// a line "..." stands for one or more lines left out. A job runs in an
// empty folder of its own, in /bin/sh, with the built tools and make_d88
// on the PATH and LC_ALL=C.UTF-8, its commands one after the other in one
// shell, and each command must end with status 0 (the README shows a
// failure with "|| echo"). A job that needs what a test cannot have (root,
// a build of the project in its source tree, a pager) is skipped, with the
// reason, as is one that runs a program this system lacks (jq).

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "d88_version.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace {

struct Command {
  std::string text;                // without its "$ ", its lines joined by line feeds
  std::vector<std::string> shown;  // the lines the README shows after it
};

struct Job {
  std::string name;  // for the test's name: the section's heading, and the job's place in it
  int line = 0;      // the job's first line in README.md
  std::vector<Command> commands;
  std::string fault;  // why the block is no job, when it is not one
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

bool Indented(const std::string& line) { return line.compare(0, 4, "    ") == 0; }
bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// A heading's words as a test name's part: letters and digits, the rest
// one underscore.
std::string NamePart(std::string_view heading) {
  std::string part;
  for (const char ch : heading) {
    if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
      part += ch;
    } else if (!part.empty() && part.back() != '_') {
      part += '_';
    }
  }
  while (!part.empty() && part.back() == '_') part.pop_back();
  return part.empty() ? "top" : part;
}

// The block of `lines` from `at` on, its indent taken off: indented lines,
// and blank ones between them.
std::vector<std::string> Block(const std::vector<std::string>& lines, std::size_t& at) {
  std::vector<std::string> block;
  while (at < lines.size()) {
    if (Indented(lines[at])) {
      block.push_back(lines[at++].substr(4));
      continue;
    }
    std::size_t next = at;
    while (next < lines.size() && Blank(lines[next])) ++next;
    if (next == at || next == lines.size() || !Indented(lines[next])) break;
    for (; at < next; ++at) block.emplace_back();
  }
  return block;
}

Job ParseJob(const std::vector<std::string>& block) {
  Job job;
  if (block.empty() || block.front().compare(0, 2, "$ ") != 0) {
    job.fault =
        "an indented block whose first line is no command (\"$ \"): " + (block.empty() ? std::string() : block.front());
    return job;
  }
  for (const std::string& line : block) {
    if (line.compare(0, 2, "$ ") == 0) {
      job.commands.push_back({line.substr(2), {}});
    } else if (line.compare(0, 2, "> ") == 0 && job.commands.back().shown.empty()) {
      job.commands.back().text += "\n" + line.substr(2);
    } else {
      job.commands.back().shown.push_back(line);
    }
  }
  return job;
}

std::vector<Job> ReadmeJobs() {
  const std::vector<std::string> lines = Lines(ReadText(D88_README));
  std::vector<Job> jobs;
  std::string heading = "top";
  int inSection = 0;
  bool afterBlank = true;
  for (std::size_t at = 0; at < lines.size();) {
    const std::string& line = lines[at];
    if (afterBlank && Indented(line)) {
      const int first = static_cast<int>(at) + 1;
      Job job = ParseJob(Block(lines, at));
      job.line = first;
      job.name = NamePart(heading) + "_" + std::to_string(++inSection);
      jobs.push_back(std::move(job));
      afterBlank = false;
      continue;
    }
    if (line.compare(0, 1, "#") == 0) {
      heading = line.substr(line.find_first_not_of('#'));
      inSection = 0;
    }
    afterBlank = Blank(line);
    ++at;
  }
  if (jobs.empty()) jobs.push_back(Job{"none", 0, {}, std::string("no job in ") + D88_README});
  return jobs;
}

// What a job's commands need that a test cannot give, by the first words of
// a command.
struct Need {
  std::string_view command;
  std::string_view reason;
};
constexpr Need kNeeds[] = {
    {"apt ", "installs Debian packages, as root"},
    {"cmake ",
     "builds, packs or installs the project in its source tree (the CI's packages, installed and windows "
     "steps do as the README says)"},
    {"(cd build/", "packs a build of the project (the CI's packages and windows steps do)"},
    {"man ", "shows a manual page through a pager (the CI's manpages step reads every page)"},
    {"xargs ", "removes an install of the project (the CI's installed step does as the README says)"},
};

// Programs a job may run that a Debian system need not have, by the name
// a command or a stage of its pipe begins with.
constexpr std::string_view kOptionalPrograms[] = {"jq"};

// Whether `text` runs `program`: as its first word or after a "| ".
bool Runs(const std::string& text, std::string_view program) {
  const std::string word = std::string(program) + " ";
  return text.compare(0, word.size(), word) == 0 || text.find("| " + word) != std::string::npos;
}

// Why `job` cannot run here; empty when it can.
std::string WhyNotRun(const Job& job) {
  for (const Command& command : job.commands) {
    for (const Need& need : kNeeds) {
      if (command.text.compare(0, need.command.size(), need.command) == 0) {
        return "\"" + command.text + "\" " + std::string(need.reason);
      }
    }
    for (const std::string_view program : kOptionalPrograms) {
      if (Runs(command.text, program) && !std::filesystem::exists("/usr/bin/" + std::string(program)) &&
          !std::filesystem::exists("/bin/" + std::string(program))) {
        return "\"" + command.text + "\" runs " + std::string(program) + ", which is not installed";
      }
    }
  }
  return {};
}

// Whether the lines `got` are what `shown` shows, a line "..." standing for
// one or more lines.
bool Matches(const std::vector<std::string>& shown, std::size_t s, const std::vector<std::string>& got, std::size_t g) {
  if (s == shown.size()) return g == got.size();
  if (shown[s].find_first_not_of(' ') != std::string::npos &&
      shown[s].substr(shown[s].find_first_not_of(' ')) == "...") {
    for (std::size_t skip = g + 1; skip <= got.size(); ++skip) {
      if (Matches(shown, s + 1, got, skip)) return true;
    }
    return false;
  }
  return g < got.size() && got[g] == shown[s] && Matches(shown, s + 1, got, g + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void PrintTo(const Job& job, std::ostream* out) { *out << "README.md line " << job.line; }

class ReadmeJob : public ::testing::TestWithParam<Job> {};

TEST_P(ReadmeJob, PrintsWhatTheReadmeShows) {
  const Job& job = GetParam();
  ASSERT_TRUE(job.fault.empty()) << "README.md line " << job.line << ": " << job.fault;
  if (const std::string why = WhyNotRun(job); !why.empty()) GTEST_SKIP() << why;
  if (!d88test::IsPosix() || d88test::UnderEmulator() || !std::filesystem::exists("/bin/sh")) {
    GTEST_SKIP() << "needs a POSIX shell and the programs run natively";
  }
  d88test::TempDir folder;
  d88test::TempDir scratch;
  const std::string statuses = (scratch / "statuses").string();
  std::string script;
  std::vector<std::string> shown;
  for (const Command& command : job.commands) {
    script += command.text + "\necho $? >>'" + statuses + "'\n";
    shown.insert(shown.end(), command.shown.begin(), command.shown.end());
  }
  d88test::RunOptions options = d88test::InDirectory(folder.path());
  options.terminal = true;
  const std::string path = std::filesystem::path(PROGCUT_PATH).parent_path().string() + ":" +
                           std::filesystem::path(MAKE_D88_PATH).parent_path().string() + ":/usr/bin:/bin";
  options.environment = {{"LC_ALL", "C.UTF-8"}, {"PATH", path}};
  const d88test::RunResult run = d88test::RunProgram("/bin/sh", {"sh", "-c", script}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(Matches(shown, 0, Lines(run.out), 0)) << "README.md line " << job.line << " shows:\n"
                                                    << Joined(shown) << "the commands printed:\n"
                                                    << run.out;
  EXPECT_EQ(ReadText(statuses), Joined(std::vector<std::string>(job.commands.size(), "0")))
      << "the status of each command in turn";
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeJob, ::testing::ValuesIn(ReadmeJobs()),
                         [](const ::testing::TestParamInfo<Job>& param) { return param.param.name; });

// The version the README names in the packages' file names is the one the
// build makes, and docs/library.md asks CMake for the minor version that
// finds it.
TEST(ReadmeVersions, AreTheBuildsVersion) {
  const std::string readme = ReadText(D88_README);
  // Any X.Y.Z, also between the underscores of a package's file name.
  const std::regex version(R"((?:^|[^0-9.])([0-9]+\.[0-9]+\.[0-9]+)(?![0-9]))");
  int named = 0;
  for (auto at = std::sregex_iterator(readme.begin(), readme.end(), version); at != std::sregex_iterator(); ++at) {
    EXPECT_EQ((*at)[1].str(), D88_VERSION);
    ++named;
  }
  EXPECT_GT(named, 0);
  const std::string minor = std::string(D88_VERSION).substr(0, std::string(D88_VERSION).rfind('.'));
  const std::string library = ReadText(D88_LIBRARY_PAGE);
  const std::regex request(R"(find_package\(d88image ([0-9.]+)\))");
  int asked = 0;
  for (auto at = std::sregex_iterator(library.begin(), library.end(), request); at != std::sregex_iterator(); ++at) {
    EXPECT_EQ((*at)[1].str(), minor);
    ++asked;
  }
  EXPECT_GT(asked, 0);
}

}  // namespace
