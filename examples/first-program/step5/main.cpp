// Step 5, the whole program: the menu of step 1 adds contacts with the checked form of step 3
// to a file of one's own and reports them as step 4 does. The file is CONTACTS.DAT in the
// current folder, or the path given as the one argument.
#include <cstdint>
#include <string>

#include "step1/menu.h"
#include "step3/date_check.h"
#include "step4/report.h"
#include "step5/contacts_file.h"
#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/prompts/prompts.h"
#include "vex/recmgr/record_manager.h"
#include "vex/terminal/run.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "CONTACTS.DAT";
    return vex::terminal::RunOnTerminal("step5", [&path](vex::pc::Machine& machine) {
        vex::dos::DosServices dos{machine};
        vex::recmgr::RecordManager record_manager;  // resident before the first call
        record_manager.Install(machine);

        vex::console::Console console{machine};
        vex::console::Boxes boxes{console};
        vex::input::Menu menu{console};
        vex::input::Field field{console};
        vex::input::Form form{field};
        vex::prompts::Prompts prompts{console};
        vex::dos::Channels channels{machine};
        vex::prompts::OutputSelect output{console, field, channels};
        output.PrinterDevice = "LPT1:";
        vex::dos::DataBlock data = contacts::ConstantData();
        vex::datetime::Dates dates{data};
        vex::btrieve::Btrieve btrieve{machine};
        vex::btrieve::RecordFile file{machine, btrieve};

        if (const int16_t status = contacts::OpenContacts(file, path); status != 0)
            throw vex::dos::ProgramEnd{1,
                                       path + ": record-manager status " + std::to_string(status)};
        for (;;) {
            const int item = contacts::ChooseItem(console, boxes, menu);
            if (item == 1) {
                if (auto contact = contacts::EnterCheckedContact(console, form, dates))
                    contacts::AddContact(file, *contact);
            } else if (item == 2) {
                console.ClearScreen();
                if (contacts::Report(console, output, channels, contacts::AllContacts(file)))
                    prompts.WaitKey();
            } else {
                file.Close();
                return;
            }
        }
    });
}
