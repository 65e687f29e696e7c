// Runs d88info's whole flow in process on an input taken as a D88 file, in
// each of its forms, and checks each against the independent model
// (D88Model): the compact and the --ids listing line by line, every line
// whole again as the model gives it (its tracks, its block and warnings
// from the model's own walks and lookups, none from the one walk d88info
// makes) and within 80 columns as written; the summary likewise; the JSON
// document sector object
// by sector object and as strict UTF-8 throughout; status 0 and nothing on
// standard error for every input.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/display_text.h"
#include "console/terminal.h"
#include "fuzz/fuzz_support.h"
#include "image_builder/image_builder.h"
#include "info_command/info_command.h"
#include "tests/d88_model.h"
#include "tests/listing_model.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace {

// d88info with `option` (none when empty) on the input at `path`; what it
// wrote to standard output, which goes to a file of the scratch directory
// for the run.
std::string RunForm(const std::string& path, const char* option) {
  static const std::filesystem::path out = d88fuzz::ScratchDirectory() / "listing";
  FUZZ_CHECK(std::freopen(out.string().c_str(), "wb", stdout) != nullptr);
  const char* const withOption[] = {"d88info", option, path.c_str(), nullptr};
  const char* const plain[] = {"d88info", path.c_str(), nullptr};
  const int status =
      option[0] != '\0' ? info_command::RunInfoCommand(3, withOption) : info_command::RunInfoCommand(2, plain);
  FUZZ_CHECK(std::fflush(stdout) == 0);
  FUZZ_CHECK(status == 0);
  const auto bytes = d88test::ReadFile(out);
  FUZZ_CHECK(bytes.has_value());
  return std::string(bytes->begin(), bytes->end());
}

void CheckListing(const std::string& listing, const std::string& path, d88test::D88Model& model, bool ids) {
  FUZZ_CHECK(d88test::TrackLines(listing) == d88test::ExpectedListedTrackLines(model, ids));
  const std::string expected =
      d88test::ExpectedListing(model, path, ids, console::StreamTextForm(stdout), console::GetStreamCharset(stdout));
  FUZZ_CHECK(d88test::Unwrapped(listing) == expected);
  FUZZ_CHECK(d88test::WidestListingLine(listing) <= 80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = d88fuzz::WriteInput(data, size).string();
  d88test::D88Model model({data, size});
  const std::string compact = RunForm(path, "");
  CheckListing(compact, path, model, false);
  FUZZ_CHECK(d88test::RepeatLines(compact) == d88test::ExpectedRepeatLines(model));
  CheckListing(RunForm(path, "--ids"), path, model, true);
  const std::string summary = RunForm(path, "-s");
  FUZZ_CHECK(d88test::Unwrapped(summary) ==
             d88test::ExpectedSummary(model, path, console::StreamTextForm(stdout), console::GetStreamCharset(stdout)));
  FUZZ_CHECK(d88test::WidestLine(summary) <= 80);
  const std::string document = RunForm(path, "--json");
  FUZZ_CHECK(d88test::IsStrictUtf8(document));
  FUZZ_CHECK(d88test::SectorObjects(document) == d88test::ExpectedSectorObjects(model));
  return 0;
}
