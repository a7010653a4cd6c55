// The JUnit schema and xmllint that validity tests need. The schema lies
// beside the repository (../shared/junit), not in it, so a clone elsewhere
// has none: such a test is then skipped, visibly (CTest lists it as not run),
// and in CI, where the schema and xmllint are always there, it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/environment.hpp"

namespace junit_schema {

inline bool in_ci() { return platform::get_env("CI").has_value(); }

inline bool schema_present() { return std::filesystem::exists(JUNIT_SCHEMA_PATH); }

inline bool xmllint_present() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

}  // namespace junit_schema

// Ends the test when `present` is false: a failure in CI, a skip elsewhere.
#define REQUIRE_OR_SKIP(present, what)                                            \
    do {                                                                          \
        if (!(present)) {                                                         \
            if (junit_schema::in_ci()) FAIL() << what << " (CI must provide it)"; \
            GTEST_SKIP() << what;                                                 \
        }                                                                         \
    } while (false)

// xmllint is a program of the Linux build host; a Windows build writes the
// same documents (scripts/test-windows.sh compares its reports with Linux's).
#ifdef _WIN32
#define REQUIRE_XMLLINT() GTEST_SKIP() << "xmllint runs on the Linux build host only"
#else
#define REQUIRE_XMLLINT() REQUIRE_OR_SKIP(junit_schema::xmllint_present(), "xmllint is not installed")
#endif

// Both at once, for tests that validate against the schema.
#define REQUIRE_JUNIT_SCHEMA()                                                                    \
    do {                                                                                          \
        REQUIRE_XMLLINT();                                                                        \
        REQUIRE_OR_SKIP(junit_schema::schema_present(), "no JUnit schema at " JUNIT_SCHEMA_PATH); \
    } while (false)
