// The replacement's directory and file calls (output_writer.h) over the
// system's, with the one call a test chooses failing, as the system fails
// it: in process, on every platform, where strace cannot reach.

#ifndef TESTS_FAILING_WRITER_H_
#define TESTS_FAILING_WRITER_H_

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "file_replacement/output_writer.h"

namespace d88test {

// The calls made so far, by name, and the one that fails: the failAt-th
// (from 1; 0 fails none), with the errno value `failure`. A failed call
// reaches nothing of the system, except a close, which closes all the same.
// `before`, where set, runs before each call is counted, with its name:
// what another process may do to the directory between two calls.
struct WriterCalls {
  int failAt = 0;
  int failure = EIO;
  std::vector<std::string> names;
  std::function<void(const std::string& name)> before;
  // The directory makes no file without a name (EOPNOTSUPP), as a file
  // system without them answers; the call is counted all the same.
  bool noUnnamedFiles = false;
  // Where the failing call is one of the directory's, what happens as it
  // is made, given the name in the directory that it names (for a rename,
  // the one renamed; none for the file without a name): another run taking
  // that name a moment before, a signal arriving.
  std::function<void(const std::filesystem::path&)> meanwhile;

  // Counts the call `name`; true when it is the one to fail.
  bool Fails(const char* name) {
    if (before) before(name);
    names.emplace_back(name);
    return static_cast<int>(names.size()) == failAt;
  }
};

class FailingFile : public file_replacement::OutputFile {
 public:
  FailingFile(std::unique_ptr<file_replacement::OutputFile> file, WriterCalls& log)
      : real(std::move(file)), calls(log) {}

  bool Stat(file_replacement::FileFacts& facts) const override { return !calls.Fails("Stat") && real->Stat(facts); }
  bool IsTerminal() const override { return real->IsTerminal(); }
  bool SetOwner(std::uint32_t owner, std::uint32_t group) override {
    return !calls.Fails("SetOwner") && real->SetOwner(owner, group);
  }
  bool SetMode(std::uint32_t mode) override { return !calls.Fails("SetMode") && real->SetMode(mode); }
  bool CopyAttributesFrom(const file_replacement::OutputFile& old) override {
    return !calls.Fails("CopyAttributesFrom") && real->CopyAttributesFrom(Real(old));
  }
  bool CopyFlagsFrom(const file_replacement::OutputFile& old) override {
    return !calls.Fails("CopyFlagsFrom") && real->CopyFlagsFrom(Real(old));
  }
  file_replacement::Reserve ReserveSpace(std::int64_t size) override {
    return calls.Fails("ReserveSpace") ? file_replacement::Reserve::kFailed : real->ReserveSpace(size);
  }
  bool WriteAll(std::span<const std::uint8_t> bytes) override {
    return !calls.Fails("WriteAll") && real->WriteAll(bytes);
  }
  bool Truncate(std::int64_t size) override { return !calls.Fails("Truncate") && real->Truncate(size); }
  bool Sync() override { return !calls.Fails("Sync") && real->Sync(); }
  bool Close() override {
    const bool closed = real->Close();
    return !calls.Fails("Close") && closed;
  }

  int Descriptor() const override { return real->Descriptor(); }

  // The system's file under `file`, a FailingFile.
  static file_replacement::OutputFile& Real(file_replacement::OutputFile& file) {
    return *static_cast<FailingFile&>(file).real;
  }
  static const file_replacement::OutputFile& Real(const file_replacement::OutputFile& file) {
    return *static_cast<const FailingFile&>(file).real;
  }

 private:
  std::unique_ptr<file_replacement::OutputFile> real;
  WriterCalls& calls;
};

class FailingDirectory : public file_replacement::OutputDirectory {
 public:
  FailingDirectory(std::unique_ptr<file_replacement::OutputDirectory> directory, WriterCalls& log)
      : real(std::move(directory)), calls(log) {}

  file_replacement::EntryKind KindOf(const std::filesystem::path& name) const override {
    return Fails("KindOf", name) ? file_replacement::EntryKind::kUnknown : real->KindOf(name);
  }
  bool Resolve(const std::filesystem::path& name, file_replacement::ResolvedName& resolved,
               std::error_code& error) const override {
    return Succeeds("Resolve", name, error) && real->Resolve(name, resolved, error);
  }
  bool KeepsItsEntries() const override { return real->KeepsItsEntries(); }
  std::size_t NameMax() const override { return real->NameMax(); }
  std::unique_ptr<file_replacement::OutputFile> CreateNew(const std::filesystem::path& name, std::uint32_t mode,
                                                          std::error_code& error) const override {
    return Wrap(Succeeds("CreateNew", name, error) ? real->CreateNew(name, mode, error) : nullptr);
  }
  std::unique_ptr<file_replacement::OutputFile> CreateUnnamed(std::uint32_t mode,
                                                              std::error_code& error) const override {
    if (!Succeeds("CreateUnnamed", {}, error)) return nullptr;
    if (calls.noUnnamedFiles) {
      error = std::make_error_code(std::errc::operation_not_supported);
      return nullptr;
    }
    return Wrap(real->CreateUnnamed(mode, error));
  }
  bool Name(file_replacement::OutputFile& unnamed, const std::filesystem::path& name,
            std::error_code& error) const override {
    return Succeeds("Name", name, error) && real->Name(FailingFile::Real(unnamed), name, error);
  }
  std::unique_ptr<file_replacement::OutputFile> OpenExisting(const std::filesystem::path& name, bool followLink,
                                                             std::error_code& error) const override {
    return Wrap(Succeeds("OpenExisting", name, error) ? real->OpenExisting(name, followLink, error) : nullptr);
  }
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& error) const override {
    return Succeeds("Rename", from, error) && real->Rename(from, to, error);
  }
  bool Replace(const std::filesystem::path& from, const std::filesystem::path& to,
               std::error_code& error) const override {
    return Succeeds("Replace", from, error) && real->Replace(from, to, error);
  }
  bool Remove(const std::filesystem::path& name) const override { return !Fails("Remove", name) && real->Remove(name); }
  std::filesystem::path PathOf(const std::filesystem::path& name) const override { return real->PathOf(name); }
  int Descriptor() const override { return real->Descriptor(); }

 private:
  // Counts the call `call` on `name`; true, after what happens meanwhile,
  // when it is the one to fail.
  bool Fails(const char* call, const std::filesystem::path& name) const {
    if (!calls.Fails(call)) return false;
    if (calls.meanwhile) calls.meanwhile(name);
    return true;
  }
  bool Succeeds(const char* call, const std::filesystem::path& name, std::error_code& error) const {
    if (!Fails(call, name)) return true;
    error = std::error_code(calls.failure, std::generic_category());
    return false;
  }
  std::unique_ptr<file_replacement::OutputFile> Wrap(std::unique_ptr<file_replacement::OutputFile> file) const {
    if (file == nullptr) return nullptr;
    return std::make_unique<FailingFile>(std::move(file), calls);
  }

  std::unique_ptr<file_replacement::OutputDirectory> real;
  WriterCalls& calls;
};

}  // namespace d88test

#endif  // TESTS_FAILING_WRITER_H_
