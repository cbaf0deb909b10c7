// The unit of the score's layout: a staff space, the distance between two
// lines of a staff, is 8 page pixels. Distances of the layout are counted in
// it.
#pragma once

namespace melvora {

constexpr int StaffSpace = 8;
// A five-line staff from its top line to its bottom line.
constexpr int StaffHeight = 4 * StaffSpace;
// The first staff's top line below the page header.
constexpr int HeaderToStaff = 5 * StaffSpace;
// A page's first system keeps this far below the page's top, clear of the title.
constexpr int TitleDepth = 11 * StaffSpace / 2;
// The narrowest a measure is spaced: an empty one, and one of rests only.
constexpr int EmptyMeasureWidth = 5 * StaffSpace;
constexpr int MinMeasureWidth = 11 * StaffSpace / 2;

} // namespace melvora
