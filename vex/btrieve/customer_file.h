// The customer file's layouts. Both programs hand data to the record manager through one 185-byte
// work area, the record buffer of the null device opened as random-access file 1; over its start
// lies either the file specification that creates "CUSTOMER.MAS" or the 48-byte customer record.
//
// The layouts are fields over the work area's address: they own nothing, and fill the work area
// only when written.
#pragma once

#include <cstdint>
#include <string_view>

#include "vex/btrieve/variables.h"
#include "vex/pc/api.h"
#include "vex/pc/memory.h"

namespace vex::btrieve {

// The customer file's name, the channel of the work area, and the sizes of the work area and the
// record.
inline constexpr std::string_view kCustomerFileName = "CUSTOMER.MAS";
inline constexpr int kWorkAreaChannel = 1;
inline constexpr uint16_t kWorkAreaSize = 185, kCustomerRecordSize = 48;

// The Create layout: the file specification proper, then the one key specification. Each
// number sits at the start of its field; the rest of a wider field is blanks.
struct VEX_API CustomerFileSpec {
    // The fields over the work area at `work_area` in `memory`.
    CustomerFileSpec(pc::Memory& memory, pc::Address work_area);

    // Writes the customer file's values: 48-byte records, 1536-byte pages, one key of 30 bytes
    // at position 1, modifiable, no duplicates.
    void Fill();

    // The fields of the file specification (16 bytes) and of its key specification (16 bytes after
    // it).
    Field SpecRecordLength, SpecPageSize, SpecKeyCount, SpecNotUsed, SpecFileFlags, SpecReserved,
        SpecPreallocate;
    Field KeyPosition, KeyLength, KeyFlags, KeyNotUsed, KeyExtendedType, KeyNullValue;
};

// The record of "CUSTOMER.MAS"; key 0 is CustName.
struct VEX_API CustomerRecord {
    // The fields over the work area at `work_area` in `memory`.
    CustomerRecord(pc::Memory& memory, pc::Address work_area);

    // Name and phone left-justified, the reference right-justified, as the record keeps them.
    void Fill(std::string_view name, std::string_view phone, std::string_view reference);

    Field CustName;   // 30 bytes at 0
    Field CustPhone;  // 10 bytes at 30: area code, prefix and number, joined
    Field CustRefNo;  // 8 bytes at 40, stored as text
};

}  // namespace vex::btrieve
