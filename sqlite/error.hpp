// A failed SQLite call: its result code and the message SQLite gave for it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace sqlite {

class Error : public std::runtime_error {
  public:
    // `message` is SQLite's message for the connection (what()).
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    // The result code as the call returned it (extended when the connection
    // was opened for extended codes).
    int code() const { return code_; }
    // SQLite's fixed description of the code, without the connection's detail.
    std::string_view code_text() const;
    // The file could not be opened (a directory, a missing folder, a path
    // too long).
    bool cannot_open() const;

  private:
    int code_;
};

}  // namespace sqlite
