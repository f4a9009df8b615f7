// Step 6: a unit test of the program's screens on the headless machine (vex::testing). Keys are
// scripted with Type and Press, the screen is read back with Text, and no terminal is needed:
// when a routine waits for a key that was not scripted, KeysExhausted ends the test.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "step1/menu.h"
#include "step3/date_check.h"
#include "step4/report.h"
#include "step5/contacts_file.h"
#include "vex/dos/int21.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    using vex::pc::key::Extended;
    namespace key = vex::pc::key;
    vex::pc::TestMachine machine;
    vex::dos::DosServices dos{machine};
    vex::recmgr::RecordManager record_manager;
    record_manager.Install(machine);
    vex::console::Console console{machine};
    vex::console::Boxes boxes{console};
    vex::input::Menu menu{console};
    vex::input::Field field{console};
    vex::input::Form form{field};
    vex::dos::Channels channels{machine};
    vex::prompts::OutputSelect output{console, field, channels};
    vex::dos::DataBlock data = contacts::ConstantData();
    vex::datetime::Dates dates{data};
    vex::btrieve::Btrieve btrieve{machine};
    vex::btrieve::RecordFile file{machine, btrieve};

    // The menu: Down twice goes to Quit; the hot letter R goes to Report.
    machine.Press({Extended(key::kDown), Extended(key::kDown), "\r"});
    Expect(contacts::ChooseItem(console, boxes, menu) == 3, "Down, Down, Enter is Quit");
    Expect(machine.Text(10, 30, 6) == "Report", "the menu shows its items");
    machine.Type("r\r");
    Expect(contacts::ChooseItem(console, boxes, menu) == 2, "the hot letter r is Report");

    // The form: the name is upper-cased; a birthday that is no date is asked for again, with
    // the form showing what was typed and the cursor on the birthday.
    machine.Type("ann smith\r555-0100\r02/30/1990");  // ten characters end the field
    machine.Press({Extended(key::kF10), " "});
    machine.Type("03/14/1990");
    machine.Press({Extended(key::kF10)});
    const auto ann = contacts::EnterCheckedContact(console, form, dates);
    Expect(ann && ann->name.starts_with("ANN SMITH"), "the name comes back upper-cased");
    Expect(ann && ann->birthday == "03/14/1990", "the second birthday is kept");
    Expect(ann && ann->phone.starts_with("555-0100"), "the phone stayed from the first try");
    Expect(machine.beeps() == 1, "the wrong date beeped once");
    Expect(contacts::JulianOf(dates, "03/14/1990") == 1990073, "14 March is day 73");

    // The file, in a folder of its own (not the current one).
    std::string pattern = (std::filesystem::temp_directory_path() / "contacts-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(pattern.data());
    const std::string path = (folder / "CONTACTS.DAT").string();
    Expect(contacts::OpenContacts(file, path) == 0, "the file is made and opened");
    Expect(ann && contacts::AddContact(file, *ann) == 0, "Ann is added");
    Expect(contacts::AddContact(file, {"BOB JONES", "555-0199", "12/01/1985"}) == 0, "Bob too");
    Expect(contacts::AddContact(file, {"BOB JONES", "", ""}) == 5, "a name is there only once");
    const auto list = contacts::AllContacts(file);
    Expect(list.size() == 2 && list[0].name.starts_with("ANN"), "in the order of the names");

    // The report to a file: F, the name (up to 25 characters: here one in the current folder,
    // which the test makes its own folder), Enter.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    machine.Type("Freport.txt\r");
    Expect(contacts::Report(console, output, channels, list), "the report is written");
    std::filesystem::current_path(before);
    std::ifstream in(folder / "REPORT.TXT");  // the name field upper-cases
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Expect(text.starts_with("Contacts\r\nANN SMITH"), "the file holds the report");

    Expect(file.Close() == 0, "the file is closed");
    record_manager.Uninstall();
    std::filesystem::remove_all(folder);
    std::printf("%s\n", failures ? "contacts test: failed" : "contacts test: ok");
    return failures ? 1 : 0;
}
