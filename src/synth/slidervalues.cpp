/*
 * Turns thumb fractions, mouse positions and typed texts into the numbers the keyboard, recorder
 * and metronome use. Nothing is kept between calls. Fractions are expected within 0 to 1, while
 * typed texts are brought into range, refused, or replaced by a fallback.
 */
#include "synth/slidervalues.h"

#include "platform/basic.h"
#include "song/setupvalues.h"

#include <algorithm>
#include <cmath>

namespace melvora::slidervalue {

namespace {
int tenths(double p) { return static_cast<int>(std::floor(10 * p)); }

std::optional<int> wholeInRange(const QString& text, int low, int high)
{
    // Rounding precedes the range check: 0.5 becomes 0 and fails a low of 1. NaN would slip past
    // both comparisons, hence the finite test.
    const double v = roundHalfEven(Val(text));
    if (!std::isfinite(v) || v < low || v > high) return std::nullopt;
    return static_cast<int>(v);
}
} // namespace

int chordType(double p) { return tenths(p); }
int octaveStep(double p) { return tenths(p); }
int strumDelay(double p) { return tenths(p) + 1; }
int fileTempo(double p)
{
    const int steps = HighestSliderTempo / SliderTempoStep;
    // At p 0.5, 62.5 rounds to 62, giving 248.
    return std::max(static_cast<int>(roundHalfEven(steps * p)) * SliderTempoStep, LowestSliderTempo);
}
int beatsPerMinute(double p) { return static_cast<int>(std::floor(300 * p)); }
double playingSpeed(double p) { return 13 - 12 * p; }
double pauseLength(double p) { return 13 - 12 * p; }
double compression(double p) { return 6 * p + 1; }
double compressionFraction(double C) { return std::clamp((C - 1) / 6, 0.0, 1.0); }

double typedCompression(const QString& text, double inUse)
{
    const ParsedNumber n = parseNumber(text);
    if (!n.hasNumber || !std::isfinite(n.value)) return inUse;
    return std::clamp(n.value, 1.0, 7.0);
}

// Type 10 begins half a thumb before the track's end; X 100, W 210, w 20 gives 5.
int chordTipType(double X, double W, double w) { return static_cast<int>(std::floor(10 * X / (W - w / 2))); }

QString octaveTip(double X, double W, double w)
{
    const int t = static_cast<int>(std::floor(10 * X / (W - w / 2)));
    return QStringLiteral(" Oct  ") + QString::number(t < 5 ? t - 6 : t - 5);
}

double sampleIntervalMs(const QString& Text2)
{
    const double v = Val(Text2);
    // Negated so that NaN also gives 1.
    if (!(v >= 1)) return 1.0;
    return std::min(v, 60000.0);
}

std::optional<int> songTempo(const QString& Text8) { return wholeInRange(Text8, 1, 32767); }
std::optional<int> metronomeTempo(const QString& txtValue) { return wholeInRange(txtValue, 1, 100000); }

} // namespace melvora::slidervalue
