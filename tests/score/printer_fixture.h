// Score tests on the recording printer: from SetUp to TearDown it stands in
// for the program's printer, records every call and paints nothing; rec_
// reaches it. The printer before it comes back at TearDown.
#pragma once

#include "platform/printer.h"
#include "test_support.h"

#include <memory>

namespace melvora::test {

class RecordingPrinterTest : public MelvoraTest {
protected:
    void SetUp() override
    {
        MelvoraTest::SetUp();
        auto rec = std::make_unique<RecordingPrinter>();
        rec_ = rec.get();
        previous_ = setPrinter(std::move(rec));
    }
    void TearDown() override
    {
        setPrinter(std::move(previous_));
        MelvoraTest::TearDown();
    }
    RecordingPrinter* rec_ = nullptr;

private:
    std::unique_ptr<Printer> previous_;
};

} // namespace melvora::test
