/*
 * Builds by value the two programs' menu texts, each label split after its first letter, with
 * title colours 6 and 2; item order matters, since actions are attached by index.
 */
#include "programs/vexdemo/variant.h"

namespace vex::demo {

Variant VexdemoVariant() {
    return {{{{"D", "ate Validate"},
              {"T", "ime ValiDate"},
              {"P", "assword Demo"},
              {"B", "Trieve Test"},
              {"R", "eport Routines"},
              {"E", "xit to DOS"}}},
            6};
}

Variant VexformVariant() {
    return {{{{"V", "alidate Date"},
              {"T", "ime ValiDate"},
              {"P", "assword Demo"},
              {"D", "ata Entry Screen"},
              {"R", "eport Routines"},
              {"E", "xit to DOS"}}},
            2};
}

}  // namespace vex::demo
