// Messages on their way into the built-in synthesizer. A sender (a song run's
// timing thread, the UI thread) puts a message in without waiting for anyone
// and without allocating: no lock that a thread busy with the synthesizer
// holds is on its way. One taker at a time takes them out, in order. The
// queue is Dmitry Vyukov's bounded one, lock-free for the senders.
//
// Bounded, and never at the cost of a release: ordinary messages (notes,
// controllers, instruments) fill it only up to the room kept for releases
// and resets, which go in as long as any cell is free. A release that still
// finds no room is not lost either: its channel is marked, and the taker
// turns the mark into an all-notes-off of that channel after what came
// before it (a reset into a sound-off of every channel).
#pragma once

#include "backends/builtinsynth.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace melvora {

class SynthInbox {
public:
    static constexpr size_t Size = 8192;       // a power of two
    static constexpr size_t KeptRoom = 1024;   // for releases and resets only

    SynthInbox()
    {
        for (size_t i = 0; i < Size; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
    }

    // Whether `m` ends sound: a note-off (or a note-on at velocity 0), a
    // sustain pedal let go, an all-sound-off, a controllers' reset, an
    // all-notes-off, or a sound-off of the whole synthesizer.
    static bool releases(const SynthMessage& m)
    {
        if (m.soundOff) return true;
        const int kind = m.status & 0xF0;
        if (kind == 0x80) return true;
        if (kind == 0x90) return (m.data2 & 0x7F) == 0;
        if (kind == 0xB0) {
            const int controller = m.data1 & 0x7F;
            return controller == 120 || controller == 121 || controller == 123
                || (controller == 64 && (m.data2 & 0x7F) < 64);
        }
        return false;
    }

    // False when there is no room for it: an ordinary message when only the
    // kept room is left, a release when no cell is free (its channel is then
    // marked for an all-notes-off, a reset for a sound-off; see takeMarks).
    bool push(const SynthMessage& m)
    {
        const bool release = releases(m);
        if (!release && in_.load(std::memory_order_relaxed) - out_.load(std::memory_order_acquire) >= Size - KeptRoom)
            return false;
        if (put(m)) return true;
        if (release) marks_.fetch_or(m.soundOff ? AllChannels : channelBit(m.status & 0x0F), std::memory_order_release);
        return false;
    }

    // The taker's side (one at a time).
    bool pop(SynthMessage& out)
    {
        const size_t pos = out_.load(std::memory_order_relaxed);
        Cell& cell = cells_[pos & (Size - 1)];
        if (cell.seq.load(std::memory_order_acquire) != pos + 1) return false;   // empty, or being written
        out = cell.message;
        cell.seq.store(pos + Size, std::memory_order_release);
        out_.store(pos + 1, std::memory_order_release);
        return true;
    }

    // The taker's side: the releases that found no room, as the messages
    // that stand for them (a sound-off, or an all-notes-off per channel);
    // calls `f` for each and clears the marks.
    template <class F>
    void takeMarks(F f)
    {
        const uint32_t marks = marks_.exchange(0, std::memory_order_acquire);
        if (marks == 0) return;
        if (marks & AllChannels) {
            f(SynthMessage{0, 0, 0, true});
            return;
        }
        for (int chan = 0; chan < 16; ++chan)
            if (marks & channelBit(chan)) f(SynthMessage{static_cast<uint8_t>(0xB0 | chan), 123, 0, false});
    }

private:
    static constexpr uint32_t AllChannels = 1u << 16;
    static constexpr uint32_t channelBit(int chan) { return 1u << (chan & 0x0F); }

    bool put(const SynthMessage& m)
    {
        size_t pos = in_.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &cells_[pos & (Size - 1)];
            const size_t seq = cell->seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (in_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                return false;   // full
            } else {
                pos = in_.load(std::memory_order_relaxed);
            }
        }
        cell->message = m;
        cell->seq.store(pos + 1, std::memory_order_release);
        return true;
    }

    struct Cell {
        std::atomic<size_t> seq{0};
        SynthMessage message;
    };
    std::array<Cell, Size> cells_;
    alignas(64) std::atomic<size_t> in_{0};
    alignas(64) std::atomic<size_t> out_{0};
    std::atomic<uint32_t> marks_{0};   // releases without room: channels (bits 0..15), a sound-off (bit 16)
};

} // namespace melvora
