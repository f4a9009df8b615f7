// A table for the terminal, through the user's pager when it is longer than the terminal is
// high, as psql does: $PAGER (run by the shell, as every program that honours it runs it), or
// less (else more) when it is not set and is installed; an empty PAGER means none. Nothing
// goes to a pager when standard output is not a terminal. Lines are held until they outgrow
// the terminal, so that a short table is written as it is.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vex::vexrec {

class TableOutput {
  public:
    TableOutput();
    ~TableOutput();
    TableOutput(const TableOutput&) = delete;
    TableOutput& operator=(const TableOutput&) = delete;

    void Write(const std::string& line);
    // False once the output cannot be written (the pager has ended).
    bool good() const { return good_; }
    // Writes what is held and waits for the pager; throws Failure when standard output could
    // not be written.
    void Finish();

  private:
    void Start();
    bool terminal_ = false;
    size_t rows_ = 0;
    std::vector<std::string> held_;
    std::FILE* pager_ = nullptr;
    bool good_ = true;
};

}  // namespace vex::vexrec
