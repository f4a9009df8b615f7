// The machine's printer, the device behind "LPT1:" (and "PRN").
//
// A channel open on the printer hands every write to it at once, so a write the printer refuses
// is a run-time error at that write, numbered by the printer's state: 24 device timeout (no
// answer, not selected, busy too long, taking no data for a while), 25 device fault, 27 out of
// paper, 57 device I/O error. The error handler's answer to printer trouble is to run the
// statement again whole, so the printer must get every byte once however often that happens:
// a write refused before anything was taken takes nothing, and a write that the device took in
// part before it refused is remembered with its statement. When that statement writes the same
// text again (the retry), only the part not yet taken goes out. A different write forgets the
// remembered part (what the device took of it stays printed) and goes out whole.
//
// SystemPrinter reaches the real system's printer, looked for in this order at every open (and
// again at a write while none was found): a printer device that exists and can be opened for
// writing (/dev/lp0, /dev/usb/lp0), whose status it reads before each write; else the print
// spooler (lp or lpr on the search path, with a default destination that lpstat names), which
// gets everything written on the channel as one job when the channel is closed, run as a
// command with an argument vector and the job on its standard input; a spooler that refuses the
// job is 57 at the close, one that does not take it within a few seconds 24, and the job stays
// for another close. The spooler's commands run in the C locale, in a process group of their
// own that is ended when they take too long or the program ends meanwhile. With neither there is no
// printer, and the first write is 24, as on a PC with nothing at the port.
//
// SimulatedPrinter is a printer on the bench for tests: good until put in one of the four
// trouble states, and keeping everything it received.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::dos {

using Where = std::source_location;

// A printer, as channels on LPT1: and PRN use it.
class VEX_API Printer {
  public:
    virtual ~Printer() = default;
    // A channel opens the printer: a new job starts.
    virtual void Begin() = 0;
    // Sends bytes; raises the printer's trouble number when it refuses them.
    virtual void Write(std::string_view bytes, Where where) = 0;
    // The channel is closed: the job ends. Raises when the job cannot be handed on; the
    // printer then keeps it and a later End tries again.
    virtual void End(Where where) = 0;
};

// The system's printer: a printer device, else the spooler (lp or lpr) when it has a default
// printer.
class VEX_API SystemPrinter : public Printer {
  public:
    // Where the printer is looked for, and how long it is waited for.
    struct Routes {
        // The printer devices tried in order.
        std::vector<std::string> devices{"/dev/lp0", "/dev/usb/lp0"};
        std::string search_path;  // folders searched for lp, lpr and lpstat; PATH when empty
        // How long a printer device that takes no more data is waited for before the write
        // is a device timeout (24).
        std::chrono::milliseconds write_wait{5000};
        // How long a spooler's command (lpstat, lp, lpr) is waited for before it is ended: an
        // lpstat that does not answer in time is no spooler, an lp that does not take the job
        // in time a device timeout (24) at the close.
        std::chrono::milliseconds command_wait{5000};
    };

    SystemPrinter() = default;
    // A printer looked for along `routes`.
    explicit SystemPrinter(Routes routes) : routes_(std::move(routes)) {}
    ~SystemPrinter() override;
    SystemPrinter(const SystemPrinter&) = delete;
    SystemPrinter& operator=(const SystemPrinter&) = delete;

    void Begin() override;
    void Write(std::string_view bytes, Where where) override;
    void End(Where where) override;

    // How the printer was reached: not yet (or not at all), a device, the spooler.
    enum class Route { None, Device, Spooler };
    Route route() const { return route_; }

  private:
    void Find();
    void CloseDevice();
    void WriteDevice(std::string_view bytes, Where where);
    bool WaitForRoom() const;
    std::string FindCommand(std::string_view name) const;
    bool SpoolerHasDefault(const std::string& lpstat) const;
    int Submit() const;  // 0, or the trouble number

    // A device write that was refused after the device had taken its first `taken` bytes.
    struct PartlyTaken {
        std::string text;  // the whole text of the write
        size_t taken = 0;
        uint_least32_t line = 0, column = 0;  // the statement that wrote it
        std::string file;
        bool RetriedBy(std::string_view bytes, const Where& where) const;
    };

    Routes routes_;
    Route route_ = Route::None;
    int fd_ = -1;
    std::optional<PartlyTaken> partly_taken_;
    std::string spooler_;  // the command that takes a job
    std::string job_;      // what the spooler gets at the close
};

// A printer for tests: takes what it is sent, or refuses with the trouble it is put in.
class VEX_API SimulatedPrinter : public Printer {
  public:
    // Puts the printer in trouble: 24 no answer, 25 fault, 27 out of paper, 57 I/O error; 0
    // takes it out. With writes > 0 the trouble clears by itself after refusing that many writes.
    void SetTrouble(int number, int writes = 0);
    int trouble() const { return trouble_; }

    const std::string& received() const { return received_; }  // what a good printer took
    int refused() const { return refused_; }                   // writes refused so far
    int jobs() const { return jobs_; }                         // channels closed on it

    void Begin() override {}
    void Write(std::string_view bytes, Where where) override;
    void End(Where) override { ++jobs_; }

  private:
    int trouble_ = 0, trouble_left_ = 0, refused_ = 0, jobs_ = 0;
    std::string received_;
};

}  // namespace vex::dos
