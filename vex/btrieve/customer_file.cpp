/*
 * Binds named fields to fixed offsets in the caller's work area and writes the file specification
 * or a record through them. Both layouts start at offset 0, so filling one overwrites the other.
 */
#include "vex/btrieve/customer_file.h"

namespace vex::btrieve {

CustomerFileSpec::CustomerFileSpec(pc::Memory& m, pc::Address w)
    : SpecRecordLength(m, w + 0, 2),
      SpecPageSize(m, w + 2, 2),
      SpecKeyCount(m, w + 4, 2),
      SpecNotUsed(m, w + 6, 4),
      SpecFileFlags(m, w + 10, 2),
      SpecReserved(m, w + 12, 2),
      SpecPreallocate(m, w + 14, 2),
      KeyPosition(m, w + 16, 2),
      KeyLength(m, w + 18, 2),
      KeyFlags(m, w + 20, 2),
      KeyNotUsed(m, w + 22, 4),
      KeyExtendedType(m, w + 26, 1),
      KeyNullValue(m, w + 27, 5) {}

void CustomerFileSpec::Fill() {
    SpecRecordLength.LSet(Mki(kCustomerRecordSize));
    SpecPageSize.LSet(Mki(1536));
    SpecKeyCount.LSet(Mki(1));
    // Mki gives two bytes and LSet blanks the rest, so this four-byte field holds 00 00 20 20.
    SpecNotUsed.LSet(Mki(0));
    SpecFileFlags.LSet(Mki(0));
    SpecReserved.LSet(Mki(0));
    SpecPreallocate.LSet(Mki(0));
    KeyPosition.LSet(Mki(1));
    KeyLength.LSet(Mki(30));
    KeyFlags.LSet(Mki(2));
    KeyNotUsed.LSet(Mki(0));
    // A one-byte field takes just the first of Mki's two bytes.
    KeyExtendedType.LSet(Mki(0));
    KeyNullValue.LSet(Mki(0));
}

CustomerRecord::CustomerRecord(pc::Memory& m, pc::Address w)
    : CustName(m, w + 0, 30), CustPhone(m, w + 30, 10), CustRefNo(m, w + 40, 8) {}

void CustomerRecord::Fill(std::string_view name, std::string_view phone,
                          std::string_view reference) {
    CustName.LSet(name);
    CustPhone.LSet(phone);
    // RSet pads in front: "42" is stored as six blanks and then 42.
    CustRefNo.RSet(reference);
}

}  // namespace vex::btrieve
