// What the song side of the composer asks of the composer window: redrawing
// the grids, the captions and lists it shows, its scroll bar and layout, and
// the few controls that other windows set. The composer window implements it
// and installs itself in form1() while it lives; until then form1() talks to
// a view that does nothing.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace melvora {

// The note grid's mouse pointers: the default arrow, the four-way arrows of
// position mode, the up arrow over the grid, the grid's own drawing pointer.
// The BorderStyle of a channel label Label8(c): without a border, or framed
// while the channel is in use.
namespace LabelBorder {
constexpr int None = 0, Single = 1;
}

namespace GridPointer {
constexpr int Default = 0, Arrows = 5, UpArrow = 10, Custom = 99;
}

class ComposerView {
public:
    virtual ~ComposerView() = default;

    // ---- the grids
    virtual void DrawNoteArray() = 0;       // melody grid from FirstStep
    virtual void DrawBeatArray() = 0;       // percussion grid from FirstStep
    virtual void PrintTopBar() = 0;         // step numbers over the grid
    virtual void repaintGrids() = 0;        // shows what was drawn
    virtual void setGridsEnabled(bool enabled) = 0;
    // Saves / restores the pixels of one view column (the play marker moves over them).
    virtual void GetColumn(int Col) = 0;
    virtual void PutColumn(int Col) = 0;
    // The play-position marker: a 4-pixel bar at x = Col * 12 over the melody
    // grid's height, colour &HC0C0FF.
    virtual void drawPlayMarker(int Col) = 0;
    virtual void domodgraph() = 0;          // the per-note effect graph

    // ---- layout and scrolling
    virtual void Form_Resize() = 0;
    virtual int gridInnerWidth() const = 0; // the melody grid's inner width, pixels
    virtual void setScrollMax(int max) = 0;        // HScroll1.Max
    virtual void setScrollValue(int value) = 0;    // HScroll1.Value
    virtual int beatboxHeight() const = 0;         // percussion grid height
    virtual void setBeatboxHeight(int h) = 0;
    virtual void setBeatboxVisible(bool visible) = 0;

    // ---- captions, lists and controls
    virtual void setNoteCountCaption(const QString& text) = 0;    // LblNumnotes
    virtual void setChannelIndicator(int c, bool shown) = 0;      // LblActiveChannel(c)
    virtual void setChannelLabelMark(int c, int style) = 0;       // Label8(c) border, a LabelBorder
    virtual void setChordCaption(const QString& text) = 0;        // Label7
    virtual void setChordListIndex(int index) = 0;                // Combo3.ListIndex
    virtual void setText5(const QString& text) = 0;               // note-instrument box
    // Paints the polynote selector Pic3 in a channel colour (0xRRGGBB).
    virtual void paintChordSelector(uint32_t rgb) = 0;

    // ---- handlers of the composer's controls that other windows run
    virtual void Combo1_Click() = 0;         // sends the melody instrument to the channel
    virtual void Combo3_Click() = 0;         // the chord list
    virtual void Combo5_Click() = 0;         // applies Instrument2
    virtual void TrackSel_Click(int Index) = 0;   // channel selection

    // ---- the editing commands
    // Gives the note grid the input focus (which may make a melody channel
    // active); false when it cannot take it (grids disabled, window hidden).
    virtual bool focusNoteGrid() = 0;
    // The note grid's mouse pointer (a GridPointer).
    virtual void setGridPointer(int code) = 0;
    // Draw mode look of the editing toolbar (Ipic(25) shown, Imgdown hidden)
    // with its select-mode inputs disabled; or the select mode look.
    virtual void setDrawModeTools(bool drawMode) = 0;
    virtual void ResetAll() = 0;             // single-note-effect sliders to rest
    virtual void DrawNoteIndicator() = 0;
    virtual void DrawPolySelector() = 0;
    // Re-enables the setup window's controls that a song with notes locks.
    virtual void Isnotes() = 0;

    // ---- window services of the file commands
    virtual QWidget* dialogOwner() = 0;
    virtual void bringToFront() = 0;
    virtual void setBusyPointer(bool busy) = 0;
};

// The view before the composer window exists: draws nothing; keeps the
// percussion grid height so that a song read without a window still knows it.
class NullComposerView : public ComposerView {
public:
    void DrawNoteArray() override {}
    void DrawBeatArray() override {}
    void PrintTopBar() override {}
    void repaintGrids() override {}
    void setGridsEnabled(bool) override {}
    void GetColumn(int) override {}
    void PutColumn(int) override {}
    void drawPlayMarker(int) override {}
    void domodgraph() override {}
    void Form_Resize() override {}
    int gridInnerWidth() const override { return 1000; }
    void setScrollMax(int) override {}
    void setScrollValue(int) override {}
    int beatboxHeight() const override { return beatboxHeight_; }
    void setBeatboxHeight(int h) override { beatboxHeight_ = h; }
    void setBeatboxVisible(bool) override {}
    void setNoteCountCaption(const QString&) override {}
    void setChannelIndicator(int, bool) override {}
    void setChannelLabelMark(int, int) override {}
    void setChordCaption(const QString&) override {}
    void setChordListIndex(int) override {}
    void setText5(const QString&) override {}
    void paintChordSelector(uint32_t) override {}
    void Combo1_Click() override {}
    void Combo3_Click() override {}
    void Combo5_Click() override {}
    void TrackSel_Click(int) override {}
    bool focusNoteGrid() override { return true; }
    void setGridPointer(int) override {}
    void setDrawModeTools(bool) override {}
    void ResetAll() override {}
    void DrawNoteIndicator() override {}
    void DrawPolySelector() override {}
    void Isnotes() override {}
    QWidget* dialogOwner() override { return nullptr; }
    void bringToFront() override {}
    void setBusyPointer(bool) override {}
private:
    int beatboxHeight_ = 0;
};

} // namespace melvora
