// The --logfile result log: one line per listed or finished case.
#pragma once

#include <string>
#include <string_view>

#include "platform/file.hpp"
#include "platform/text.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

class LogFile {
  public:
    // Creates or truncates the file; throws OutputError on failure.
    explicit LogFile(const std::string& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void listed(const CaseEntry& entry);
    void result(const CompletedCase& completed);

  private:
    void write_line(const std::string& line);
    platform::File file_;
};

}  // namespace runner
