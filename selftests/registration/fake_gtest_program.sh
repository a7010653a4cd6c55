#!/bin/sh
# Stands in for a GoogleTest program under Wine: prints the console text of
# the row named by FAKE_GTEST_ROW (with CR LF, as Wine's console does) and
# ends with its status. The program path argument is ignored.
case $FAKE_GTEST_ROW in
passed_with_skips)
  printf 'Running main() from gtest_main.cc\r\n[==========] Running 3 tests from 2 test suites.\r\n'
  printf '[ RUN      ] Table/Row.Works/0\r\n[       OK ] Table/Row.Works/0 (3 ms)\r\n'
  printf '[ RUN      ] Fifo.Skips\r\nskipped for a reason\r\n[  SKIPPED ] Fifo.Skips (0 ms)\r\n'
  printf '[ RUN      ] Link.Skips\r\n[  SKIPPED ] Link.Skips (0 ms)\r\n'
  printf '[==========] 3 tests from 2 test suites ran. (5 ms total)\r\n[  PASSED  ] 1 test.\r\n'
  printf '[  SKIPPED ] 2 tests, listed below:\r\n[  SKIPPED ] Fifo.Skips\r\n[  SKIPPED ] Link.Skips\r\n'
  exit 0 ;;
failed)
  printf '[==========] Running 2 tests from 1 test suite.\r\n'
  printf '[ RUN      ] Spool.Keeps\r\n[  FAILED  ] Spool.Keeps (1 ms)\r\n'
  printf '[ RUN      ] Rows/Spool.Orders/1\r\n[  FAILED  ] Rows/Spool.Orders/1, where GetParam() = 4-byte object <01-00 00-00> (1 ms)\r\n'
  printf '[==========] 2 tests from 1 test suite ran. (2 ms total)\r\n[  PASSED  ] 0 tests.\r\n'
  printf '[  FAILED  ] 2 tests, listed below:\r\n[  FAILED  ] Spool.Keeps\r\n'
  printf '[  FAILED  ] Rows/Spool.Orders/1, where GetParam() = 4-byte object <01-00 00-00>\r\n\r\n 2 FAILED TESTS\r\n'
  exit 1 ;;
crashed_in_a_test)
  printf '[==========] Running 2 tests from 1 test suite.\r\n'
  printf '[ RUN      ] Child.Starts\r\n[       OK ] Child.Starts (1 ms)\r\n'
  printf '[ RUN      ] Child.Crashes\r\nhalf a line'
  exit 3 ;;
crashed_between_tests)
  printf '[==========] Running 2 tests from 1 test suite.\r\n'
  printf '[ RUN      ] Child.Starts\r\n[       OK ] Child.Starts (1 ms)\r\n'
  exit 124 ;;
empty_shard)
  printf '[==========] Running 0 tests from 0 test suites.\r\n[==========] 0 tests from 0 test suites ran. (0 ms total)\r\n[  PASSED  ] 0 tests.\r\n'
  exit 0 ;;
esac
exit 99
