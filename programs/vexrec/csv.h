// CSV as RFC 4180 has it: fields separated by commas, records by CR LF (a lone LF is read too),
// a field in double quotes when it holds a comma, a quote, a line end or blanks at either end,
// a quote inside as two. The first record names the fields; a UTF-8 byte-order mark before it
// is skipped.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vex::vexrec {

// One record's line, with its CR LF.
std::string CsvLine(const std::vector<std::string>& fields);

class CsvReader {
  public:
    explicit CsvReader(std::FILE* in) : in_(in) {}
    // The next record's fields; false at the end. `error` is set (and false answered) for a
    // record that is not well formed (a quote in an unquoted field, an unended quoted one).
    bool Next(std::vector<std::string>& fields, std::string& error);
    // The number of the record Next returned last, from 1.
    long record() const { return record_; }

  private:
    std::FILE* in_;
    long record_ = 0;
};

}  // namespace vex::vexrec
