// Test fixtures: every test runs on the test backends (in-memory settings,
// virtual clock, scripted message boxes, recording MIDI output, a temporary
// program folder) with the song state back at its start values.
#pragma once

#include "platform/clock.h"
#include "platform/midiout.h"
#include "platform/msgbox.h"
#include "platform/settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace melvora::test {

class MelvoraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VirtualClock& vclock() { return *clock_; }
    MemorySettingsStore& store() { return *settings_; }
    ScriptedMessageService& msgs() { return *messages_; }
    RecordingMidiSystem& midi() { return *midi_; }
    QString folder() const { return dir_->path(); }

private:
    VirtualClock* clock_ = nullptr;
    MemorySettingsStore* settings_ = nullptr;
    ScriptedMessageService* messages_ = nullptr;
    RecordingMidiSystem* midi_ = nullptr;
    std::unique_ptr<QTemporaryDir> dir_;
};

// Reads a whole file (empty when it cannot be read).
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// "90 3C 50" for a packed short message.
QString hex(uint32_t msg);

} // namespace melvora::test
