#include "synth/take.h"

#include "platform/basic.h"

#include <algorithm>
#include <cmath>

namespace melvora::takelist {

namespace {

long roundedLong(double v)
{
    const double r = roundHalfEven(v);
    if (!(r > -1e15)) return -1000000000000000L;
    if (r > 1e15) return 1000000000000000L;
    return static_cast<long>(r);
}

// A list read and shortened from the front to the back: items before the
// cursor are final (`out`), the others still lie in the input from `r` on.
// Removing an item moves the input up to it into `out`, so a whole pass of
// removals costs one copy of the list.
class StreamList {
public:
    explicit StreamList(std::vector<int>&& items) : in_(std::move(items)) { out_.reserve(in_.size()); }

    long size() const { return static_cast<long>(out_.size() + (in_.size() - r_)); }
    int at(long x) const
    {
        if (x < 0 || x >= size()) return Empty;
        const auto ux = static_cast<size_t>(x);
        return ux < out_.size() ? out_[ux] : in_[r_ + ux - out_.size()];
    }
    void remove(long j)
    {
        if (j < 0 || j >= size()) return;
        const auto uj = static_cast<size_t>(j);
        if (uj < out_.size()) {   // behind the cursor: never the case in the passes below
            out_.erase(out_.begin() + static_cast<long>(uj));
            return;
        }
        const size_t move = uj - out_.size();
        out_.insert(out_.end(), in_.begin() + static_cast<long>(r_), in_.begin() + static_cast<long>(r_ + move));
        r_ += move + 1;
    }
    std::vector<int> finish()
    {
        out_.insert(out_.end(), in_.begin() + static_cast<long>(r_), in_.end());
        in_.clear();
        r_ = 0;
        return std::move(out_);
    }

private:
    std::vector<int> in_;
    std::vector<int> out_;
    size_t r_ = 0;
};

// One pass over the grid values that shortens every run of rests: the run's
// length (plus what K carried over) times `factor` times `scale`, rounded down, is what the
// run keeps; from there to the run's end (never past numNotes - 10) the rests
// are removed. With lookAgain each removal examines the item that moved into
// its place, else the loop goes on with the next index, so about every other
// item of the range goes.
std::vector<int> shortenRests(std::vector<int>&& items, long numNotes, double factor, double scale, bool lookAgain)
{
    StreamList list(std::move(items));
    const long count = list.size();
    long K = 0;
    for (long i = 0; i <= count; ++i) {
        if (list.at(i) != Rest) continue;
        const long S = i;
        ++K;
        while (list.at(i) == Rest && i <= list.size() - 1) {
            ++i;
            ++K;
        }
        long E = i;
        if (E > numNotes - 10) E = numNotes - 10;
        K = static_cast<long>(std::floor(static_cast<double>(K) * factor * scale));
        long j = S + K;
        while (j <= E) {
            if (list.at(j) == Rest) {
                list.remove(j);
                if (lookAgain) continue;
            }
            ++j;
        }
        i = j + 2;
    }
    return list.finish();
}

// "For j = first To last: remove item j" on a list whose range runs to its end:
// each removal shifts the rest down, so the next index skips one item.
void removeEveryOther(std::vector<int>& v, long first, long last)
{
    long j = std::max(first, 0L);
    size_t w = static_cast<size_t>(std::min<long>(j, static_cast<long>(v.size())));
    size_t r = w;
    const size_t n = v.size();
    while (j <= last && r < n) {
        ++r;                       // item j goes
        if (r < n) v[w++] = v[r++];   // the one that moved into j stays
        ++j;
    }
    while (r < n) v[w++] = v[r++];
    v.resize(w);
}

} // namespace

std::vector<int> insertPauses(const Take& take, double v)
{
    std::vector<int> out;
    out.reserve(static_cast<size_t>(take.size()) + 1);
    const long n = take.size();
    long N = 0;
    long run = 0;   // items of the current run of one row
    for (long i = 1; i <= n; ++i) {
        const int row = at(take.rows, i);
        if (at(take.counts, i) == 1) {
            out.push_back(Rest);
            run = 0;
        } else if (row == at(take.rows, i + 1)) {
            ++N;
            ++run;
            out.push_back(row);
        } else {
            // The last sample of a run is dropped, unless it is all there is
            // of a struck note.
            if (run == 0 && row != Empty) {
                out.push_back(row);
                run = 1;
            }
            if (N > 4) {
                // The pause takes the end of the run, never its first item
                // nor anything before it (the note before, its rests).
                const long K = roundedLong(static_cast<double>(N) * v * 0.1);
                const long size = static_cast<long>(out.size());
                const long from = std::max({0L, size - 1 - N + K, size - run + 1});
                for (long j = from; j <= size - 1; ++j) out[static_cast<size_t>(j)] = Rest;
                N = 0;
            }
            run = 0;
        }
    }
    return out;
}

std::vector<int> plainList(const Take& take)
{
    std::vector<int> out;
    out.reserve(static_cast<size_t>(take.size()) + 1);
    for (long i = 1; i <= take.size(); ++i) out.push_back(at(take.counts, i) == 1 ? Rest : at(take.rows, i));
    return out;
}

std::vector<int> convertToGrid(const std::vector<int>& L, double C, long numNotes, int octaveShift, long* leftOut)
{
    std::vector<int> g;
    g.reserve(L.size() + 2);
    const long c = static_cast<long>(L.size());
    // An empty list (a take without a held run) strikes nothing.
    const int head = at(L, 0) == Empty ? Rest : at(L, 0);
    g.push_back(head);
    // The first note holds on into the second step, unless the second item
    // is a note of another row (or follows a rest): a change of row always
    // strikes a new note.
    const int second = at(L, 1);
    const bool secondIsNote = second != Rest && second != Empty;
    long noteStart = 0;   // where the last note struck lies in g
    if (secondIsNote && (head == Rest || second != head)) {
        g.push_back(second);
        noteStart = 1;
    } else {
        g.push_back(head == Rest ? Rest : head + 1000);
    }

    long K = 0;
    const long lastI = c - 2;
    for (long i = 2; i <= lastI; ++i) {
        const int item = at(L, i);
        if (item == at(L, i + 1)) {
            if (item == Rest) {
                g.push_back(Rest);
                continue;
            }
            ++K;
            if (item == at(L, i - 1)) {
                g.push_back(number(at(L, i - 1)) + 1000);
                continue;
            }
            // A note starts: it takes in everything up to the next rest (or
            // the list's empty end item). A run of another row that follows
            // without a rest starts a note of its own.
            noteStart = static_cast<long>(g.size());
            g.push_back(item);
            long j = i;
            for (; j <= c - 1; ++j) {
                const int here = at(L, j);
                if (here == Rest || here == Empty) break;
                if (here != at(L, j + 1)) {
                    // A note of one item between two others is struck all the same.
                    if (j > i && here != at(L, j - 1)) {
                        noteStart = static_cast<long>(g.size());
                        g.push_back(here);
                    }
                    continue;
                }
                const bool struck = j > i && here != at(L, j - 1);
                if (struck) noteStart = static_cast<long>(g.size());
                g.push_back(struck ? here : here + 1000);
            }
            i = j;
            continue;
        }
        // A note of one item (a short touch, or what the pause left of a
        // note) is struck for one step, after the cut of a long note before it.
        const bool lone = item != Rest && item != Empty && item != at(L, i - 1);
        if (K < 100) {
            g.push_back(lone ? item : Rest);
            if (lone) noteStart = static_cast<long>(g.size()) - 1;
        } else {
            // A long note is cut short: about every other step of it goes and
            // its end becomes rests. Only its own steps are cut; the note's
            // start and whatever lies before it stay.
            const long M = roundedLong(static_cast<double>(K) * C * 0.2);
            const long n = static_cast<long>(g.size());
            long from = (n - 1 - K + M < 10) ? n - 1 - M : n - 1 - K - M;
            from = std::max(from, noteStart + 1);
            removeEveryOther(g, from, n - 1);
            const long n2 = static_cast<long>(g.size());
            const long restFrom = roundedLong(static_cast<double>(n2 - 1) - static_cast<double>(M) * 0.25);
            for (long j = std::max(restFrom, noteStart + 1); j <= n2 - 1; ++j) g[static_cast<size_t>(j)] = Rest;
            K = 0;
            if (lone) {
                noteStart = static_cast<long>(g.size());
                g.push_back(item);
            }
        }
    }

    g = shortenRests(std::move(g), numNotes, 0.1, 1.0, false);
    g = shortenRests(std::move(g), numNotes, C, 0.01, true);
    // The octave shift is taken off every note. A note it would push off the
    // grid (rows 0..127) is left out whole: its start and its continuations
    // become rests.
    long dropped = 0;
    for (int& v : g) {
        if (v == Rest) continue;
        const int value = number(v);
        const bool held = value >= 1000;
        const long row = static_cast<long>(held ? value - 1000 : value) - octaveShift;
        if (row < 0 || row > 127) {
            if (!held) ++dropped;
            v = Rest;
            continue;
        }
        v = static_cast<int>(row) + (held ? 1000 : 0);
    }
    if (leftOut) *leftOut = dropped;
    return g;
}

} // namespace melvora::takelist
