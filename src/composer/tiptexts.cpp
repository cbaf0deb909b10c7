/*
 * Turns a control's index, together with the state the caller passes in, into the title and text
 * of its tip. The toolbar and the melody maker number their controls separately: 5 is Undo in
 * toolbarTip but Start in melodyMakerTip. Both build their words through the local tip helpers and
 * return an empty optional for an index that has none. Nothing is remembered between calls, so
 * words that depend on a mode, a number or a channel hold only for the arguments given.
 */
#include "composer/tiptexts.h"

#include "platform/basic.h"

namespace melvora {

namespace {
// Being a QString, it lets a plain literal be joined on either side with +; two bare literals
// could not be added.
const QString CRLF = QStringLiteral("\r\n");

// Latin-1 decoding takes each byte as one character, so a title with multi-byte UTF-8 characters
// would come out garbled.
TipWords tip(const char* title, const QString& text) { return {QString::fromLatin1(title), text}; }
// Plain literals land here, joined texts in the overload above.
TipWords tip(const char* title, const char* text) { return tip(title, QString::fromLatin1(text)); }
} // namespace

// Indices 0 to 42 all have an entry; the flags and Txtspc matter only to cases 25, 30, 41 and 42.
std::optional<TipWords> toolbarTip(int Index, bool drawMode, bool showPlayPosition, bool loopPlay,
                                   const QString& Txtspc)
{
    switch (Index) {
    // An engaged result with empty words, which a caller can tell apart from the empty optional of
    // an unknown index.
    case 0: return tip("", "");
    case 1: case 32: return tip("Clear", "Clear all notes");
    case 2: case 33: return tip("Open", "Open Score File (sng)");
    case 3: return tip("Save", "Save as  Score (sng) or MIDI file (mid)");
    case 4: return tip("Editing Toolbar", "Show/Hide Editing Toolbar");
    case 5: return tip("Undo", "Undo Last note");
    case 6: return tip("Return", "Return to Start");
    case 7: case 35: return tip("Play", "Play notes from Start");
    case 8: case 37: return tip("Pause", "Pause Playing Notes");
    case 9: case 38: return tip("Stop", "Stop Playing Notes");
    case 10: return tip("Stop sound", "Stop all sound");
    case 11: return tip("Setup", "Setup Toolbar");
    case 12: return tip("Record", "Recording Toolbar");
    case 13: return tip("Keyboard", "Open the Keyboard");
    case 14: return tip("Notation", "Write Notation");
    case 15: return tip("Tutorial ", "Tutorial Wizard");
    case 16: return tip("Help", "Help Resources");
    case 17: return tip("Exit", "Exit Melvora Music Studio");
    case 18: return tip("Melody Maker", "Show Melody MakerToolbar");
    case 19: return tip("Single Note Effects", "Show Single Note EffectsToolbar");
    case 20: return tip("EditingToolbar", "Show Score EditingToolbar");
    case 21: return tip("Undo", "Undo all Single Note Effects");
    case 22:
        return tip("Static Note Test (Toggle)",
                   "Click Button to perform Static Note Test. " + CRLF + "Click on Notes to Play, Not edit them");
    case 23: return tip("Create Melody", "Final Step: Click button to Create Melody");
    case 24: return tip("Undo", "Undo Melody");
    case 25:
        return tip("Draw/Select mode toggle",
                   drawMode ? "Draw Mode is in effect. " + CRLF + "Draw notes by clicking mouse"
                            : "Select Mode is in effect.  " + CRLF + "Use mouse to select score sections for editing");
    case 26: return tip("Copy Notes", "Use your mouse to select notes. " + CRLF + "Then click this button to COPY");
    case 27: return tip("Cut Notes", "Use your mouse to select notes. " + CRLF + "Then click this button to CUT");
    case 28:
        return tip("Insert Notes", "Place cursor on the spot where selected notes are to be Inserted " + CRLF +
                                       "Then click this button to INSERT");
    case 29:
        return tip("Overwrite Notes",
                   "Overwrite a score segment with Notes copied or cut from another segment." + CRLF +
                       "Place cursor on the spot where selected notes are to be Inserted" + CRLF +
                       "Then click this button to OVERWRITE");
    // The braces confine the local to this case; without them the jumps to later labels would
    // cross its initialisation, which C++ rejects.
    case 30: {
        // The box's number as the box shows it: its leading number, 0 for none.
        const QString number = QString::number(Val(Txtspc), 'g', 15);
        return tip("Insert Spaces", "Place cursor on the spot where Spaces are to be Inserted " + CRLF +
                                        "Then click this button to INSERT  " + number + " Spaces");
    }
    case 31:
        return tip("Duplicate Notes", "Place cursor on the spot where Duplication is to begin" + CRLF +
                                          "Then click this button to DUPLICATE ");
    case 34: return tip("Save Score", "Save as  Score (sng) or MIDI file (mid)");
    case 36: return tip("Play Segment", "Play a Selected Segment of the score");
    case 39: return tip("Rewind", "Return to Start (Rewind)");
    case 40: return tip("Open", "Open");
    case 41:
        // The words follow the flag as passed: true gives the "Show" sentence.
        return tip("Toggle playing position Indicator",
                   showPlayPosition ? "Show playing position Indicator while playing notes"
                                    : "Hide playing position Indicator while playing notes");
    case 42:
        return tip("Play Loop (Toggle)",
                   loopPlay ? "Play Notes as continuous Loop" : "Loop function is Off. Play Notes One time only");
    default: return std::nullopt;
    }
}

// Single entries are matched first; the two runs of channel buttons are worked out from the index
// afterwards. The activeChannel text goes into the tip unchanged.
std::optional<TipWords> melodyMakerTip(int Index, const QString& activeChannel)
{
    switch (Index) {
    case 1: return tip("Start", "Select Starting Note Number  [-<<|>>+]");
    case 2: return tip("Length", "Select Length of Melody  [-<<|>>+]");
    case 3: return tip("Loop", "Select Number of Notes in Loop  [-<<|>>+]");
    case 4: return tip("Notes", "Select Number of Playable Notes in Loop [-<<|>>+]");
    case 5: return tip("Start", "Starting Note Number ");
    case 6: return tip("Length", "Length of Melody");
    case 7: return tip("Notes", "Number of Notes in Loop ");
    case 8: return tip("Playable Notes", "Number of Playable Notes in Loop");
    case 35: return tip("Melody Channels", "Click to Select  All Melody Channels");
    case 36: return tip("Percussion Channels", "Click to Select  All Percussion Channels");
    case 37: return tip("Active Channel", "Channel " + activeChannel + " is the current active channel");
    // Both strips share one instruction and differ only in title.
    case 38:
    case 39:
        return tip(Index == 38 ? "Note Indicator and Identifier " : "Polynote Selector",
                   "Run cursor along this line" + CRLF + " keeping your left mousebutton depressed");
    // Leaves the switch, not the function, so that 9 to 34 reach the range checks below.
    default: break;
    }
    if (Index >= 9 && Index <= 21) {
        // Thirteen indices map onto channels 1 to 12: 9 gives 1, 17 gives 9, 18 gives 9 again and
        // 21 gives 12.
        const QString n = QString::number(Index <= 17 ? Index - 8 : Index - 9);
        return tip("Select Channel", "Left Click to activate Channel " + n + CRLF +
                                         "Right click to Activate/Deactivate Channel " + n);
    }
    if (Index >= 22 && Index <= 34) {
        // The same mapping moved up by 13: 22 gives 1, 30 and 31 both give 9, 34 gives 12.
        const QString n = QString::number(Index <= 30 ? Index - 21 : Index - 22);
        return tip("Select Channel", "Click to Select Channel " + n);
    }
    // Reached for 0, negative indices and anything above 39.
    return std::nullopt;
}

} // namespace melvora
