// The kinds of staff a score system holds and one staff of the plan that
// says which channel each staff writes; shared by the engine and the
// engraving stages.
#pragma once

namespace melvora {

enum class StaffKind { Treble, Bass, Percussion };

struct PlannedStaff {
    StaffKind kind = StaffKind::Treble;
    int channel = -1;                       // -1: the staff stays empty
    bool operator==(const PlannedStaff&) const = default;
};

} // namespace melvora
