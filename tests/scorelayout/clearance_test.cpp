// The clearance check between two marks of a staff and the reach that lets
// the spacing weigh only the marks that can touch: for every pair of marks
// the layout can make, the distance their ink needs stays within the bound
// their reaches give, so leaving out the marks beyond it changes no page.
#include "scorelayout/engraving.h"
#include "test_support.h"

#include <vector>

using namespace melvora;
using namespace melvora::engraving;

namespace {

// Every kind of mark a staff holds: rests of each value, notes of each value
// high and low on the staff and far outside it, with and without dot, sign,
// ties and beam, stems either way.
std::vector<Mark> everyKindOfMark()
{
    std::vector<Mark> out;
    const int values[] = {1, 2, 4, 8, 16};
    for (const bool percussion : {false, true})
        for (const int value : values)
            for (const bool dotted : {false, true}) {
                Mark rest;
                rest.rest = true;
                rest.piece = Piece{0, 4, value, dotted};
                measureMark(rest, percussion);
                out.push_back(rest);
            }
    Mark whole;
    whole.rest = whole.measureRest = true;
    whole.piece = Piece{0, 16, 1, false};
    measureMark(whole, false);
    out.push_back(whole);

    const std::optional<GlyphId> signs[] = {std::nullopt, GlyphId::Sharp, GlyphId::Flat, GlyphId::Natural};
    for (const int value : values)
        for (const bool dotted : {false, true})
            for (const auto& sign : signs)
                for (const int headY : {-24, 28, 60})
                    for (const bool stemUp : {true, false})
                        for (const int beam : {-1, 0})
                            for (const bool ties : {false, true}) {
                                Mark mk;
                                mk.piece = Piece{0, 4, value, dotted};
                                mk.note = headY;
                                mk.headY = headY;
                                mk.sign = sign;
                                mk.stemUp = stemUp;
                                mk.beam = value >= 8 ? beam : -1;
                                mk.stub = mk.beam >= 0 && value == 16 ? (stemUp ? 1 : -1) : 0;
                                mk.tieIn = mk.tieOut = ties;
                                measureMark(mk, false);
                                out.push_back(mk);
                            }
    return out;
}

} // namespace

TEST(Clearance, NoPairOfMarksNeedsMoreRoomThanTheirReachesGive)
{
    const std::vector<Mark> marks = everyKindOfMark();
    std::vector<InkReach> reach;
    for (const Mark& m : marks) reach.push_back(inkReach(m));
    int touching = 0;
    for (size_t i = 0; i < marks.size(); ++i)
        for (size_t j = 0; j < marks.size(); ++j) {
            const int need = distanceBetween(marks[i], marks[j]);
            const int bound = reachBound(reach[i], reach[j]);
            ASSERT_LE(need, bound) << "mark " << i << " before mark " << j;
            if (need > 0) ++touching;
        }
    // The table holds pairs whose ink would touch in one column.
    EXPECT_GT(touching, 0);
}
