// The values the keyboard's drag sliders give for a thumb at fraction p
// (0 at the track's start, 1 at its end), and the limits of the values the
// recorder, the song tempo and the metronome accept. Pure functions.
#pragma once

#include <QString>
#include <optional>

namespace melvora::slidervalue {

int chordType(double p);          // 0..10
int octaveStep(double p);         // 0..10 (the caption shows v - 5)
int strumDelay(double p);         // 1..11, tens of milliseconds
// 4..500 in steps of 4: 125 p rounded half to even, times 4, and at the left
// end the first step (the setup window's slider gives the same), never 0.
int fileTempo(double p);
int beatsPerMinute(double p);     // 0..300
double playingSpeed(double p);    // 13 - 12 p: 13 at the start, 1 at the end
double pauseLength(double p);     // 13 - 12 p
double compression(double p);     // 6 p + 1: 1..7
double compressionFraction(double C);   // the thumb's fraction for compression C
// The compression a text typed into its box gives: a number brought into
// 1..7, or `inUse` when the text holds no number.
double typedCompression(const QString& text, double inUse);

// Hover tips at mouse position X on a track of width W with a thumb of width w.
int chordTipType(double X, double W, double w);
QString octaveTip(double X, double W, double w);

// The sample interval in milliseconds that a speed text gives: never below
// 1 ms (a text of 0, or without a number, would make the recorder and the
// playback wait no time at all).
double sampleIntervalMs(const QString& Text2);
// The tempo of a take's song from the file-tempo text, rounded half to even;
// empty when it is below 1 or too large for a song.
std::optional<int> songTempo(const QString& Text8);
// Beats per minute of the metronome from its text, rounded half to even;
// empty when below 1 or too large.
std::optional<int> metronomeTempo(const QString& txtValue);

} // namespace melvora::slidervalue
