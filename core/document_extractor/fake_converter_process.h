#pragma once
// Test form of the converter process: records every argument vector it is
// asked to run, with its limits, and answers with what the test scripted.

#include <functional>
#include <string>
#include <vector>

#include "core/document_extractor/converter_process.h"

namespace core::document_extractor {

class FakeConverterProcess final : public ConverterProcess {
 public:
  using Responder = std::function<tl::expected<ProcessOutcome, std::string>(const std::vector<std::string>& argv)>;

  explicit FakeConverterProcess(Responder responder) : responder_(std::move(responder)) {}

  // A program that is not installed: every start fails with ENOENT's text.
  static FakeConverterProcess missing() {
    return FakeConverterProcess([](const std::vector<std::string>&) -> tl::expected<ProcessOutcome, std::string> {
      return tl::unexpected(std::string("No such file or directory (os error 2)"));
    });
  }

  // A program that answers the probe and prints `markdown` for a conversion.
  static FakeConverterProcess converting_to(std::string markdown) {
    return FakeConverterProcess([markdown](const std::vector<std::string>& argv) {
      ProcessOutcome outcome;
      outcome.exited = true;
      outcome.exit_status = 0;
      outcome.standard_output = argv.size() == 2 ? "pandoc 0.0\n" : markdown;
      return tl::expected<ProcessOutcome, std::string>(outcome);
    });
  }

  tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>& argv,
                                                const RunLimits& limits) override {
    calls_.push_back(argv);
    limits_.push_back(limits);
    return responder_(argv);
  }

  const std::vector<std::vector<std::string>>& calls() const { return calls_; }
  const std::vector<RunLimits>& limits() const { return limits_; }

 private:
  Responder responder_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<RunLimits> limits_;
};

}  // namespace core::document_extractor
